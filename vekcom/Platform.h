// What the library needs from the platform besides sockets and dialogs.
#pragma once

#include <string>

#include "vekcommon/VekLibrary.h"

namespace vekcom {

// vekcom.ini in the folder of the running executable; empty when that folder is unknown.
std::string DefaultIniPath();

// The library's dialogs. Builds without dialogs answer kNoDialogs and make no progress
// dialog.
int RunConnectionDialog(WindowHandle owner, ChannelSetup& setup);
ProgressHandle OpenProgressDialog(WindowHandle parent);
int ProgressDialogCallback(ProgressHandle progress, int code, int value, const void* data,
                           int length);
void CloseAllProgressDialogs();
// Lets the progress dialogs handle their waiting input (a click on Cancel) while a call waits
// for an answer; nothing else of the caller's windows runs.
void PumpProgressDialogs();

}  // namespace vekcom
