// A whole kestrel run with its console observer of the program's download session, over a
// scripted library and files in memory: the exit codes and message
// lines of the outcomes, the questions answered for an unattended run, the operator's
// cancel, and the JSON events.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ConsoleOutput.h"
#include "cli/KestrelRun.h"
#include "tests/fakes/ClockSourceFake.h"
#include "tests/fakes/JournalPlatformFake.h"
#include "tests/fakes/VekLibraryFake.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/fakes/MemoryFileSystem.h"
#include "tests/fakes/ReadCountingFileSystem.h"
#include "tests/ui/DialogFixture.h"

namespace {

// These are keys of library.commandResults. A case uses them to script the results the fake gives,
// in turn, each time that command is sent.
constexpr int kErasePoll = 4;
constexpr int kStart = 16;
constexpr int kEndExtended = 18;

// Splits on '\n'. getline yields no empty last piece after a final newline, so "a\n" gives {"a"}
// and "" gives {}. This lets the tests compare stderr with exactly one line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Firmware: an information record of 16 bytes, then 3 data records of 700 bytes (2 chunks
// each): 2116 bytes to send. Flashcard: an information record of 15 bytes and one data record
// of 100: 115 bytes.
std::vector<uint8_t> FirmwareFileBytes() {
    BlockFileBuilder file;
    file.Information("VEK-CPU").Data(0x1000, 700, 1).Data(0x2000, 700, 2).Data(0x3000, 700, 3);
    return file.Content();
}
std::vector<uint8_t> FlashcardFileBytes() {
    BlockFileBuilder file;
    file.Information("BacNet").Data(0x400000, 100, 9);
    return file.Content();
}

// Holds the fakes of one run: the library, in-memory files, the JSON event stream, the stderr
// stream, two clocks, the cancel check and the log platform. Each test builds its own bench, so no
// state carries over between runs.
struct KestrelBench {
    VekLibraryFake library;
    MemoryFileSystem files;
    std::ostringstream events;
    std::ostringstream messages;
    // output must stay declared after events, messages and outputMs. Members are built in
    // declaration order, and output's clock lambda writes outputMs through this.
    uint64_t outputMs = 0;
    // Every reading of the console's clock moves it on by 10 ms.
    ConsoleOutput output{events, messages, ConsoleSettings{true, false},
                         [this] { return outputMs += 10; }};
    ClockSourceFake clock;
    ScopedClock scopedClock{clock};
    // By default the run is never cancelled. Tests replace this with a check on their own flag or
    // on the calls the fake has seen.
    std::function<bool()> cancel = [] { return false; };
    JournalPlatformFake journal;

    KestrelBench() {
        files.Add("fw.blk", FirmwareFileBytes());
        files.Add("card.blk", FlashcardFileBytes());
        // The command file uses "\r\n" line ends, so every run that uses the defaults also reads a
        // command file with CRLF lines.
        files.AddText("list.txt", "fw.blk\r\ncard.blk\r\n");
        clock.stepPerReading = 5;
    }

    // Parses the arguments into a fresh command line and runs it against this bench's fakes,
    // returning the run's exit code.
    int Run(std::vector<const char*> args) {
        KestrelCommandLine line;
        ParseKestrelCommandLine(line, args);
        return RunKestrel(line, library, files, output, cancel, journal);
    }
    std::vector<std::string> MessageLines() const { return Lines(messages.str()); }
    std::vector<std::string> EventLines() const { return Lines(events.str()); }
    // The pattern starts at the object's opening brace and ends at the quote after kind. It
    // therefore matches only objects whose first member is the event, and a short kind cannot
    // match a longer one that starts the same way.
    std::vector<std::string> EventsOf(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& line : EventLines()) {
            if (Contains(line, "{\"event\":\"" + kind + "\"")) {
                out.push_back(line);
            }
        }
        return out;
    }
    // A full run over the two bench files makes 9 of these calls. fw.blk takes one for its
    // information record and six for its three 700-byte records. card.blk takes one for its
    // information record and one for its 100-byte record.
    std::size_t DataCalls() const { return library.CallsNamed("VekFwDownloadData").size(); }
};

// One row of the outcome table. setUp may be null, and line is the whole stderr text expected.
struct OutcomeCase {
    const char* name;
    std::function<void(KestrelBench&)> setUp;
    std::vector<const char*> args;
    int exitCode;
    std::string line;  // the one stderr line
};

// Named by its row in test listings.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class KestrelOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Checks four things for every row: the exit code, exactly one stderr line, the unload and exit as
// the library's last two calls, and a single outcome event.
TEST_P(KestrelOutcome, EndsWithTheExitCodeAndOneMessageLine) {
    const OutcomeCase& c = GetParam();
    KestrelBench bench;
    // Rows with nothing to script leave setUp null and run on the bench's defaults.
    if (c.setUp) {
        c.setUp(bench);
    }
    EXPECT_EQ(bench.Run(c.args), c.exitCode);
    EXPECT_EQ(bench.MessageLines(), std::vector<std::string>{c.line});
    // The library is always left as the Windows program leaves it.
    const std::vector<std::string> names = bench.library.Names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "VekComUnloadDrv");
    EXPECT_EQ(names.back(), "VekExitInterface");
    const std::vector<std::string> outcome = bench.EventsOf("outcome");
    ASSERT_EQ(outcome.size(), 1u);
    // The trailing comma keeps one code from matching a longer one: "exitCode":10, is not a part
    // of "exitCode":100,.
    EXPECT_TRUE(Contains(outcome[0], "\"exitCode\":" + std::to_string(c.exitCode) + ","));
}

// In some rows the library's result becomes the exit code, and in others the run maps it to a code
// of its own. Result 20 ends start_failed with 20 but end_refused with 106. Erase result 27 gives
// 105, while 28 gives 28.
const OutcomeCase kOutcomes[] = {
    {"success", nullptr, {"list.txt"}, 0, "kestrel: Download of card.blk Succeeded. (exit code 0)"},
    {"tarn_channel",
     [](KestrelBench& b) { b.library.iniSetup.setChannelType(ChannelSetup::kTarn); },
     {"list.txt"},
     100,
     "kestrel: This program cannot download TARN firmware Use Harrow.exe instead (exit code 100)"},
    {"invalid_file",
     [](KestrelBench& b) {
         // Drops the last 3 bytes of fw.blk and adds it again under the same name, so the last
         // record is cut short.
         std::vector<uint8_t> cut = FirmwareFileBytes();
         cut.resize(cut.size() - 3);
         b.files.Add("fw.blk", cut);
     },
     {"list.txt"},
     101,
     "kestrel: fw.blk is not a valid BLK file Firmware update aborted (exit code 101)"},
    {"command_file_names_missing_file",
     [](KestrelBench& b) { b.files.AddText("list.txt", "fw.blk\ngone.blk\n"); },
     {"-f", "list.txt"},
     101,
     "kestrel: A file named in the command file cannot be opened (exit code 101)"},
    {"only_comments",
     [](KestrelBench& b) { b.files.AddText("list.txt", "; nothing\n"); },
     {"list.txt"},
     102,
     "kestrel: No filename specified Firmware update aborted (exit code 102)"},
    {"no_command_file",
     nullptr,
     {"-NO_GUI"},
     102,
     "kestrel: No filename specified Firmware update aborted (exit code 102)"},
    {"controller_running",
     [](KestrelBench& b) { b.library.statusValues = {5}; },
     {"list.txt"},
     103,
     "kestrel: VEK is running and was not stopped (exit code 103)"},
    {"erase_failed",
     [](KestrelBench& b) { b.library.commandResults[kErasePoll] = {27}; },
     {"list.txt"},
     105,
     "kestrel: Cannot erase flash Error: library text 27 (exit code 105)"},
    {"end_refused",
     [](KestrelBench& b) { b.library.commandResults[kEndExtended] = {20}; },
     {"list.txt"},
     106,
     "kestrel: Download failed on END command Error: library text 20 (exit code 106)"},
    {"command_file_missing",
     nullptr,
     {"-f", "nothing.txt"},
     107,
     "kestrel: Command file nothing.txt not found (exit code 107)"},
    {"flashcard_not_supported",
     [](KestrelBench& b) {
         // The first start command gets 0 and the second gets 1, which the run reports as no
         // Flashcard support, with exit code 108.
         b.library.commandResults[kStart] = {0, 1};
     },
     {"list.txt"},
     108,
     "kestrel: This Firmware does not support downloading to Flashcard. (exit code 108)"},
    {"only_ini_given",
     nullptr,
     {"-c", "ch.ini", "list.txt"},
     110,
     "kestrel: Exactly one of -c and -is was given (exit code 110)"},
    {"erase_abandoned",
     [](KestrelBench& b) { b.library.commandResults[kErasePoll] = {28}; },
     {"list.txt"},
     28,
     "kestrel: The controller abandoned the erase (exit code 28)"},
    {"connect_failed",
     [](KestrelBench& b) { b.library.connectResults = {13}; },
     {"list.txt"},
     13,
     "kestrel: Cannot connect to VEK Check settings Error: library text 13 (exit code 13)"},
    {"start_failed",
     [](KestrelBench& b) { b.library.commandResults[kStart] = {20}; },
     {"list.txt"},
     20,
     "kestrel: Cannot start download Error: library text 20 (exit code 20)"},
    {"chunk_refused",
     [](KestrelBench& b) {
         // The first chunk is accepted and the second is refused with 32, which becomes the exit
         // code.
         b.library.dataResults = {0, 32};
     },
     {"list.txt"},
     32,
     "kestrel: Download failure Error: library text 32 (exit code 32)"},
};

// Names each instance after its row, such as
// Kestrel/KestrelOutcome.EndsWithTheExitCodeAndOneMessageLine/success.
INSTANTIATE_TEST_SUITE_P(Kestrel, KestrelOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// kestrel leaves the library without a pause: its unload is done when the call returns. A
// download without an erase wait sleeps nowhere.
TEST(KestrelRun, LeavesTheLibraryWithoutAPause) {
    KestrelBench bench;
    ASSERT_EQ(bench.Run({"list.txt"}), 0);
    const std::vector<std::string> names = bench.library.Names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "VekComUnloadDrv");
    EXPECT_EQ(names.back(), "VekExitInterface");
    // The fake clock records each sleep. An empty list means the whole successful run, unload
    // included, never slept.
    EXPECT_EQ(bench.clock.sleeps, std::vector<uint32_t>{});
}

TEST(KestrelRun, RunningControllerIsNeverStoppedUnattended) {
    KestrelBench bench;
    bench.library.statusValues = {5};
    EXPECT_EQ(bench.Run({"list.txt"}), 103);
    // Beyond there being no stop call, an empty Commands() shows that no command reached the
    // controller at all.
    EXPECT_TRUE(bench.library.CallsNamed("VekStop").empty());
    EXPECT_TRUE(bench.library.Commands().empty());
    // The run's only question is answered Cancel without an operator, and it appears in the JSON
    // as an event with its answer.
    const std::vector<std::string> questions = bench.EventsOf("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(Contains(questions[0], "VEK is running!"));
    EXPECT_TRUE(Contains(questions[0], "\"answer\":\"Cancel\""));
}

// The log switch of the Windows program: the run is appended to the file, and a log that
// cannot be opened ends the run with 113 before the controller is contacted.
TEST(KestrelRun, LogSwitchAppendsTheRunOrEndsWith113) {
    KestrelBench logged;
    EXPECT_EQ(logged.Run({"-log", "run.log", "list.txt"}), 0);
    const std::vector<std::string>& lines = logged.journal.files["run.log"];
    ASSERT_GE(lines.size(), 4u);
    // The first two entries are the program with its version and the arguments joined by single
    // spaces.
    EXPECT_TRUE(Contains(lines.front(), "program: Kestrel 1.4")) << lines.front();
    EXPECT_TRUE(Contains(lines[1], "command line: -log run.log list.txt")) << lines[1];
    const auto has = [&lines](const std::string& part) {
        for (const std::string& line : lines) {
            if (Contains(line, part)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("file: fw.blk, "));
    // 2116 is the 16-byte information record plus three 700-byte data records.
    EXPECT_TRUE(has("sent: fw.blk, Firmware, 2116 bytes"));
    EXPECT_TRUE(Contains(lines.back(), "exit: 0")) << lines.back();

    // Takes both spellings of the switch, "/log" here and "-log" above. Both the refused name and
    // the empty name end with 113.
    for (const char* name : {"refused.log", ""}) {
        KestrelBench refused;
        refused.journal.refused.insert("refused.log");
        EXPECT_EQ(refused.Run({"/log", name, "list.txt"}), 113) << name;
        // calls covers every library call, not only commands, so nothing at all reached the
        // library.
        EXPECT_TRUE(refused.library.calls.empty()) << name;
        const std::vector<std::string> messages = refused.MessageLines();
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_TRUE(Contains(messages[0], "Cannot open the log file " + std::string(name)))
            << messages[0];
    }
}

// The operator's cancel during the transfer, with and without a progress line: the run stops
// at the next chunk, sends the abort and closes the link.
class KestrelCancelTransfer : public ::testing::TestWithParam<const char*> {};

TEST_P(KestrelCancelTransfer, AbortsWith109) {
    KestrelBench bench;
    bool pressed = false;
    bench.cancel = [&] { return pressed; };
    bench.library.onCall = [&](const VekLibraryFake::Call& call) {
        // onCall runs for each library call. When the third data call arrives, the flag is set,
        // the check before the fourth chunk stops the run, and DataCalls stays 3.
        if (call.name == "VekFwDownloadData" && bench.DataCalls() == 3) {
            pressed = true;
        }
    };
    std::vector<const char*> args = {"list.txt"};
    // An empty parameter runs with no switch. Any other parameter is placed before list.txt.
    if (GetParam()[0] != '\0') {
        args.insert(args.begin(), GetParam());
    }
    EXPECT_EQ(bench.Run(args), 109);
    EXPECT_EQ(bench.DataCalls(), 3u);
    // The last command is the abort, shown as its code and a colon with no arguments after it.
    EXPECT_EQ(bench.library.Commands().back(), "255:");
    const std::vector<std::string> names = bench.library.Names();
    // The close comes just before the unload and exit that end every run.
    EXPECT_EQ(names[names.size() - 3], "VekComClose");
    EXPECT_EQ(
        bench.MessageLines(),
        std::vector<std::string>{"kestrel: Download cancelled by the operator (exit code 109)"});
    bool transferEndCancelled = false;
    for (const std::string& e : bench.EventsOf("step")) {
        if (Contains(e, "\"phase\":\"end\",\"step\":\"transfer\"")) {
            // The information record (16) and the first record's two chunks (672, 28).
            transferEndCancelled =
                Contains(e, "\"bytes\":716,") && Contains(e, "\"cancelled\":true");
        }
    }
    EXPECT_TRUE(transferEndCancelled) << bench.events.str();
}

// The plain run and both switches that turn the progress line off must give the same result.
INSTANTIATE_TEST_SUITE_P(Kestrel, KestrelCancelTransfer,
                         ::testing::Values("", "-NO_BAR", "--no-progress"));

// After a cancel, stderr, the JSON events and the log tell the same story in the same order:
// the transfer ends with the run's code, then the abort, then the outcome in the words of
// the stderr line.
TEST(KestrelRun, CancelIsToldAlikeOnStderrInJsonAndInTheLog) {
    KestrelBench bench;
    bool pressed = false;
    bench.cancel = [&] { return pressed; };
    bench.library.onCall = [&](const VekLibraryFake::Call& call) {
        if (call.name == "VekFwDownloadData" && bench.DataCalls() == 3) {
            pressed = true;
        }
    };
    ASSERT_EQ(bench.Run({"-log", "run.log", "list.txt"}), 109);
    const std::string told = "Download cancelled by the operator";
    EXPECT_EQ(bench.MessageLines(),
              std::vector<std::string>{"kestrel: " + told + " (exit code 109)"});

    std::vector<std::string> jsonSteps;
    for (const std::string& e : bench.EventsOf("step")) {
        if (Contains(e, "\"phase\":\"end\",\"step\":\"transfer\"")) {
            // The trailing comma makes sure the result is exactly 109.
            EXPECT_TRUE(Contains(e, "\"result\":109,")) << e;
            jsonSteps.push_back("transfer");
        } else if (Contains(e, "\"phase\":\"begin\",\"step\":\"abort\"")) {
            jsonSteps.push_back("abort");
        }
    }
    // Only these two kinds are kept, so comparing the vectors checks both that they are present
    // and that they come in this order.
    EXPECT_EQ(jsonSteps, (std::vector<std::string>{"transfer", "abort"}));
    const std::vector<std::string> outcome = bench.EventsOf("outcome");
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_TRUE(Contains(outcome[0], "\"exitCode\":109,")) << outcome[0];
    // The outcome text is the stderr line without its "kestrel: " prefix and its exit-code suffix.
    EXPECT_TRUE(Contains(outcome[0], "\"text\":\"" + told + "\"")) << outcome[0];

    std::vector<std::string> logSteps;
    std::string logOutcome;
    for (const std::string& line : bench.journal.files["run.log"]) {
        if (Contains(line, "step: transfer Firmware, result 109,")) {
            logSteps.push_back("transfer");
        } else if (Contains(line, "step: abort, ")) {
            logSteps.push_back("abort");
        } else if (Contains(line, "outcome: ")) {
            logOutcome = line;
        }
    }
    EXPECT_EQ(logSteps, (std::vector<std::string>{"transfer", "abort"}));
    EXPECT_TRUE(Contains(logOutcome, "outcome: exit code 109, " + told)) << logOutcome;
}

// Every run that the built-in emulated controller served says so in its outcome: the last
// stderr line, the JSON outcome, the success message and the log's outcome entry.
TEST(KestrelRun, RunServedByTheEmulatedControllerSaysSoInEveryOutcome) {
    const std::string note = "into the built-in emulated controller, no hardware";
    for (const bool emulated : {true, false}) {
        KestrelBench bench;
        bench.library.builtInEmulator = emulated;
        ASSERT_EQ(bench.Run({"-log", "run.log", "list.txt"}), 0);
        const std::vector<std::string> lines = bench.MessageLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(Contains(lines.front(), "Download of card.blk Succeeded.")) << lines.front();
        const std::vector<std::string> outcome = bench.EventsOf("outcome");
        ASSERT_EQ(outcome.size(), 1u);
        // The log's outcome entry is second to last, because the exit entry always comes last.
        const std::string& log =
            bench.journal.files["run.log"][bench.journal.files["run.log"].size() - 2];
        if (emulated) {
            // An emulated run adds one more stderr line after the success message, carrying the
            // note.
            EXPECT_EQ(lines.back(), "kestrel: exit code 0, " + note);
            EXPECT_TRUE(Contains(lines.front(), "(" + note + ")")) << lines.front();
            EXPECT_TRUE(Contains(outcome[0], "\"emulated\":true")) << outcome[0];
            EXPECT_TRUE(Contains(log, "outcome: exit code 0, ") && Contains(log, note)) << log;
        } else {
            // Without the emulator there is no extra line.
            EXPECT_EQ(lines.size(), 1u);
            EXPECT_FALSE(Contains(lines.front(), note)) << lines.front();
            EXPECT_TRUE(Contains(outcome[0], "\"emulated\":false")) << outcome[0];
            EXPECT_TRUE(Contains(log, "outcome: exit code 0, ") && !Contains(log, note)) << log;
        }
    }
}

// A log that cannot be written (a full disk) is reported once on stderr; the download and
// its outcome are unchanged, and the outcome stays the last line.
TEST(KestrelRun, LogWriteFailureIsReportedOnceAndChangesNothingElse) {
    KestrelBench bench;
    // Every write to run.log fails from the start.
    bench.journal.full.insert("run.log");
    EXPECT_EQ(bench.Run({"-log", "run.log", "list.txt"}), 0);
    const std::vector<std::string> lines = bench.MessageLines();
    // Exactly two lines: one warning for all the failed writes, then the outcome.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        "kestrel: warning: cannot write to the log file run.log (disk full?); the run goes on");
    EXPECT_EQ(lines[1], "kestrel: Download of card.blk Succeeded. (exit code 0)");
    // 9 data calls, the same as a run with a working log, so the failures did not shorten the
    // download.
    EXPECT_EQ(bench.DataCalls(), 9u);
}

TEST(KestrelRun, CancelDuringTheEraseGives105AndSendsNoData) {
    KestrelBench bench;
    bench.library.erasePollDefault = 0;  // the controller keeps erasing
    // Cancel turns true once more than 6 commands have gone out, partway through the erase polling
    // that never ends.
    bench.cancel = [&] { return bench.library.Commands().size() > 6; };
    // A cancel during the erase is reported as an erase failure with 105, not with the 109 of a
    // cancel during the transfer.
    EXPECT_EQ(bench.Run({"list.txt"}), 105);
    EXPECT_EQ(bench.DataCalls(), 0u);
    EXPECT_EQ(bench.MessageLines(),
              std::vector<std::string>{
                  "kestrel: Cannot erase flash Error: cancelled by the operator (exit code 105)"});
    EXPECT_EQ(bench.library.Names()[bench.library.Names().size() - 3], "VekComClose");
}

// A cancel before the start command ends the run there: the controller is neither started
// nor erased, an open link is closed, and the outcome is 109.
TEST(KestrelRun, CancelBeforeTheStartEndsTheRunBeforeIt) {
    // An empty name cancels at the first check. The other two cancel once that library call has
    // been made.
    for (const char* after : {"", "VekConnectChannel", "VekRdStatus"}) {
        KestrelBench bench;
        const std::string call = after;
        bench.cancel = [&] {
            const std::vector<std::string> names = bench.library.Names();
            return call.empty() || std::find(names.begin(), names.end(), call) != names.end();
        };
        EXPECT_EQ(bench.Run({"list.txt"}), 109) << after;
        EXPECT_TRUE(bench.library.Commands().empty()) << after;
        const std::vector<std::string> names = bench.library.Names();
        const bool connected =
            std::find(names.begin(), names.end(), "VekConnectChannel") != names.end();
        // A link is opened only when the cancel comes after the connect.
        EXPECT_EQ(connected, !call.empty()) << after;
        // The link is closed exactly once when it was opened, and never when it was not.
        EXPECT_EQ(std::count(names.begin(), names.end(), "VekComClose"), connected ? 1 : 0)
            << after;
        EXPECT_EQ(
            bench.MessageLines(),
            std::vector<std::string>{"kestrel: Download cancelled by the operator (exit code 109)"})
            << after;
    }
}

TEST(KestrelRun, JsonEventsFollowTheRun) {
    KestrelBench bench;
    EXPECT_EQ(bench.Run({"-boot", "list.txt"}), 0);

    std::vector<std::string> kinds;
    for (const std::string& line : bench.EventLines()) {
        ASSERT_EQ(line.front(), '{');
        ASSERT_EQ(line.back(), '}');
        // 9 is the length of "event":", so at points to the first letter of the kind.
        const std::size_t at = line.find("\"event\":\"") + 9;
        kinds.push_back(line.substr(at, line.find('"', at) - at));
    }
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], "start");
    EXPECT_EQ(kinds[1], "plan");
    // The success message comes just before the outcome.
    EXPECT_EQ(kinds[kinds.size() - 2], "message");
    EXPECT_EQ(kinds.back(), "outcome");

    // With -boot every segment goes to the boot target, in one group.
    const std::string plan = bench.EventsOf("plan")[0];
    EXPECT_TRUE(Contains(plan, "\"files\":2"));
    EXPECT_TRUE(Contains(plan, "{\"file\":\"fw.blk\",\"target\":\"Boot\",\"offset\":0,"));
    EXPECT_TRUE(Contains(plan, "\"dataBytes\":2116}"));
    EXPECT_TRUE(Contains(plan, "{\"file\":\"card.blk\",\"target\":\"Boot\",\"offset\":0,"));
    EXPECT_TRUE(Contains(plan, "\"dataBytes\":115}"));

    // Each transfer's end reports every byte of its segment.
    std::vector<std::string> transferEnds;
    for (const std::string& e : bench.EventsOf("step")) {
        if (Contains(e, "\"phase\":\"end\",\"step\":\"transfer\"")) {
            transferEnds.push_back(e);
        }
    }
    ASSERT_EQ(transferEnds.size(), 2u);
    EXPECT_TRUE(Contains(transferEnds[0], "\"file\":\"fw.blk\",\"bytes\":2116,\"result\":0"));
    EXPECT_TRUE(Contains(transferEnds[1], "\"file\":\"card.blk\",\"bytes\":115,\"result\":0"));
}

// Both front-ends run the one download session: kestrel plans from the same single reading
// of each listed file as the dialog, never a second plan of its own.
TEST(KestrelRun, ReadsTheListedFilesExactlyAsTheDialogDoes) {
    KestrelBench console;
    // Wraps the bench's files and counts the opens and bytes read for each path.
    ReadCountingFileSystem consoleFiles(console.files);
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, {"list.txt"});
    ASSERT_EQ(RunKestrel(line, console.library, consoleFiles, console.output, console.cancel,
                         console.journal),
              0);

    DialogBench window;
    // Copies the console's files, so both front-ends read identical content.
    window.files = console.files;
    // These three settings make the dialog run as kestrel does: no GUI, with its file list from
    // list.txt.
    window.app.m_bNoGui = true;
    window.app.m_bCommandFile = true;
    window.app.m_strCommandFile = "list.txt";
    ReadCountingFileSystem windowFiles(window.files);
    window.dialog = std::make_unique<DownloadDialog>(window.app, window.profile, window.library,
                                                     BuiltInStrings(), windowFiles);
    window.dialog->AttachView(window.view);
    ASSERT_TRUE(window.dialog->LoadFileList());
    window.dialog->OnCommand(IDC_START, true);
    ASSERT_EQ(window.dialog->ExitCode(), 0);

    for (const char* path : {"fw.blk", "card.blk"}) {
        EXPECT_EQ(consoleFiles.opens[path], windowFiles.opens[path]) << path;
        EXPECT_EQ(consoleFiles.bytesRead[path], windowFiles.bytesRead[path]) << path;
        // A nonzero count keeps the equal counts from passing when neither side read anything.
        EXPECT_GT(consoleFiles.bytesRead[path], 0u) << path;
    }
}

TEST(KestrelRun, JsonProgressComesAtMostEvery250Ms) {
    KestrelBench bench;
    BlockFileBuilder big;
    big.Information("VEK-CPU");
    // 672 bytes fill exactly one chunk, as the 672 + 28 split of a 700-byte record shows, so each
    // record is one data call.
    for (uint32_t i = 0; i < 40; ++i) {
        big.Data(0x10000 + i * 0x1000, 672, static_cast<uint8_t>(i));
    }
    bench.files.Add("big.blk", big.Content());
    bench.files.AddText("list.txt", "big.blk\n");
    ASSERT_EQ(bench.Run({"list.txt"}), 0);

    std::vector<long long> times;
    for (const std::string& e : bench.EventsOf("progress")) {
        // 5 is the length of "ms":. stoll reads the digits and stops at the next non-digit.
        const std::size_t at = e.find("\"ms\":") + 5;
        times.push_back(std::stoll(e.substr(at)));
    }
    // 40 updates, each 10 ms or more apart on the console's clock: several events, spaced.
    ASSERT_GE(times.size(), 2u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 250) << i;
    }
}

}  // namespace
