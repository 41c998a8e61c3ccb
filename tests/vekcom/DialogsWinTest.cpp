// The library's two Win32 dialogs, driven as an operator would: through their controls.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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

// Runs the settings dialog while another thread plays the operator.
int RunDialog(vekcom::VekComLib& lib, ChannelSetup& setup, std::function<void(HWND)> operatorActs) {
    std::thread operatorThread([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 500 && dialog == nullptr; ++i) {
            dialog = FindWindowA("#32770", "Connection settings");
            Sleep(10);
        }
        if (dialog != nullptr) {
            operatorActs(dialog);
        }
    });
    const int r = lib.VekConnectionDialog(nullptr, setup);
    operatorThread.join();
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
