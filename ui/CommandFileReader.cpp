/*
 * Reads a command file of firmware paths in blocks of kReadBytes and splits it into lines at each
 * newline, dropping a carriage return just before it. Each line is then checked in order: lines
 * starting with ';' are skipped, every other line must open as a FirmwareFile, and then it is
 * handed to takePath. The first line that is not accepted ends the read with its outcome. A last
 * line without a line end is still taken.
 */
#include "ui/CommandFileReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "firmware/FileAccess.h"
#include "firmware/FirmwareFile.h"

namespace {

constexpr std::size_t kReadBytes = 4096;

// One line of the file, without its line end.
CommandFileOutcome TakeLine(FileSystem& files, const std::string& line,
                            const std::function<bool(const std::string&)>& takePath) {
    // Only a ';' in the very first character marks a line to skip; leading spaces make it a path.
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
    std::string pending;
    char buffer[kReadBytes];
    for (;;) {
        const int64_t got = file->Read(buffer, sizeof buffer);
        if (got < 0) {
            return CommandFileOutcome::kUnreadable;
        }
        if (got == 0) {
            break;
        }
        // Bytes not yet ended by a newline stay in pending across reads, so a line split between
        // two 4096-byte blocks is put together before it is taken.
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            std::size_t lineEnd = end;
            // The check lineEnd > start keeps a '\r' that belongs to the line before from being
            // dropped again. For "a\r\n", end is 2, lineEnd becomes 1, and the line taken is "a".
            if (lineEnd > start && pending[lineEnd - 1] == '\r') {
                --lineEnd;
            }
            const CommandFileOutcome taken =
                TakeLine(files, pending.substr(start, lineEnd - start), takePath);
            if (taken != CommandFileOutcome::kRead) {
                return taken;
            }
            start = end + 1;
        }
        // Only the consumed lines are erased; from "x\ny" the part "y" is kept for the next read
        // or for the check after the loop.
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        return TakeLine(files, pending, takePath);
    }
    return CommandFileOutcome::kRead;
}
