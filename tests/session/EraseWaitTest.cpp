// The erase wait of the download session: its progress dialog, its refresh and time limit,
// the library's errors and the operator's cancel, over the scripted library and a clock
// that moves only when a test moves it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "app/ExitCodes.h"
#include "session/DownloadSteps.h"
#include "resources/resource_ids.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// A wait with 50 ms polls refreshes every fourth poll. The 51 refreshes move the bar 2, 4, … 100,
// and the 51st starts over at 2. The dialog is opened once, drained after each show, and closed
// last.
TEST_F(LinkTest, EraseWaitShowsProgressInStepsOfTwoThatStartOverAfter100) {
    owner.app.m_bFileBySwitch = true;
    PollsTake(50);
    // These 204 zero results mean still erasing. At four polls per 200 ms refresh they give 51
    // refreshes before the scripted 1 ends the wait with 0.
    library.commandResults[4] = std::deque<int>(51 * 4, 0);  // 51 refreshes, then finished
    library.commandResults[4].push_back(1);

    EXPECT_EQ(WaitForErase(*link, owner.Steps(), TargetKind::Firmware), 0);
    EXPECT_EQ(link->m_nLastError, 0);

    const auto created = library.CallsNamed("ZRDlgProgress");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args, (std::vector<long long>{1, 0, 0, 0}));
    const auto heading = Progress(0);
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(heading[0].text, "Erasing flash memory");
    EXPECT_EQ(heading[0].args[2], 21);  // the text's length with its NUL
    const auto option = Progress(5);
    ASSERT_EQ(option.size(), 1u);
    EXPECT_EQ(option[0].payload, (std::vector<uint8_t>{1, 0, 0, 0}));

    std::vector<long long> positions;
    for (const auto& update : Progress(10)) {
        positions.push_back(update.args[1]);
        EXPECT_EQ(update.text, "Please wait ...");
    }
    // Fifty steps of two up to 100, then one more that starts over at 2 instead of going to 102.
    std::vector<long long> expected;
    for (int p = 2; p <= 100; p += 2) {
        expected.push_back(p);
    }
    expected.push_back(2);
    EXPECT_EQ(positions, expected);

    EXPECT_EQ(library.calls.back().name, "ZRDlgCallback");
    EXPECT_EQ(library.calls.back().args[0], 4);  // closed last
    EXPECT_EQ(owner.pumps, 1 + 51 + 1);          // after the heading, each update and the close
    // No Cancel press was scripted, so the operator is never asked.
    EXPECT_TRUE(owner.messages.empty());
}

TEST_F(LinkTest, EraseWaitRefreshesAtMostEvery200Milliseconds) {
    library.commandResults[4] = std::deque<int>(100, 0);
    std::vector<uint32_t> shownAt;
    // Each erase poll (VekFwDownload with command 4) moves the clock 30 ms. Each progress update
    // (callback code 10) records the time it was shown.
    library.onCall = [this, &shownAt](const VekLibraryFake::Call& c) {
        if (c.name == "VekFwDownload" && c.args[0] == 4) {
            clock.ticks += 30;
        }
        if (c.name == "ZRDlgCallback" && c.args[0] == 10) {
            shownAt.push_back(clock.ticks);
        }
    };
    clock.ticks = 1000;

    EXPECT_EQ(WaitForErase(*link, owner.Steps(), TargetKind::Firmware), 0);

    // 100 polls of 30 ms: the first refresh once 200 ms have passed, then one every 210 ms.
    ASSERT_EQ(shownAt.size(), 14u);
    // From 1000, seven polls reach 1210, the first time at least 200 ms have passed, and each
    // later refresh also needs seven polls. The 100 polls end at 4000, and 1210 + 13 × 210 = 3940
    // is the last refresh before that, so there are 14.
    EXPECT_EQ(shownAt[0], 1210u);
    for (std::size_t i = 1; i < shownAt.size(); ++i) {
        EXPECT_EQ(shownAt[i] - shownAt[i - 1], 210u) << i;
    }
    // The 101st poll comes after the scripted results and is the one that ends the wait with 0.
    EXPECT_EQ(library.Commands().size(), 101u);  // polled back to back meanwhile
}

// With every poll still erasing, the wait returns kTimeout once 30 s have passed: 300 polls of 100
// ms from 0, with or without a dialog. When a dialog is shown, it is closed exactly once.
TEST_F(LinkTest, EraseWaitGivesUpAfter30SecondsOfStillErasing) {
    struct Case {
        const char* name;
        uint32_t startTicks;
        bool noBar;
        std::size_t polls;
    };
    const Case cases[] = {
        {"from 0", 0, false, 300},
        {"without a progress dialog", 0, true, 300},
        // Across the wrap the elapsed count is one less, so one more poll is needed.
        {"across the wrap", 0xFFFFFFFFu - 999, false, 301},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        // Unscripted polls report still erasing, so only the time limit can end each row.
        library.erasePollDefault = 0;
        owner.app.m_bNoBar = c.noBar;
        clock.ticks = c.startTicks;
        PollsTake(100);

        EXPECT_EQ(WaitForErase(*link, owner.Steps(), TargetKind::Boot), vek_error::kTimeout)
            << c.name;
        EXPECT_EQ(link->m_nLastError, vek_error::kTimeout) << c.name;
        EXPECT_EQ(library.Commands().size(), c.polls) << c.name;
        if (!c.noBar) {
            EXPECT_EQ(Progress(4).size(), 1u) << c.name;
        }
    }
}

// The third poll returns 28. The wait returns that code, stores it as the link's last error, polls
// no more and still closes its dialog once.
TEST_F(LinkTest, EraseWaitEndsOnALibraryErrorAndClosesItsDialog) {
    library.commandResults[4] = {0, 0, 28};
    EXPECT_EQ(WaitForErase(*link, owner.Steps(), TargetKind::Firmware), 28);
    EXPECT_EQ(link->m_nLastError, 28);
    EXPECT_EQ(library.Commands(), (Strings{"4:00", "4:00", "4:00"}));
    EXPECT_EQ(Progress(4).size(), 1u);
}

// A Cancel press read from the dialog is put to the operator as the cancel question with OK and
// Cancel. Answering Cancel ends the wait with kTransferCancelled, even unattended. Answering OK
// lets the erase run on to its finishing result.
TEST_F(LinkTest, EraseWaitCancelNeedsTheOperatorsConfirmation) {
    struct Case {
        const char* name;
        bool noGui;
        MessageAnswer answer;
        int result;
    };
    const Case cases[] = {
        {"declined", false, MessageAnswer::Cancel, exit_code::kTransferCancelled},
        {"declined unattended", true, MessageAnswer::Cancel, exit_code::kTransferCancelled},
        {"confirmed", false, MessageAnswer::Ok, 0},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        owner.messages.clear();
        owner.app.m_bNoGui = c.noGui;
        // Five answers are queued so that any repeated question in a row still gets that row's
        // answer; every message is checked to be the same question.
        owner.answers = {c.answer, c.answer, c.answer, c.answer, c.answer};
        library.progressAnswers = {2};  // Cancel pressed before the first refresh
        library.commandResults[4] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
        PollsTake(50);

        EXPECT_EQ(WaitForErase(*link, owner.Steps(), TargetKind::Firmware), c.result) << c.name;
        ASSERT_FALSE(owner.messages.empty()) << c.name;
        for (const auto& m : owner.messages) {
            EXPECT_EQ(m.text, BuiltInStrings().Text(IDS_CANCEL_QUESTION)) << c.name;
            EXPECT_EQ(m.caption, "") << c.name;
            EXPECT_EQ(m.buttons, MessageButtons::OkCancel) << c.name;
        }
        if (c.result != 0) {
            // Nothing more is asked of the controller once the operator cancelled.
            EXPECT_EQ(owner.messages.size(), 1u) << c.name;
            // At 50 ms a poll, the first refresh comes after the fourth poll. The Cancel press is
            // read there, and once the operator answers Cancel no fifth poll is made.
            EXPECT_EQ(library.Commands().size(), 4u) << c.name;
        } else {
            // After an OK answer, all eight still-erasing results and the finishing 1 are polled.
            EXPECT_EQ(library.Commands().size(), 9u) << c.name;
        }
        EXPECT_EQ(Progress(4).size(), 1u) << c.name;
    }
}

// With NO_BAR no dialog is requested. When the library gives none, the single ZRDlgProgress
// attempt is all there is. Either way the scripted Cancel presses are never read, nothing is asked
// and nothing is drained.
TEST_F(LinkTest, EraseWaitWithoutProgressDialogNeverAsks) {
    struct Case {
        const char* name;
        bool noBar;
        bool available;
    };
    const Case cases[] = {{"NO_BAR", true, true}, {"library gives no dialog", false, false}};
    for (const Case& c : cases) {
        library.calls.clear();
        owner.app.m_bNoBar = c.noBar;
        library.progressAvailable = c.available;
        library.progressAnswers = {2, 2, 2};
        library.commandResults[4] = {0, 0, 0, 0, 0, 0, 1};
        PollsTake(100);

        EXPECT_EQ(WaitForErase(*link, owner.Steps(), TargetKind::Firmware), 0) << c.name;
        EXPECT_EQ(library.CallsNamed("ZRDlgProgress").size(), c.noBar ? 0u : 1u) << c.name;
        EXPECT_TRUE(library.CallsNamed("ZRDlgCallback").empty()) << c.name;
        EXPECT_TRUE(owner.messages.empty()) << c.name;
        EXPECT_EQ(owner.pumps, 0) << c.name;
    }
}

}  // namespace
