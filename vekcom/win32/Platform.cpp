#include "vekcom/Platform.h"

#include <windows.h>

namespace vekcom {

// Gives vekcom.ini in the folder of the running executable, or an empty path when the module name
// fails, is truncated or has no separator.
std::string DefaultIniPath() {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return {};
    }
    const std::string exe(buffer, n);
    const std::size_t slash = exe.find_last_of("\\/");
    if (slash == std::string::npos) {
        return {};
    }
    return exe.substr(0, slash + 1) + "vekcom.ini";
}

}  // namespace vekcom
