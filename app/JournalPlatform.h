// What a journal kept in a file needs from the platform: a file opened for appending, and
// the local wall-clock time with milliseconds. Implemented once per platform.
#pragma once

#include <memory>
#include <string>

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // Writes `line` and the platform's line end at the end of the file with one append call,
    // handed to the system at once, so that a process killed after the call leaves it in the
    // file and a line of another process never lands inside it. False when it was not
    // written whole (a full disk may have kept a part of it). With `lineEndFirst` a line end
    // comes first, in the same call, to close a line that an earlier failed call cut.
    virtual bool AppendLine(const std::string& line, bool lineEndFirst) = 0;
    // True when the file's last byte is not a line end: an earlier run was cut in the middle
    // of a line (a full disk), and the first line of this run must not continue it.
    virtual bool EndsInsideALine() = 0;
};

class JournalPlatform {
public:
    virtual ~JournalPlatform() = default;
    // Opens `path` for appending, creating it when missing; null when it cannot be opened.
    // Other processes may append to the same file at the same time.
    virtual std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) = 0;
    virtual LocalTime Now() = 0;
    // The run id that starts every line: the process id, so that the lines of runs that
    // share one log can be told apart.
    virtual unsigned long RunId() = 0;
};

// The platform's files and clock.
JournalPlatform& PlatformJournal();
