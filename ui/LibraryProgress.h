// The communication library's progress dialog as the main dialog shows an erase wait or a
// segment transfer: created with the owner window, then its heading and the option value;
// every update and the close are followed by a drain of the message queue, so the windows
// stay responsive and the dialog's Cancel arrives.
#pragma once

#include <functional>
#include <string>

#include "vekcommon/VekLibrary.h"

class LibraryProgress {
public:
    // `pump` drains the message queue.
    LibraryProgress(VekLibrary& library, std::function<void()> pump)
        : m_library(library), m_pump(std::move(pump)) {}
    ~LibraryProgress() { Close(); }
    LibraryProgress(const LibraryProgress&) = delete;
    LibraryProgress& operator=(const LibraryProgress&) = delete;

    // Creates the dialog with `heading` and the option value; false when the library gives
    // none.
    bool Open(WindowHandle owner, const std::string& heading, bool fileBySwitch);
    // Shows `position` and `text`; true when the operator pressed Cancel.
    bool Update(int position, const std::string& text);
    void Close();

private:
    int SendText(int code, int value, const std::string& text);

    VekLibrary& m_library;
    std::function<void()> m_pump;
    ProgressHandle m_handle = nullptr;
};
