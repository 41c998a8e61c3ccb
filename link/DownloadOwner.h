// What the download steps need from the window that runs them (the main dialog): its
// handle for the library, message boxes, draining the message queue, the application's
// options and exit code, and the message texts.
#pragma once

#include <string>

#include "app/MessageBoxStyle.h"
#include "vekcommon/VekLibrary.h"

class FirmwareDownloadApp;
class StringTable;

class DownloadOwner {
public:
    virtual ~DownloadOwner() = default;
    virtual WindowHandle Window() = 0;
    // Dispatches every waiting message of the thread so the windows stay responsive.
    virtual void PumpMessages() = 0;
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageButtons buttons, MessageIcon icon) = 0;
    virtual FirmwareDownloadApp& App() = 0;
    virtual const StringTable& Strings() = 0;
};
