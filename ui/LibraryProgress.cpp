/*
 * Drives the library's progress dialog through ZRDlgCallback codes on one stored handle. Open
 * replaces any earlier dialog, then sends the heading and the option as a 32-bit value. Update
 * sends the position and text, and reports Cancel from the callback's answer. Close sends the
 * close code and forgets the handle.
 */
#include "ui/LibraryProgress.h"

#include <cstdint>

bool LibraryProgress::Open(WindowHandle owner, const std::string& heading, bool fileBySwitch) {
    // Closing first means a second Open never leaves the earlier dialog's handle behind.
    Close();
    m_handle = m_library.ZRDlgProgress(owner, 1, 0, 0, 0);
    if (m_handle == nullptr) {
        return false;
    }
    SendText(progress_code::kHeading, 0, heading);
    m_pump();
    const int32_t option = fileBySwitch ? 1 : 0;
    m_library.ZRDlgCallback(m_handle, progress_code::kOption, 0, &option,
                            static_cast<int>(sizeof option));
    return true;
}

bool LibraryProgress::Update(int position, const std::string& text) {
    if (m_handle == nullptr) {
        return false;
    }
    const int answer = SendText(progress_code::kProgress, position, text);
    m_pump();
    return answer == progress_code::kCancelRequested;
}

void LibraryProgress::Close() {
    if (m_handle == nullptr) {
        return;
    }
    m_library.ZRDlgCallback(m_handle, progress_code::kClose, 0, nullptr, 0);
    // The handle is cleared before the pump, so a later Update returns false and a later Close
    // does nothing.
    m_handle = nullptr;
    m_pump();
}

int LibraryProgress::SendText(int code, int value, const std::string& text) {
    // The length counts the terminating null, so "abc" is sent as 4 bytes.
    return m_library.ZRDlgCallback(m_handle, code, value, text.c_str(),
                                   static_cast<int>(text.size() + 1));
}
