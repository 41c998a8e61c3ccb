// One kestrel run: the download session with the console as its observer, from the parsed
// command line to the exit code.
#pragma once

#include <functional>

#include "cli/SettingsSearch.h"

class ConsoleOutput;
class FileSystem;
class JournalPlatform;
class VekLibrary;
struct KestrelCommandLine;

// Runs the download the command line names through `library` and returns the exit code.
// The run is unattended in every case: no question waits for an answer, and it ends with
// the outcome. `cancelRequested` is asked at the run's cancel points. With the log switch the
// run is appended to the log through `journalPlatform`; a log that cannot be opened, or that
// names one of the run's inputs (the command file, a listed file, the settings file), ends
// the run with 113 before anything else happens. `settings` is where the library reads the
// channel settings, named in the log.
int RunKestrel(const KestrelCommandLine& line, VekLibrary& library, FileSystem& files,
               ConsoleOutput& output, std::function<bool()> cancelRequested,
               JournalPlatform& journalPlatform,
               const SettingsLocation& settings = SettingsLocation());
