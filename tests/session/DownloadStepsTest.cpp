/*
 * Tests three download steps, ConnectAndStop, StartAndErase and EndSegment, against a scripted
 * fake library. Each check covers the library calls in order, the exit code a failure leaves,
 * whether the link stays open and what the operator is shown. StepsTest wraps each step so that a
 * non-zero result lands in exitCode, as a run would keep it, and kUnset means no failure was kept.
 * The fixture's link and fakes live across the rows of a table, so each row first clears the
 * recorded calls, messages and code; StartRow also reconnects before a start. Cancel tests switch
 * the library's call limit from an onCall hook, so the cancel arrives at a chosen call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "session/DownloadSteps.h"
#include "resources/resource_ids.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

class StepsTest : public LinkTest {
protected:
    StepsTest() {
        link->m_workingSetup.setBaudRate(
            115200);  // no line-speed commands unless a test wants them
    }

    // The form every step error takes here: exactly one message, with the fixed caption, an OK
    // button and no icon.
    void ExpectError(const std::string& text) const {
        ASSERT_EQ(owner.messages.size(), 1u);
        EXPECT_EQ(owner.messages[0].text, text);
        EXPECT_EQ(owner.messages[0].caption, "Kestrel");
        EXPECT_EQ(owner.messages[0].buttons, MessageButtons::Ok);
        EXPECT_EQ(owner.messages[0].icon, MessageIcon::None);
    }

    // A value no step returns, so an exitCode still equal to it proves no failure was kept.
    static constexpr int kUnset = -12345;

    // The steps' results as the run reads them: a failure's code becomes `exitCode`.
    int Keep(int result) {
        // Only failures overwrite exitCode, so a later success cannot hide an earlier failure.
        if (result != 0) {
            exitCode = result;
        }
        return result;
    }
    bool Connect() { return Keep(ConnectAndStop(*link, owner.Steps())) == 0; }
    // -1 failed, 0 started with the kind-carrying start, 1 with the plain start.
    int Start(TargetKind kind) {
        // plainStart tells which start command was accepted. The -1/0/1 mapping lets one table
        // compare all three outcomes as plain integers.
        const StartResult started = StartAndErase(*link, owner.Steps(), kind);
        if (Keep(started.code) != 0) {
            return -1;
        }
        return started.plainStart ? 1 : 0;
    }
    bool End(TargetKind kind, uint8_t variant) {
        return Keep(EndSegment(*link, owner.Steps(), kind, variant)) == 0;
    }

    // A row of a table starts on a fresh link, with no message or code left from the last.
    void StartRow() {
        // OpenLink clears the calls its own connect made, so a row compares only the calls of the
        // step under test.
        OpenLink();
        owner.messages.clear();
        exitCode = kUnset;
    }

    int exitCode = kUnset;
};

// --- ConnectAndStop ------------------------------------------------------------------------

TEST_F(StepsTest, ProbeOfTheProgrammingPort) {
    // With Kym mode on a serial channel the step first opens the port and reads the status as a
    // probe. A successful read of 9 ends there; any other result closes the port, waits 1000 ms on
    // the fake clock and makes the full connect. USB, and serial without Kym, connect directly.
    struct Case {
        const char* name;
        int16_t type;
        uint32_t kym;
        std::deque<int32_t> statuses;
        std::deque<int> statusResults;
        Strings calls;
        std::vector<uint32_t> sleeps;
    };
    const Strings probeThenConnect = {"VekComOpen", "VekRdStatus", "VekComClose",
                                      "VekConnectChannel", "VekRdStatus"};
    const Case cases[] = {
        {"status 9 stays on the probe",
         ChannelSetup::kSerial,
         1,
         {9},
         {0},
         {"VekComOpen", "VekRdStatus"},
         {}},
        {"status 9 with a failed read",
         ChannelSetup::kSerial,
         1,
         {9, 3},
         {5, 0},
         probeThenConnect,
         {1000}},
        {"status 3 on the probe",
         ChannelSetup::kSerial,
         1,
         {3, 4},
         {0, 0},
         probeThenConnect,
         {1000}},
        {"serial without Kym",
         ChannelSetup::kSerial,
         0,
         {9},
         {0},
         {"VekConnectChannel", "VekRdStatus"},
         {}},
        {"USB with Kym", ChannelSetup::kUsb, 1, {9}, {0}, {"VekConnectChannel", "VekRdStatus"}, {}},
    };
    // The saved setup is edited because the connect works from the saved setup, not the working
    // one.
    for (const Case& c : cases) {
        library.calls.clear();
        clock.sleeps.clear();
        link->m_savedSetup.setChannelType(c.type);
        link->m_savedSetup.setKymMode(c.kym);
        library.statusValues = c.statuses;
        library.statusResults = c.statusResults;

        EXPECT_TRUE(Connect()) << c.name;
        EXPECT_EQ(library.Names(), c.calls) << c.name;
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
        EXPECT_TRUE(link->IsOpen()) << c.name;
        EXPECT_EQ(owner.pumps, 0) << c.name;  // the pause does not drain
        // Every row connects successfully, so nothing may be kept as a failure.
        EXPECT_EQ(exitCode, kUnset) << c.name;
    }
}

TEST_F(StepsTest, OnlyStatuses3And4And9CountAsNotRunning) {
    struct Case {
        int32_t status;
        bool running;
    };
    // Only 3, 4 and 9 count as stopped. Every other value, including 0 and the negative -1, counts
    // as running, so the operator is asked with OK/Cancel and no caption, and the stop call
    // follows.
    const Case cases[] = {{3, false}, {4, false}, {9, false}, {0, true},
                          {1, true},  {2, true},  {5, true},  {-1, true}};
    for (const Case& c : cases) {
        library.calls.clear();
        owner.messages.clear();
        library.statusValues = {c.status};

        EXPECT_TRUE(Connect()) << c.status;  // the operator says OK
        const Strings withStop = {"VekConnectChannel", "VekRdStatus", "VekStop"};
        const Strings withoutStop = {"VekConnectChannel", "VekRdStatus"};
        EXPECT_EQ(library.Names(), c.running ? withStop : withoutStop) << c.status;
        if (c.running) {
            ASSERT_EQ(owner.messages.size(), 1u) << c.status;
            EXPECT_EQ(owner.messages[0].text, BuiltInStrings().Text(IDS_VEK_RUNNING));
            EXPECT_EQ(owner.messages[0].caption, "");
            EXPECT_EQ(owner.messages[0].buttons, MessageButtons::OkCancel);
        } else {
            EXPECT_TRUE(owner.messages.empty()) << c.status;
        }
    }
}

TEST_F(StepsTest, AFailedStatusReadEndsTheStepAsAFailedConnect) {
    // The line dies right after the connect: the status read fails and writes nothing. The
    // controller is neither taken as stopped nor reported running, nor asked to stop.
    struct Case {
        const char* name;
        bool probe;  // the programming port's probe saw 9 first, through a failing read
        bool noGui;
        Strings calls;
    };
    const Strings direct = {"VekConnectChannel", "VekRdStatus", "VekComClose"};
    const Strings probed = {"VekComOpen",        "VekRdStatus", "VekComClose",
                            "VekConnectChannel", "VekRdStatus", "VekComClose"};
    const Case cases[] = {
        {"attended", false, false, direct},
        {"unattended", false, true, direct},
        {"after the probe", true, false, probed},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        owner.messages.clear();
        exitCode = kUnset;
        owner.app.m_bNoGui = c.noGui;
        link->m_savedSetup.setKymMode(c.probe ? 1 : 0);
        // Starts with failed reads still writing their value, so the probe's failing read (5)
        // still delivers the 9 the probed row describes.
        library.statusUnwrittenOnError = false;
        library.statusValues = {9};
        library.statusResults = c.probe ? std::deque<int>{5, 22} : std::deque<int>{22};
        // From the connect on, a failed read writes nothing, so the 22 after the connect leaves no
        // status for the step to judge.
        library.onCall = [this](const VekLibraryFake::Call& call) {
            if (call.name == "VekConnectChannel") {
                library.statusUnwrittenOnError = true;
            }
        };

        EXPECT_FALSE(Connect()) << c.name;
        // The failed read's code becomes the exit code and the link is closed. An attended run
        // shows the connect error with that code's library text; an unattended run shows nothing.
        EXPECT_EQ(exitCode, 22) << c.name;
        EXPECT_EQ(library.Names(), c.calls) << c.name;
        EXPECT_FALSE(link->IsOpen()) << c.name;
        EXPECT_EQ(MessageTexts(),
                  c.noGui
                      ? Strings{}
                      : Strings{"Cannot connect to VEK\nCheck settings\nError: library text 22"})
            << c.name;
    }
}

TEST_F(StepsTest, ARunningControllerIsStoppedOnlyWithTheOperatorsConsent) {
    struct Case {
        const char* name;
        bool noGui;
        MessageAnswer answer;
        std::deque<int> stopResults;
        bool result;
        int exitCode;
        Strings calls;
        Strings messages;
    };
    // Status 1 makes the controller count as running. Confirmed, it is stopped and the link stays
    // open. Declined or unattended, the run ends with 103 and a close, without a stop call. A
    // refused stop ends with 104 and a second message.
    const std::string running = BuiltInStrings().Text(IDS_VEK_RUNNING);
    const Case cases[] = {
        {"confirmed",
         false,
         MessageAnswer::Ok,
         {0},
         true,
         kUnset,
         {"VekConnectChannel", "VekRdStatus", "VekStop"},
         {running}},
        {"declined",
         false,
         MessageAnswer::Cancel,
         {0},
         false,
         103,
         {"VekConnectChannel", "VekRdStatus", "VekComClose"},
         {running}},
        {"unattended",
         true,
         MessageAnswer::Ok,
         {0},
         false,
         103,
         {"VekConnectChannel", "VekRdStatus", "VekComClose"},
         {}},
        {"stop refused",
         false,
         MessageAnswer::Ok,
         {12},
         false,
         104,
         {"VekConnectChannel", "VekRdStatus", "VekStop", "VekComClose"},
         {running, "Cannot stop the VEK\nError: library text 12"}},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        owner.messages.clear();
        exitCode = kUnset;
        owner.app.m_bNoGui = c.noGui;
        owner.answers = {c.answer};
        library.statusValues = {1};
        library.stopResults = c.stopResults;
        // The link is rebuilt so it reads this row's unattended option. The calls the rebuild made
        // are then cleared.
        MakeLink();
        library.calls.clear();

        EXPECT_EQ(Connect(), c.result) << c.name;
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        EXPECT_EQ(library.Names(), c.calls) << c.name;
        EXPECT_EQ(MessageTexts(), c.messages) << c.name;
        EXPECT_EQ(link->IsOpen(), c.result) << c.name;
        if (c.name == std::string("stop refused")) {
            // The stop call is checked for its single argument, 8, and the refusal message for the
            // error caption, unlike the running question, which has none.
            EXPECT_EQ(library.CallsNamed("VekStop")[0].args, std::vector<long long>{8});
            EXPECT_EQ(owner.messages[1].caption, "Kestrel");
        }
    }
}

TEST_F(StepsTest, OpenAndConnectFailuresPassTheLibraryCodeThroughWithoutClosing) {
    struct Case {
        const char* name;
        bool probe;
        bool noGui;
        Strings calls;
    };
    const Case cases[] = {
        {"probe open", true, false, {"VekComOpen"}},
        {"probe open unattended", true, true, {"VekComOpen"}},
        {"connect", false, false, {"VekConnectChannel"}},
        {"connect unattended", false, true, {"VekConnectChannel"}},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        owner.messages.clear();
        owner.app.m_bNoGui = c.noGui;
        link->m_savedSetup.setKymMode(c.probe ? 1 : 0);
        // Both results are scripted with 33, so the probe rows fail at the port open and the
        // direct rows at the connect. In either case nothing was opened, so no close follows.
        library.openResults = {33};
        library.connectResults = {33};

        EXPECT_FALSE(Connect()) << c.name;
        EXPECT_EQ(exitCode, 33) << c.name;
        EXPECT_EQ(library.Names(), c.calls) << c.name;
        EXPECT_EQ(MessageTexts(),
                  c.noGui
                      ? Strings{}
                      : Strings{"Cannot connect to VEK\nCheck settings\nError: library text 33"})
            << c.name;
    }
}

// --- StartAndErase -------------------------------------------------------------------------

TEST_F(StepsTest, StartCommandAnswers) {
    // Commands read as "number:argument" in hex, and the start (16) carries the kind: 00 firmware,
    // 01 boot, 02 Flashcard, 03 FW-Flashcard. Answer 0 accepts it and the erase (4) follows.
    // Answer 1 falls back to the plain start (0) for firmware and boot, but means 108 for both
    // Flashcard kinds. Any other answer is passed on as the exit code.
    struct Case {
        const char* name;
        TargetKind kind;
        int answer;
        int result;
        int exitCode;
        Strings commands;
        std::string message;
    };
    const Case cases[] = {
        {"accepted", TargetKind::Flashcard, 0, 0, kUnset, {"16:02", "4:02"}, ""},
        {"firmware without target",
         TargetKind::Firmware,
         1,
         1,
         kUnset,
         {"16:00", "0:", "4:00"},
         ""},
        {"boot without target", TargetKind::Boot, 1, 1, kUnset, {"16:01", "0:", "4:01"}, ""},
        {"flashcard not supported",
         TargetKind::Flashcard,
         1,
         -1,
         108,
         {"16:02"},
         "This Firmware does not support downloading to Flashcard."},
        {"fw-flashcard not supported",
         TargetKind::FwFlashcard,
         1,
         -1,
         108,
         {"16:03"},
         "This Firmware does not support downloading to FW-Flashcard."},
        {"refused",
         TargetKind::Boot,
         13,
         -1,
         13,
         {"16:01"},
         "Cannot start download\nError: library text 13"},
    };
    // Every row runs attended and unattended. The results, codes and calls must match; only the
    // messages disappear when unattended.
    for (const bool noGui : {false, true}) {
        for (const Case& c : cases) {
            const std::string row = std::string(c.name) + (noGui ? " unattended" : "");
            StartRow();
            owner.app.m_bNoGui = noGui;
            library.commandResults[16] = {c.answer};

            EXPECT_EQ(Start(c.kind), c.result) << row;
            EXPECT_EQ(exitCode, c.exitCode) << row;
            EXPECT_EQ(library.Commands(), c.commands) << row;
            // The link stays open exactly when the start succeeded, and every refusal closes it.
            EXPECT_EQ(link->IsOpen(), c.result >= 0) << row;
            if (c.message.empty() || noGui) {
                EXPECT_TRUE(owner.messages.empty()) << row;
            } else {
                ExpectError(c.message);
            }
        }
    }
}

TEST_F(StepsTest, LineSpeedIsRaisedOnceFrom9600AndItsRefusalIsNotAFailure) {
    link->m_savedSetup.setBaudRate(9600);
    link->Connect();
    library.calls.clear();
    // From 9600 the start asks for 0x1c200 (115200), then 0x9600 (38400). The second is accepted,
    // so the working rate becomes 38400, and the boot start sends no rate command at all.
    library.commandResults[3] = {4, 0};  // 115200 refused, 38400 accepted

    EXPECT_EQ(Start(TargetKind::Firmware), 0);
    EXPECT_EQ(Start(TargetKind::Boot), 0);
    EXPECT_EQ(library.Commands(),
              (Strings{"16:00", "3:0001c200", "3:00009600", "4:00", "16:01", "4:01"}));
    EXPECT_EQ(link->m_workingSetup.baudRate(), 38400);

    library.calls.clear();
    link->m_workingSetup.setBaudRate(9600);
    // Both rates are refused: the line stays at 9600, the erase still runs, and no failure is
    // kept.
    library.commandResults[3] = {4, 6};  // both refused: the erase goes ahead
    EXPECT_EQ(Start(TargetKind::Firmware), 0);
    EXPECT_EQ(library.Commands(), (Strings{"16:00", "3:0001c200", "3:00009600", "4:00"}));
    EXPECT_EQ(exitCode, kUnset);

    // No answer at any rate (the library found the controller at neither): the line's code
    // ends the run, with no other rate tried and no erase poll.
    library.calls.clear();
    link->m_workingSetup.setBaudRate(9600);
    library.commandResults[3] = {22};
    EXPECT_EQ(Start(TargetKind::Firmware), -1);
    EXPECT_EQ(library.Commands(), (Strings{"16:00", "3:0001c200"}));
    EXPECT_EQ(exitCode, 22);
}

// Every row must fail the start, close the link as the last call and leave the row's code. Only
// the controller's own abandonment ends with the abort command (255:) and shows no error text.
TEST_F(StepsTest, EraseFailures) {
    struct Case {
        const char* name;
        std::function<void()> script;
        int exitCode;
        std::string message;
        bool abort;
    };
    const Case cases[] = {
        {"abandoned by the controller",
         [this] {
             // The first poll answers 0 and erasing goes on; the second answers 28, which ends the
             // erase as abandoned.
             library.commandResults[4] = {0, 28};
         },
         28, "", true},
        {"library error",
         [this] {
             library.commandResults[4] = {0, 7};
         },
         105, "Cannot erase flash\nError: library text 7", false},
        {"still erasing after 30 seconds",
         [this] {
             // Every poll answers 0 and takes 100 ms, so 30 seconds run out after 300 polls, far
             // below the runaway limit. The timeout is then reported with code 22's library text.
             library.erasePollDefault = 0;
             PollsTake(100);
         },
         105, "Cannot erase flash\nError: library text 22", false},
        {"operator abandons at the prompt",
         [this] {
             library.commandResults[4] = std::deque<int>(10, 0);
             // Ten polls answering 0 keep the erase going while the progress dialog is scripted to
             // answer 2, and the operator's Cancel to the question ends the erase as cancelled.
             library.progressAnswers = {2};
             owner.answers = {MessageAnswer::Cancel};
             PollsTake(100);
         },
         105, "Cannot erase flash\nError: cancelled by the operator", false},
    };
    for (const Case& c : cases) {
        StartRow();
        c.script();

        EXPECT_EQ(Start(TargetKind::Firmware), -1) << c.name;
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        EXPECT_FALSE(link->IsOpen()) << c.name;
        EXPECT_EQ(library.Names().back(), "VekComClose") << c.name;
        const Strings commands = library.Commands();
        EXPECT_EQ(commands.back() == "255:", c.abort) << c.name;
        // Only error-captioned messages count, so the questions a row answers stay out of the
        // comparison.
        const auto errors = [this] {
            Strings out;
            for (const auto& m : owner.messages) {
                if (m.caption == "Kestrel") {
                    out.push_back(m.text);
                }
            }
            return out;
        }();
        EXPECT_EQ(errors, c.message.empty() ? Strings{} : Strings{c.message}) << c.name;
        // Restores the poll default and removes the hook, so the next row's polls neither take
        // time nor run away.
        library.erasePollDefault = 1;
        library.onCall = nullptr;
    }
}

// --- The operator's cancel ------------------------------------------------------------------

// A cancel before the start command: whether it arrives between calls or cuts a call short,
// the run ends with 109, closes what it opened (one short attempt) and never starts or erases
// the controller.
TEST_F(StepsTest, ACancelBeforeTheStartEndsTheRunWithoutStartingTheController) {
    struct Case {
        const char* name;
        const char* cancelAt;  // the call during which the cancel arrives; "" before any call
        bool cutShort;         // that call gives up with no answer (22)
        bool running;          // the controller runs, so the step stops it
        Strings calls;         // the library's calls with the limit each was made under
    };
    const Case cases[] = {
        {"before any call", "", false, false, {}},
        {"during the connect", "VekConnectChannel", true, false, {"VekConnectChannel@0"}},
        {"during the status read",
         "VekRdStatus",
         true,
         false,
         {"VekConnectChannel@0", "VekRdStatus@0", "VekComClose@1"}},
        {"after the status read",
         "VekRdStatus",
         false,
         false,
         {"VekConnectChannel@0", "VekRdStatus@0", "VekComClose@1"}},
        {"during the stop",
         "VekStop",
         true,
         true,
         {"VekConnectChannel@0", "VekRdStatus@0", "VekStop@0", "VekComClose@1"}},
        {"after the stop",
         "VekStop",
         false,
         true,
         {"VekConnectChannel@0", "VekRdStatus@0", "VekStop@0", "VekComClose@1"}},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        // An empty call name puts the limit at cancel before the step makes any call; otherwise it
        // turns to cancel during the named call.
        library.limit = std::string(c.cancelAt).empty() ? CallLimit::kCancel : CallLimit::kNone;
        library.connectResults = {};
        library.statusResults = {};
        library.stopResults = {};
        library.statusValues = {c.running ? 1 : 3};
        exitCode = kUnset;
        owner.answers = {MessageAnswer::Ok};  // stop the running controller
        const std::string at = c.cancelAt;
        // The named call gives up with no answer; the rows without cutShort let it answer normally
        // and the cancel is found afterwards.
        if (c.cutShort) {
            (at == "VekConnectChannel" ? library.connectResults
             : at == "VekRdStatus"     ? library.statusResults
                                       : library.stopResults) = {22};
        }
        // The hook runs during the named call, so that call is still recorded at limit 0 and every
        // later call at 1.
        library.onCall = [this, at](const VekLibraryFake::Call& call) {
            if (call.name == at) {
                library.limit = CallLimit::kCancel;
            }
        };

        EXPECT_FALSE(Connect()) << c.name;
        // The next group's start is refused too, with nothing sent.
        EXPECT_EQ(Start(TargetKind::Firmware), -1) << c.name;

        EXPECT_EQ(library.Limits(), c.calls) << c.name;
        // Whichever call the cancel reaches, the only code kept is the transfer-cancelled one.
        EXPECT_EQ(exitCode, exit_code::kTransferCancelled) << c.name;
        EXPECT_FALSE(link->IsOpen()) << c.name;
        library.onCall = nullptr;
    }
    library.limit = CallLimit::kNone;
}

// A cancel that cuts the start command short may come after the controller took it: it is
// taken out of download mode, and nothing is erased.
TEST_F(StepsTest, ACancelDuringTheStartAbortsAndCloses) {
    OpenLink();
    // The start answers 22 and the cancel arrives during it. The expected abort (255) and close
    // are both made under limit 1, with no message.
    library.commandResults[16] = {22};
    library.onCall = [this](const VekLibraryFake::Call& call) {
        if (call.name == "VekFwDownload" && call.args[0] == 16) {
            library.limit = CallLimit::kCancel;
        }
    };
    EXPECT_EQ(Start(TargetKind::Firmware), -1);
    EXPECT_EQ(library.Limits(),
              (Strings{"VekFwDownload 16@0", "VekFwDownload 255@1", "VekComClose@1"}));
    EXPECT_EQ(exitCode, exit_code::kTransferCancelled);
    EXPECT_TRUE(owner.messages.empty());
}

// A cancel that cuts an erase poll short is asked about at once. Confirmed, the erase ends
// as an erase the operator cancelled (105, link closed with one short attempt); declined,
// the calls wait as configured again and the erase goes on.
TEST_F(StepsTest, ACancelDuringTheEraseIsAskedAtOnce) {
    for (const bool confirmed : {true, false}) {
        StartRow();
        library.limitsSet.clear();
        library.limit = CallLimit::kNone;
        // The polls answer 0, then 22 (the second poll, cut short by the cancel), then 0 and 1;
        // only the declined run reaches the last two.
        library.commandResults[4] = {0, 22, 0, 1};
        int polls = 0;
        library.onCall = [this, &polls](const VekLibraryFake::Call& call) {
            if (call.name == "VekFwDownload" && call.args[0] == 4 && ++polls == 2) {
                library.limit = CallLimit::kCancel;
            }
        };
        // Cancel to the question confirms stopping; OK declines and lets the erase go on.
        owner.answers = {confirmed ? MessageAnswer::Cancel : MessageAnswer::Ok};

        const int started = Start(TargetKind::Firmware);
        ASSERT_FALSE(owner.messages.empty()) << confirmed;
        EXPECT_EQ(owner.messages[0].text, BuiltInStrings().Text(IDS_CANCEL_QUESTION)) << confirmed;
        if (confirmed) {
            EXPECT_EQ(started, -1);
            EXPECT_EQ(exitCode, exit_code::kEraseFailed);
            EXPECT_EQ(library.Limits(), (Strings{"VekFwDownload 16@0", "VekFwDownload 4@0",
                                                 "VekFwDownload 4@0", "VekComClose@1"}));
        } else {
            EXPECT_EQ(started, 0);
            // Declining sets the limit back to none exactly once, and the erase then runs four
            // polls in all before it completes.
            EXPECT_EQ(library.limitsSet, std::vector<CallLimit>{CallLimit::kNone});
            EXPECT_EQ(library.Limits(),
                      (Strings{"VekFwDownload 16@0", "VekFwDownload 4@0", "VekFwDownload 4@0",
                               "VekFwDownload 4@0", "VekFwDownload 4@0"}));
            EXPECT_TRUE(link->IsOpen());
        }
        library.onCall = nullptr;
    }
    library.limit = CallLimit::kNone;
}

// A second cancel stops the calls: the close releases the port at once, and the log says so.
TEST_F(StepsTest, CloseAfterASecondCancelIsLoggedAsAReleaseAtOnce) {
    OpenLink();
    // The stop limit is set before the step begins, so the start sends nothing and only a close is
    // made, under limit 2.
    library.limit = CallLimit::kStop;
    EXPECT_EQ(Start(TargetKind::Firmware), -1);
    EXPECT_EQ(library.Limits(), Strings{"VekComClose@2"});
    EXPECT_EQ(exitCode, exit_code::kTransferCancelled);
    library.limit = CallLimit::kNone;
}

// --- EndSegment ----------------------------------------------------------------------------

TEST_F(StepsTest, EndVariantsAndRefusals) {
    struct Case {
        uint8_t variant;
        int answer;
        const char* command;
        bool closed;
    };
    // The plain end is command 2 and closes the link. The last end (18:8200) also closes it, but
    // the intermediate end (18:8201) never does, even when refused.
    const Case cases[] = {
        {kEndPlain, 0, "2:02", true},
        {kEndPlain, 9, "2:02", true},
        {kEndLast, 0, "18:8200", true},
        {kEndLast, 9, "18:8200", true},
        {kEndIntermediate, 0, "18:8201", false},
        {kEndIntermediate, 9, "18:8201", false},
    };
    owner.app.m_bMultiFlashcard = true;  // the plain end never carries the flag
    // The link is rebuilt so it reads the multi-Flashcard option set just above.
    MakeLink();
    for (const Case& c : cases) {
        const std::string row = std::to_string(c.variant) + " answered " + std::to_string(c.answer);
        StartRow();
        // The command number is taken from the expected text's first character, which is enough to
        // tell 2 from 18.
        library.commandResults[c.command[0] == '2' ? 2 : 18] = {c.answer};

        EXPECT_EQ(End(TargetKind::Flashcard, c.variant), c.answer == 0) << row;
        EXPECT_EQ(library.Commands(), Strings{c.command}) << row;
        EXPECT_EQ(link->IsOpen(), !c.closed) << row;
        // A closing variant makes exactly one close even when refused, and the intermediate end
        // makes none.
        EXPECT_EQ(library.CallsNamed("VekComClose").size(), c.closed ? 1u : 0u) << row;
        if (c.answer == 0) {
            EXPECT_EQ(exitCode, kUnset) << row;
            EXPECT_TRUE(owner.messages.empty()) << row;
        } else {
            EXPECT_EQ(exitCode, exit_code::kEndFailed) << row;
            // The library's text is taken before the close replaces the last result.
            ExpectError("Download failed on END command\nError: library text 9");
        }
    }
}

TEST_F(StepsTest, RefusedEndIsSilentWhenUnattended) {
    owner.app.m_bNoGui = true;
    OpenLink();
    // The last end is refused unattended: the code is still kept and the link closed, but no
    // message is shown.
    library.commandResults[18] = {9};
    EXPECT_FALSE(End(TargetKind::Firmware, kEndLast));
    EXPECT_EQ(exitCode, exit_code::kEndFailed);
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_FALSE(link->IsOpen());
}

}  // namespace
