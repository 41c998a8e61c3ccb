// Where kestrel finds its channel settings, as Linux users expect them: the file that -c
// names (with -is), else $XDG_CONFIG_HOME/kestrel/vekcom.ini (~/.config/kestrel/vekcom.ini
// when the variable is unset or not an absolute path), else /etc/kestrel/vekcom.ini. Beside
// the executable only in the build tree's own layout (cli/kestrel in a folder that holds
// CMakeCache.txt), where it is looked at first. The first file that exists is the one read,
// section GoOnline; when none exists there are no settings and the library's default
// channel serves (the serial line COM1, /dev/ttyS0, at 9600 baud).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct KestrelCommandLine;

struct SettingsLocation {
    std::string file;                     // the file the library reads; empty: none
    std::string section;                  // the section read
    bool named = false;                   // -c and -is named it
    std::vector<std::string> candidates;  // the default places, in the order looked at
};

// What the search needs to know of the machine; tests give their own.
struct SettingsEnvironment {
    const char* xdgConfigHome = nullptr;  // $XDG_CONFIG_HOME, null when unset
    const char* home = nullptr;           // $HOME, null when unset
    std::string executable;               // the running program's path; empty when unknown
    std::function<bool(const std::string&)> exists;  // something is at the path
};

// The running process's environment and file system.
SettingsEnvironment ProcessSettingsEnvironment();

SettingsLocation LocateSettings(const KestrelCommandLine& line, const SettingsEnvironment& env);

// One line for --help and the run log: the file and section read, or that none was found
// (with the places looked at) and the default channel serves.
std::string DescribeSettings(const SettingsLocation& location);
