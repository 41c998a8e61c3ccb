#include "vekcom/ErrorCodes.h"
#include "vekcom/Platform.h"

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
