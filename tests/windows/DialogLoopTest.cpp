// The dialog base class's own modal loop: how a run ends (from initialisation, from a
// command, by the window's destruction, by a quit request), that the pre-translation sees
// keys before the dialog's keyboard handling, that a failing handler does not unwind through
// the platform, and that the owner is disabled only while the dialog runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vekcommon/win32/Dialog.h"

namespace {

// kEndCommand ends the run with kEndResult; the other two ids make the handler throw or destroy
// the window.
constexpr int kEndCommand = 1000;
constexpr INT_PTR kEndResult = 7;
constexpr int kThrowingCommand = 99;
constexpr int kDestroyCommand = 77;

// A captioned dialog without controls, as an in-memory template.
class EmptyTemplate {
public:
    // The in-memory template is a DLGTEMPLATE header followed by WORD arrays for the menu, the
    // class and the title; the style has no DS_SETFONT, so no font fields follow.
    EmptyTemplate() {
        DLGTEMPLATE header{};
        header.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        header.cx = 100;
        header.cy = 50;
        // The header is copied out as WORDs so that the trailing arrays can be appended to it.
        std::vector<WORD> words(sizeof(header) / sizeof(WORD));
        std::memcpy(words.data(), &header, sizeof(header));
        words.push_back(0);  // no menu
        words.push_back(0);  // the standard dialog class
        for (const wchar_t c : std::wstring(L"Loop test")) {
            words.push_back(static_cast<WORD>(c));
        }
        words.push_back(0);
        // The byte count is rounded up to whole DWORDs: 9 header words + 2 + 9 title characters +
        // 1 terminator = 21 words = 42 bytes, which gives (42 + 3) / 4 = 11 DWORDs.
        m_storage.resize((words.size() * sizeof(WORD) + sizeof(DWORD) - 1) / sizeof(DWORD));
        std::memcpy(m_storage.data(), words.data(), words.size() * sizeof(WORD));
    }
    const DLGTEMPLATE* Get() const {
        return reinterpret_cast<const DLGTEMPLATE*>(m_storage.data());
    }

private:
    std::vector<DWORD> m_storage;  // keeps the template DWORD-aligned
};

class ScriptedDialog : public CDialog {
public:
    std::function<void(ScriptedDialog&)> atInit;
    std::function<void(int)> atCommand;
    bool filterEscape = false;
    std::vector<std::pair<int, bool>> commands;  // id, from a control

    // Notification code 0 and an lParam of 0 make the posted command arrive with fromControl
    // false.
    void Post(int id) { PostMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    INT_PTR Run(HWND owner = nullptr) {
        // One template is built once and shared by every run.
        static const EmptyTemplate dialogTemplate;
        return DoModalOwnLoop(GetModuleHandleA(nullptr), dialogTemplate.Get(), owner);
    }

protected:
    bool OnInit() override {
        if (atInit) {
            atInit(*this);
        }
        return true;
    }
    bool OnCommand(int id, bool fromControl) override {
        commands.emplace_back(id, fromControl);
        if (atCommand) {
            atCommand(id);
        }
        if (id == kThrowingCommand) {
            throw std::runtime_error("handler failed");
        }
        if (id == kDestroyCommand) {
            // Destroying the window from inside a handler stands for a destruction that does not
            // go through End, and the run then returns IDCANCEL.
            DestroyWindow(Handle());
        }
        if (id == kEndCommand) {
            End(kEndResult);
        }
        return true;
    }
    bool PreTranslate(MSG& msg) override {
        // Taking the Escape key here and dispatching it to the dialog window keeps it away from
        // the dialog's keyboard handling, so no IDCANCEL command is produced.
        if (filterEscape && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            DispatchMessageA(&msg);
            return true;
        }
        return false;
    }
};

std::vector<int> Ids(const std::vector<std::pair<int, bool>>& commands) {
    std::vector<int> ids;
    for (const auto& command : commands) {
        ids.push_back(command.first);
    }
    return ids;
}

TEST(DialogLoopTest, EndDuringInitialisationReturnsAtOnce) {
    ScriptedDialog dialog;
    // End is called before the loop ever runs, so Run returns 42 at once and the handle is already
    // cleared.
    dialog.atInit = [](ScriptedDialog& d) { d.End(42); };
    EXPECT_EQ(dialog.Run(), 42);
    EXPECT_EQ(dialog.Handle(), nullptr);
}

TEST(DialogLoopTest, PostedCommandsArriveInOrderWithoutAControlAndEndTheRun) {
    ScriptedDialog dialog;
    dialog.atInit = [](ScriptedDialog& d) {
        d.Post(5);
        d.Post(kEndCommand);
        d.Post(6);  // after the end: never handled
    };
    EXPECT_EQ(dialog.Run(), kEndResult);
    EXPECT_EQ(dialog.commands,
              (std::vector<std::pair<int, bool>>{{5, false}, {kEndCommand, false}}));
    EXPECT_EQ(dialog.Handle(), nullptr);
}

TEST(DialogLoopTest, EscapeBecomesCancelUnlessThePreTranslationTakesIt) {
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter ? "filtered" : "not filtered");
        ScriptedDialog dialog;
        dialog.filterEscape = filter;
        dialog.atInit = [](ScriptedDialog& d) {
            // Without the filter, this posted Escape reaches the dialog's keyboard handling first
            // and becomes IDCANCEL, which is handled before kEndCommand.
            PostMessageA(d.Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
            d.Post(kEndCommand);
        };
        EXPECT_EQ(dialog.Run(), kEndResult);
        const std::vector<int> expected =
            filter ? std::vector<int>{kEndCommand} : std::vector<int>{IDCANCEL, kEndCommand};
        EXPECT_EQ(Ids(dialog.commands), expected);
    }
}

TEST(DialogLoopTest, AFailingHandlerNeitherUnwindsNorEndsTheRun) {
    ScriptedDialog dialog;
    dialog.atInit = [](ScriptedDialog& d) {
        d.Post(kThrowingCommand);
        d.Post(kEndCommand);
    };
    EXPECT_EQ(dialog.Run(), kEndResult);
    EXPECT_EQ(Ids(dialog.commands), (std::vector<int>{kThrowingCommand, kEndCommand}));
}

TEST(DialogLoopTest, AWindowDestroyedFromOutsideEndsTheRunAsCancelled) {
    ScriptedDialog dialog;
    dialog.atInit = [](ScriptedDialog& d) { d.Post(kDestroyCommand); };
    EXPECT_EQ(dialog.Run(), IDCANCEL);
    EXPECT_EQ(dialog.Handle(), nullptr);
}

TEST(DialogLoopTest, AQuitRequestEndsTheRunAndStaysQueuedForTheCaller) {
    ScriptedDialog dialog;
    // The quit request ends the run as IDCANCEL, and its exit code 3 is still queued afterwards
    // for the caller's own loop to see.
    dialog.atInit = [](ScriptedDialog&) { PostQuitMessage(3); };
    EXPECT_EQ(dialog.Run(), IDCANCEL);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(DialogLoopTest, TheOwnerIsDisabledOnlyWhileTheDialogRuns) {
    // A hidden popup window serves as the owner, so its enabled state can be checked during the
    // run and after it.
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    ScriptedDialog dialog;
    dialog.atInit = [](ScriptedDialog& d) {
        d.Post(5);
        d.Post(kEndCommand);
    };
    bool ownerEnabledDuringRun = true;
    // The owner's state is sampled while command 5 is being handled, that is, while the dialog is
    // running.
    dialog.atCommand = [&](int id) {
        if (id == 5) {
            ownerEnabledDuringRun = IsWindowEnabled(owner) != FALSE;
        }
    };
    EXPECT_EQ(dialog.Run(owner), kEndResult);
    EXPECT_FALSE(ownerEnabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

}  // namespace
