/*
 * Finds the channel settings file. ProcessSettingsEnvironment gathers XDG_CONFIG_HOME, HOME, the
 * executable's path and an existence test. LocateSettings uses these to build the candidate list
 * in search order and picks the first that exists, unless the command line names both a file and a
 * section. DescribeSettings turns the result into one line.
 */
#include "cli/SettingsSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/CommandLine.h"

namespace {

constexpr const char* kDefaultSection = "GoOnline";
constexpr const char* kFileName = "vekcom.ini";
constexpr const char* kSystemFile = "/etc/kestrel/vekcom.ini";

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

SettingsEnvironment ProcessSettingsEnvironment() {
    SettingsEnvironment env;
    env.xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
    env.home = std::getenv("HOME");
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink does not terminate the text, and a result that fills the buffer may be cut off, so
    // the path is kept only when shorter. Otherwise executable stays empty and the build-tree
    // check is skipped.
    if (n > 0 && static_cast<std::size_t>(n) < buffer.size() - 1) {
        env.executable.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    env.exists = [](const std::string& path) {
        struct stat status {};
        // A path whose status cannot be read for another reason than its absence (no
        // access) counts as there: the library then reports it, instead of another file
        // being read in its place.
        return ::stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
    };
    return env;
}

SettingsLocation LocateSettings(const KestrelCommandLine& line, const SettingsEnvironment& env) {
    SettingsLocation location;
    const CommandLineOptions& o = line.options;
    // Both must be given and non-empty. When they are, no candidates are built at all.
    if (o.m_pszChannelIni != nullptr && o.m_pszChannelSection != nullptr &&
        *o.m_pszChannelIni != '\0' && *o.m_pszChannelSection != '\0') {
        location.file = o.m_pszChannelIni;
        location.section = o.m_pszChannelSection;
        location.named = true;
        return location;
    }
    location.section = kDefaultSection;
    // The build tree's own layout: <tree>/cli/kestrel beside <tree>/CMakeCache.txt.
    const std::string folder = FolderOf(env.executable);
    // The size check keeps compare from being given a wrapped-round position, which would throw.
    // Example: /src/build/cli/kestrel gives the folder /src/build/cli, and
    // /src/build/CMakeCache.txt must exist.
    if (!folder.empty() && folder.size() >= 4 &&
        folder.compare(folder.size() - 4, 4, "/cli") == 0 &&
        env.exists(FolderOf(folder) + "/CMakeCache.txt")) {
        location.candidates.push_back(folder + "/" + kFileName);
    }
    if (env.xdgConfigHome != nullptr && env.xdgConfigHome[0] == '/') {
        location.candidates.push_back(std::string(env.xdgConfigHome) + "/kestrel/" + kFileName);
    } else if (env.home != nullptr && env.home[0] == '/') {
        location.candidates.push_back(std::string(env.home) + "/.config/kestrel/" + kFileName);
    }
    location.candidates.push_back(kSystemFile);
    // When nothing exists, file stays empty while candidates keep every place looked at, for
    // DescribeSettings.
    for (const std::string& candidate : location.candidates) {
        if (env.exists(candidate)) {
            location.file = candidate;
            break;
        }
    }
    return location;
}

std::string DescribeSettings(const SettingsLocation& location) {
    if (!location.file.empty()) {
        return location.file + ", section [" + location.section + "]";
    }
    std::string looked;
    for (const std::string& candidate : location.candidates) {
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    return "no settings file (looked for " + looked +
           "): the default channel, the serial line COM1 (/dev/ttyS0) at 9600 baud";
}
