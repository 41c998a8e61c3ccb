// The main dialog's Win32 side: creates the modal dialog of template 102 around the
// portable DownloadDialog and runs it until it closes.
#pragma once

#include <windows.h>

class FirmwareDownloadApp;
class Profile;
class StringTable;
class VekLibrary;

// Returns the exit code of the dialog's last outcome.
int RunMainDialog(HINSTANCE instance, FirmwareDownloadApp& app, Profile& profile,
                  VekLibrary& library, const StringTable& strings);
