// The command file of a scripted run: one firmware file path per line, read whole (in UTF-8 or
// in the narrow text, see CommandFileText.h) and taken exactly as written. Lines end at "\n" or
// "\r\n"; a last line without a line end is still a line, and a final line end adds no empty
// one. A line whose first character is ';' is a comment. Every other line is a path, opened in
// file order, so that loading stops at the first path that cannot be opened.
#pragma once

#include <functional>
#include <string>

class FileSystem;

enum class CommandFileOutcome {
    kRead,            // every line was read and every path taken
    kUnreadable,      // the file cannot be opened, or a read failed in its middle
    kPathUnopenable,  // a listed path cannot be opened; loading stopped there
    kPathRefused,     // `takePath` refused a path; loading stopped there
};

// Reads the command file `path` and hands each listed path that opens, in file order, to
// `takePath` (false stops the loading). The paths taken before any failure stay taken.
CommandFileOutcome ReadCommandFile(FileSystem& files, const std::string& path,
                                   const std::function<bool(const std::string&)>& takePath);

// The exit code of a load that did not end kRead: 101 for a listed path that cannot be
// opened, 107 otherwise (a list that silently missed a listed file must not be downloaded
// as if whole). Only kUnreadable has a message, IDS_COMMAND_FILE_NOT_FOUND.
int CommandFileExitCode(CommandFileOutcome outcome);
