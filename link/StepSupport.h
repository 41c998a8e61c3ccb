// Helpers shared by the download steps: their message boxes and the library's progress
// dialog. Internal to the link folder.
#pragma once

#include <cstdint>
#include <string>

#include "app/FirmwareDownloadApp.h"
#include "app/RunJournal.h"
#include "app/StringTable.h"
#include "link/DownloadOwner.h"
#include "vekcommon/VekLibrary.h"

namespace link_detail {

// The Error line of an erase that the operator cancelled at the prompt.
constexpr const char* kOperatorCancelledText = "cancelled by the operator";

// True once the operator's cancel has reached the library's calls (a Cancel button, a
// signal): a call that failed then may have been cut short by it, and the run stops at its
// next cancel point.
inline bool CancelPending(VekLibrary& library) {
    return library.CallsLimited() != CallLimit::kNone;
}

// The operator chose to go on after all: the library's calls wait as configured again.
inline void ResumeCalls(VekLibrary& library) {
    library.LimitCalls(CallLimit::kNone);
}

// An error box (OK, the application's title) unless the run is unattended.
// The message goes to the run's journal either way.
inline void ShowError(DownloadOwner& owner, int id, const std::string& argument,
                      MessageIcon icon = MessageIcon::None) {
    const std::string text = FormatText(owner.Strings().Text(id), argument);
    owner.App().Journal().Message(text);
    if (owner.App().m_bNoGui) {
        return;
    }
    owner.ShowMessage(text, FirmwareDownloadApp::kAppName, MessageButtons::Ok, icon);
}

// An OK/Cancel question with an empty caption; true only for OK. Shown also when
// unattended: the callers decide when to ask.
inline bool AskOkCancel(DownloadOwner& owner, int id) {
    return owner.ShowMessage(owner.Strings().Text(id), std::string(), MessageButtons::OkCancel,
                             MessageIcon::None) == MessageAnswer::Ok;
}

// The library's progress dialog for one erase wait or one segment transfer. Absent with
// NO_BAR or when the library gives none; every operation is then a no-op. Every update and
// the close are followed by a drain so the windows stay responsive and Cancel arrives.
class ProgressDisplay {
public:
    ProgressDisplay(VekLibrary& library, DownloadOwner& owner)
        : m_library(library), m_owner(owner) {}
    ~ProgressDisplay() { Close(); }
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Creates the dialog unless NO_BAR, with its heading and the option value.
    void Open(const std::string& heading) {
        if (m_owner.App().m_bNoBar) {
            return;
        }
        m_handle = m_library.ZRDlgProgress(m_owner.Window(), 1, 0, 0, 0);
        if (m_handle == nullptr) {
            return;
        }
        SendText(progress_code::kHeading, 0, heading);
        m_owner.PumpMessages();
        const int32_t option = m_owner.App().m_bFileBySwitch ? 1 : 0;
        m_library.ZRDlgCallback(m_handle, progress_code::kOption, 0, &option,
                                static_cast<int>(sizeof option));
    }

    bool IsShown() const { return m_handle != nullptr; }

    // Shows `position` and `text`; returns the dialog's answer (kCancelRequested after the
    // operator pressed Cancel).
    int Update(int position, const std::string& text) {
        const int answer = SendText(progress_code::kProgress, position, text);
        m_owner.PumpMessages();
        return answer;
    }

    void Close() {
        if (m_handle == nullptr) {
            return;
        }
        m_library.ZRDlgCallback(m_handle, progress_code::kClose, 0, nullptr, 0);
        m_handle = nullptr;
        m_owner.PumpMessages();
    }

private:
    int SendText(int code, int value, const std::string& text) {
        return m_library.ZRDlgCallback(m_handle, code, value, text.c_str(),
                                       static_cast<int>(text.size() + 1));
    }

    VekLibrary& m_library;
    DownloadOwner& m_owner;
    ProgressHandle m_handle = nullptr;
};

}  // namespace link_detail
