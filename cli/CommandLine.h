// kestrel's command line: the switches of the Windows program, parsed by the same parser,
// plus kestrel's own long options. On this platform absolute paths begin with "/", so an
// argument that begins with "/" is a switch only when it names one of the program's switches;
// every other one is a plain argument (a path).
#pragma once

#include <string>
#include <vector>

#include "app/CommandLineOptions.h"

struct KestrelCommandLine {
    CommandLineOptions options;  // the program's switches and values
    bool help = false;           // --help
    bool version = false;        // --version
    bool json = false;           // --json: one JSON object per event on stdout
    bool noProgress = false;     // --no-progress, -NO_BAR or /NO_BAR: no progress line
    std::string arguments;       // the arguments as one line, for the run log
    // The first argument that starts with "-" but is none of the options above and none of
    // the program's switches; empty when there is none. The run then ends with the usage
    // and exit code 110 before anything else happens.
    std::string unknownOption;
};

// Parses every argument after the program name. The arguments must outlive the result: the
// options' text pointers point into them.
void ParseKestrelCommandLine(KestrelCommandLine& line, const std::vector<const char*>& args);

// True when `name` (without its leading "/" or "-") is one of the program's switches.
bool IsProgramSwitch(const char* name);
