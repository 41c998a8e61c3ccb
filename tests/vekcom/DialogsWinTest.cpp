// The library's two Win32 dialogs, driven as an operator would: through their controls.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/UdpChannel.h"
#include "vekcom/VekComLib.h"
#include "vekcommon/UdpSocket.h"

namespace {

std::string WindowText(HWND w) {
    char buffer[256] = {};
    GetWindowTextA(w, buffer, sizeof buffer);
    return buffer;
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TEST(ProgressWindow, ShowsHeadingStatusAndPositionAndAnswersCancelOnce) {
    vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
    ProgressHandle p = lib.ZRDlgProgress(nullptr, 1, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    const char heading[] = "Erasing flash memory";
    EXPECT_EQ(lib.ZRDlgCallback(p, 0, 0, heading, sizeof heading), 0);
    const int32_t option = 1;
    EXPECT_EQ(lib.ZRDlgCallback(p, 5, 0, &option, 4), 0);
    HWND w = FindWindowA("VekComProgress", "Erasing flash memory");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindowVisible(w));

    const char status[] = "Please wait ...";
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 50, status, sizeof status), 1);
    EXPECT_EQ(SendDlgItemMessageA(w, 102, PBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(WindowText(GetDlgItem(w, 101)), "Please wait ...");
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 250, status, sizeof status), 1);
    EXPECT_EQ(SendDlgItemMessageA(w, 102, PBM_GETPOS, 0, 0), 100);

    // The operator presses Cancel: the next update answers 2, the one after it 1 again. The
    // library's calls are limited at once, so a waiting call would give up.
    SendMessageA(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(lib.CallsLimited(), CallLimit::kCancel);
    lib.LimitCalls(CallLimit::kNone);
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 52, status, sizeof status), 2);
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 54, status, sizeof status), 1);
    SendMessageA(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 56, status, sizeof status), 2);

    // A text without its NUL is read no further than its length.
    const char unterminated[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    lib.ZRDlgCallback(p, 10, 1, unterminated, 3);
    EXPECT_EQ(WindowText(GetDlgItem(w, 101)), "abc");

    EXPECT_EQ(lib.ZRDlgCallback(p, 4, 0, nullptr, 0), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_NE(lib.ZRDlgCallback(p, 10, 1, status, sizeof status), 2);  // stale handle
    lib.LimitCalls(CallLimit::kNone);
}

// A call that waits for a controller that never answers (the largest timeout and retries)
// lets the progress window take the operator's click on Cancel, and gives up after it.
TEST(ProgressWindow, CancelActsWhileACallWaits) {
    vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
    ProgressHandle p = lib.ZRDlgProgress(nullptr, 1, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    const char heading[] = "Erasing flash memory";
    lib.ZRDlgCallback(p, 0, 0, heading, sizeof heading);
    HWND w = FindWindowA("VekComProgress", "Erasing flash memory");
    ASSERT_NE(w, nullptr);

    vekcommon::UdpSocket silent;
    ASSERT_TRUE(silent.Open());
    ASSERT_TRUE(silent.Bind(0x7F000001, 0));
    std::unique_ptr<vekcom::UdpChannel> channel;
    ASSERT_EQ(vekcom::UdpChannel::Open(0x7F000001, silent.LocalPort(), 60000, 20, channel), 0);

    // The click waits in the queue, as one made while the call runs does: only the call's
    // own pumping can deliver it.
    PostMessageA(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
    int32_t status = 0;
    EXPECT_EQ(channel->ReadStatus(0, status), 22);
    EXPECT_EQ(channel->Stats().retransmissions, 0u);
    EXPECT_EQ(lib.CallsLimited(), CallLimit::kCancel);
    const char text[] = "Please wait ...";
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 2, text, sizeof text), 2);

    lib.ZRDlgCallback(p, 4, 0, nullptr, 0);
    lib.LimitCalls(CallLimit::kNone);
}

// Opens a progress window under `owner` with `heading`; null when it does not appear.
HWND OpenProgress(vekcom::VekComLib& lib, HWND owner, const char* heading, ProgressHandle& p) {
    p = lib.ZRDlgProgress(owner, 1, 0, 0, 0);
    if (p == nullptr) {
        return nullptr;
    }
    lib.ZRDlgCallback(p, 0, 0, heading, static_cast<int>(std::strlen(heading) + 1));
    return FindWindowA("VekComProgress", heading);
}

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The window is 380 by 130 pixels inside its frame, centred on its owner while the owner is on
// screen, else on the work area, and kept inside the work area either way.
TEST(ProgressWindow, KeepsItsSizeAndSitsOverItsOwnerInsideTheWorkArea) {
    const RECT work = WorkArea();
    const struct {
        const char* name;
        bool hasOwner;
        bool ownerVisible;
        RECT owner;
        bool centredOnOwner;
    } cases[] = {
        {"visible owner", true, true, {100, 80, 700, 480}, true},
        {"hidden owner", true, false, {100, 80, 700, 480}, false},
        {"no owner", false, false, {}, false},
        {"owner over the work area's corner",
         true,
         true,
         {work.right - 150, work.bottom - 60, work.right + 450, work.bottom + 340},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND owner = nullptr;
        if (c.hasOwner) {
            owner = CreateWindowExA(
                0, "STATIC", "Owner", WS_POPUP | (c.ownerVisible ? WS_VISIBLE : 0), c.owner.left,
                c.owner.top, c.owner.right - c.owner.left, c.owner.bottom - c.owner.top, nullptr,
                nullptr, GetModuleHandleA(nullptr), nullptr);
            ASSERT_NE(owner, nullptr);
        }
        vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
        ProgressHandle p = nullptr;
        HWND w = OpenProgress(lib, owner, "Placed", p);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(GetWindow(w, GW_OWNER), owner);

        RECT client{};
        GetClientRect(w, &client);
        EXPECT_EQ(client.right - client.left, 380);
        EXPECT_EQ(client.bottom - client.top, 130);
        RECT r{};
        GetWindowRect(w, &r);
        const RECT& area = c.centredOnOwner ? c.owner : work;
        if (c.hasOwner && c.ownerVisible && !c.centredOnOwner) {
            // Pushed back inside the work area, towards the owner's corner.
            EXPECT_EQ(r.right, work.right);
            EXPECT_EQ(r.bottom, work.bottom);
        } else {
            EXPECT_LE(std::abs((r.left + r.right) - (area.left + area.right)), 1);
            EXPECT_LE(std::abs((r.top + r.bottom) - (area.top + area.bottom)), 1);
        }
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);

        lib.ZRDlgCallback(p, 4, 0, nullptr, 0);
        if (owner != nullptr) {
            DestroyWindow(owner);
        }
    }
}

// A key pressed while the window is in front cancels nothing: the window, not its Cancel
// button, has the keyboard focus. The close box asks to cancel as the button does and leaves
// the window open for the caller to decide.
TEST(ProgressWindow, OnlyCancelAndTheCloseBoxAskToCancel) {
    vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
    ProgressHandle p = nullptr;
    HWND w = OpenProgress(lib, nullptr, "Keys", p);
    ASSERT_NE(w, nullptr);
    Pump();
    EXPECT_NE(GetFocus(), GetDlgItem(w, IDCANCEL));

    const char text[] = "Please wait ...";
    for (const WORD key : {WORD{VK_SPACE}, WORD{VK_RETURN}, WORD{VK_ESCAPE}}) {
        INPUT press[2] = {};
        press[0].type = INPUT_KEYBOARD;
        press[0].ki.wVk = key;
        press[1] = press[0];
        press[1].ki.dwFlags = KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(2, press, sizeof(INPUT)), 2u);
        Sleep(50);
        Pump();
        EXPECT_EQ(lib.ZRDlgCallback(p, 10, 5, text, sizeof text), 1) << "key " << key;
    }

    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 6, text, sizeof text), 2);
    EXPECT_EQ(lib.ZRDlgCallback(p, 10, 7, text, sizeof text), 1);

    lib.ZRDlgCallback(p, 4, 0, nullptr, 0);
    lib.LimitCalls(CallLimit::kNone);
}

TEST(ProgressWindow, UnloadClosesWindowsLeftOpen) {
    vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
    ProgressHandle p = lib.ZRDlgProgress(nullptr, 1, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    const char heading[] = "Left open";
    lib.ZRDlgCallback(p, 0, 0, heading, sizeof heading);
    HWND w = FindWindowA("VekComProgress", "Left open");
    ASSERT_NE(w, nullptr);
    lib.VekComUnloadDrv(1);
    EXPECT_FALSE(IsWindow(w));
}

// Runs the settings dialog while another thread plays the operator. A dialog still open a
// while after the operator's last act (an OK it refused, a warning box it raised) fails the
// test, and every window of its thread is then closed so that the test ends instead of waiting
// for a click that never comes.
int RunDialog(vekcom::VekComLib& lib, ChannelSetup& setup, std::function<void(HWND)> operatorActs) {
    const DWORD dialogThread = GetCurrentThreadId();
    bool found = false;
    bool leftOpen = false;
    std::thread operatorThread([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 3000 && dialog == nullptr; ++i) {
            dialog = FindWindowA("#32770", "Connection settings");
            Sleep(10);
        }
        found = dialog != nullptr;
        if (!found) {
            return;
        }
        operatorActs(dialog);
        for (int i = 0; i < 1000 && IsWindow(dialog); ++i) {
            Sleep(10);
        }
        for (int round = 0; round < 100 && IsWindow(dialog); ++round) {
            leftOpen = true;
            EnumThreadWindows(
                dialogThread,
                [](HWND w, LPARAM) {
                    PostMessageA(w, WM_CLOSE, 0, 0);
                    return TRUE;
                },
                0);
            Sleep(100);
        }
    });
    const int r = lib.VekConnectionDialog(nullptr, setup);
    operatorThread.join();
    EXPECT_TRUE(found) << "the settings dialog never appeared";
    EXPECT_FALSE(leftOpen) << "the settings dialog stayed open after the operator's last act";
    return r;
}

TEST(ConnectionDialog, OkWritesTheEditedFieldsBack) {
    vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    const int r = RunDialog(lib, setup, [](HWND d) {
        SendDlgItemMessageA(d, 200, CB_SETCURSEL, 5, 0);  // UDP
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(200, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(d, 200)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 207)));   // IP port
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 202)));  // COM port
        SendDlgItemMessageA(d, 201, BM_SETCHECK, BST_UNCHECKED, 0);
        SetDlgItemTextA(d, 206, "10.0.0.7");
        SetDlgItemTextA(d, 207, "4242");
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(setup.channelType(), 5);
    EXPECT_EQ(setup.ipAddress(), 0x0A000007u);
    EXPECT_EQ(setup.ipPort(), 4242);
}

// Every setting of the setup stands in its control, and OK without an edit writes back the
// same setup, whichever fields the channel type uses.
TEST(ConnectionDialog, ShowsEverySettingAndOkWithoutEditsKeepsTheSetup) {
    for (const int16_t type : {int16_t{0}, int16_t{1}, int16_t{7}}) {
        SCOPED_TRACE(type);
        ChannelSetup setup = vekcom::DefaultSetup();
        setup.setChannelType(type);
        vekcom::SetUsesEmulator(setup, type == 1);
        setup.setComPort(3);
        setup.setBaudRate(19200);
        setup.setStation(12);
        setup.setAutoStation(type == 7 ? 1 : 0);
        setup.setIpAddress(0x0A010203);
        setup.setIpPort(4242);
        setup.setModemName("Modem X");
        setup.setPhoneNumber("0123456");
        setup.setWaiting(type == 1 ? 1 : 0);
        setup.setDontClose(type == 0 ? 0 : 1);
        setup.setFdlStation(9);
        const ChannelSetup before = setup;

        std::string texts;
        std::string checks;
        int selected = -1;
        vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
        const int r = RunDialog(lib, setup, [&](HWND d) {
            selected = static_cast<int>(SendDlgItemMessageA(d, 200, CB_GETCURSEL, 0, 0));
            for (const int id : {202, 203, 204, 206, 207, 208, 209, 212}) {
                texts += WindowText(GetDlgItem(d, id)) + "|";
            }
            for (const int id : {201, 205, 210, 211}) {
                checks += IsDlgButtonChecked(d, id) == BST_CHECKED ? '1' : '0';
            }
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        EXPECT_EQ(selected, type);
        EXPECT_EQ(texts, "3|19200|12|10.1.2.3|4242|Modem X|0123456|9|");
        const std::string expectedChecks = type == 0 ? "0000" : type == 1 ? "1011" : "0101";
        EXPECT_EQ(checks, expectedChecks);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(setup, before);
    }
}

TEST(ConnectionDialog, CancelLeavesTheSetup) {
    vekcom::VekComLib lib("C:\\nonexistent\\vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    const ChannelSetup before = setup;
    const int r = RunDialog(lib, setup, [](HWND d) {
        SetDlgItemTextA(d, 202, "7");
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_NE(r, 1);
    EXPECT_EQ(setup, before);
}

}  // namespace
