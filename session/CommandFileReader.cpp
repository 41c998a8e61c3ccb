#include "session/CommandFileReader.h"

#include "app/ExitCodes.h"

#include <memory>
#include <optional>

#include "firmware/FileAccess.h"
#include "firmware/FirmwareFile.h"
#include "session/CommandFileText.h"

namespace {

// One line of the file, without its line end.
CommandFileOutcome TakeLine(FileSystem& files, const std::string& line,
                            const std::function<bool(const std::string&)>& takePath) {
    if (!line.empty() && line[0] == ';') {
        return CommandFileOutcome::kRead;
    }
    // Opened as the download will open it; closed again at once.
    if (!FirmwareFile(line, 0, 0, files).IsOpen()) {
        return CommandFileOutcome::kPathUnopenable;
    }
    return takePath(line) ? CommandFileOutcome::kRead : CommandFileOutcome::kPathRefused;
}

}  // namespace

CommandFileOutcome ReadCommandFile(FileSystem& files, const std::string& path,
                                   const std::function<bool(const std::string&)>& takePath) {
    std::unique_ptr<ExclusiveFile> file = files.OpenExclusive(path);
    if (!file) {
        return CommandFileOutcome::kUnreadable;
    }
    // Read whole first: the encoding is told from all of the file's bytes.
    const CommandFileText text = ReadCommandFileText(*file);
    for (const std::optional<std::string>& line : text.lines) {
        // A line that the narrow text cannot hold names no file that can be opened.
        if (!line) {
            return CommandFileOutcome::kPathUnopenable;
        }
        const CommandFileOutcome taken = TakeLine(files, *line, takePath);
        if (taken != CommandFileOutcome::kRead) {
            return taken;
        }
    }
    return text.readError ? CommandFileOutcome::kUnreadable : CommandFileOutcome::kRead;
}

int CommandFileExitCode(CommandFileOutcome outcome) {
    switch (outcome) {
        case CommandFileOutcome::kRead:
            return exit_code::kSuccess;
        case CommandFileOutcome::kPathUnopenable:
            return exit_code::kInvalidFile;
        case CommandFileOutcome::kPathRefused:
        case CommandFileOutcome::kUnreadable:
            break;
    }
    return exit_code::kCommandFileUnreadable;
}
