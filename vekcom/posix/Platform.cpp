#include "vekcom/Platform.h"

#include <unistd.h>

#include <vector>

#include "vekcommon/ErrorCodes.h"

namespace vekcom {

std::string DefaultIniPath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() - 1) {
        return {};
    }
    const std::string exe(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return exe.substr(0, slash + 1) + "vekcom.ini";
}

// This build has no windows: the settings dialog is not available and no progress dialog
// is made (the program then shows none).
int RunConnectionDialog(WindowHandle, ChannelSetup&) {
    return vekcom_error::kNoDialogs;
}
ProgressHandle OpenProgressDialog(WindowHandle) {
    return nullptr;
}
int ProgressDialogCallback(ProgressHandle, int, int, const void*, int) {
    return vekcom_error::kBadArgument;
}
void CloseAllProgressDialogs() {}
void PumpProgressDialogs() {}

}  // namespace vekcom
