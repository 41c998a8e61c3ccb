// The run's journal as a download run fills it: the channel, every listed file with its
// size and checksum, the plan, the steps with their results, the bytes sent and the outcome
// with the message it had, also when the run is unattended and shows none.
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/FileRunJournal.h"
#include "vekcommon/Crc32.h"
#include "tests/fakes/JournalPlatformFake.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"

namespace {

using block_bytes::Data;
using block_bytes::Info;
using block_bytes::Join;
using block_bytes::Record;

const char* const kFw = "C:\\fw\\main.blk";
const char* const kBac = "C:\\fw\\bacnet.blk";

std::string Crc(const std::vector<uint8_t>& bytes) {
    Crc32 crc;
    crc.Update(bytes.data(), bytes.size());
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(crc.Value()));
    return text;
}

struct JournalBench : DialogBench {
    JournalBench() {
        files.Add(kFw, fw);
        files.Add(kBac, bac);
    }
    // Attaches a journal kept in the fake's "run.log".
    void Keep() {
        journal = FileRunJournal::Open(platform, "run.log");
        app.m_pJournal = journal.get();
    }
    void Start() { dialog->OnCommand(IDC_START, true); }
    // The log's lines without their time stamp.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        const auto it = platform.files.find("run.log");
        if (it == platform.files.end()) {
            return out;
        }
        const std::string stamp = "4242 2026-03-04 05:06:07.008 ";
        for (const std::string& line : it->second) {
            EXPECT_EQ(line.compare(0, stamp.size(), stamp), 0) << line;
            out.push_back(line.substr(stamp.size()));
        }
        return out;
    }
    std::vector<std::string> LinesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : Lines()) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    const std::vector<uint8_t> fw = Join({Info("VEK"), Record(0x1000, Data(700, 1))});
    const std::vector<uint8_t> bac = Join({Info("BacNet"), Record(0x8000, Data(10, 0x40))});
    JournalPlatformFake platform;
    std::unique_ptr<FileRunJournal> journal;
};

class RunJournalTest : public ::testing::Test, public JournalBench {};

TEST_F(RunJournalTest, ASuccessfulRunIsJournaledStepByStep) {
    Keep();
    List({kFw, kBac});
    Start();
    ASSERT_EQ(dialog->ExitCode(), 0);
    const std::vector<std::string> expected = {
        "channel: Connecting to | COM0 at 0 bauds in Orvex mode to station 0",
        std::string("file: ") + kFw + ", " + std::to_string(fw.size()) + " bytes, CRC-32 " +
            Crc(fw),
        std::string("file: ") + kBac + ", " + std::to_string(bac.size()) + " bytes, CRC-32 " +
            Crc(bac),
        "step: connect, result 0, 0 ms",
        "step: status, result 0 (status 3), 0 ms",
        "plan: segment 1 of 2, group 1, Firmware, C:\\fw\\main.blk at offset 0, " +
            std::to_string(fw.size()) + " bytes",
        "plan: segment 2 of 2, group 2, Flashcard, C:\\fw\\bacnet.blk at offset 0, " +
            std::to_string(bac.size()) + " bytes",
        "step: start Firmware, result 0, 0 ms",
        "step: erase Firmware, result 0, 0 ms",
        // Every record's data is sent, the information record's included.
        "sent: C:\\fw\\main.blk, Firmware, 712 bytes",
        "step: transfer Firmware, result 0, 0 ms",
        // The flash is checked before the end, on the data records' bytes only.
        "step: digest Firmware, result 0, 0 ms",
        "verify: Firmware, C:\\fw\\main.blk at 0x00001000, 700 bytes, expected CRC-32 " +
            Crc(Data(700, 1)) + ", controller " + Crc(Data(700, 1)) + ", match",
        "step: intermediate end Firmware, result 0, 0 ms",
        "step: start Flashcard, result 0, 0 ms",
        "step: erase Flashcard, result 0, 0 ms",
        "sent: C:\\fw\\bacnet.blk, Flashcard, 25 bytes",
        "step: transfer Flashcard, result 0, 0 ms",
        "step: digest Flashcard, result 0, 0 ms",
        "verify: Flashcard, C:\\fw\\bacnet.blk at 0x00008000, 10 bytes, expected CRC-32 " +
            Crc(Data(10, 0x40)) + ", controller " + Crc(Data(10, 0x40)) + ", match",
        "step: last end Flashcard, result 0, 0 ms",
        "step: close, result 0, 0 ms",
        "message: Download of | C:\\fw\\bacnet.blk | Succeeded.",
        "outcome: exit code 0, Download of | C:\\fw\\bacnet.blk | Succeeded.",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(RunJournalTest, StepDurationsComeFromTheClock) {
    Keep();
    library.onCall = [this](const VekLibraryFake::Call& call) {
        if (call.name == "VekConnectChannel") {
            clockSource.ticks += 40;
        } else if (call.name == "VekStop") {
            clockSource.ticks += 1500;
        }
    };
    library.statusValues = {1};
    List({kFw});
    Start();
    EXPECT_EQ(LinesStarting("step: connect"),
              std::vector<std::string>{"step: connect, result 0, 40 ms"});
    EXPECT_EQ(LinesStarting("step: status"),
              std::vector<std::string>{"step: status, result 0 (status 1), 0 ms"});
    EXPECT_EQ(LinesStarting("step: stop"),
              std::vector<std::string>{"step: stop, result 0, 1500 ms"});
}

// Unattended runs show no message; the journal still holds the text each outcome had.
TEST(RunJournalOutcome, UnattendedFailuresKeepTheirMessageAndLibraryText) {
    struct Case {
        const char* name;
        std::function<void(JournalBench&)> arrange;
        int exitCode;
        std::string step;     // the failing step's line
        std::string outcome;  // the outcome line
    };
    const Case cases[] = {
        {"connect refused", [](JournalBench& t) { t.library.connectResults = {7}; }, 7,
         "step: connect, result 7 (library text 7), 0 ms",
         "outcome: exit code 7, Cannot connect to VEK | Check settings | Error: library text 7"},
        {"status read failed", [](JournalBench& t) { t.library.statusResults = {22}; }, 22,
         "step: status, result 22 (library text 22), 0 ms",
         "outcome: exit code 22, Cannot connect to VEK | Check settings | Error: library text 22"},
        {"controller running", [](JournalBench& t) { t.library.statusValues = {1}; },
         exit_code::kControllerRunning, "step: status, result 0 (status 1), 0 ms",
         "outcome: exit code 103, VEK is running and was not stopped"},
        {"chunk refused", [](JournalBench& t) { t.library.dataResults = {9}; }, 9,
         "step: transfer Firmware, result 9, 0 ms",
         "outcome: exit code 9, Download failure | Error: library text 9"},
        {"missing file", [](JournalBench& t) { t.files.files.erase(kFw); }, exit_code::kFileMissing,
         "", "outcome: exit code 102, File C:\\fw\\main.blk not found | Firmware update aborted"},
    };
    for (const Case& c : cases) {
        JournalBench t;
        t.app.m_bNoGui = true;
        t.Keep();
        c.arrange(t);
        t.List({kFw});
        t.Start();
        EXPECT_EQ(t.dialog->ExitCode(), c.exitCode) << c.name;
        EXPECT_TRUE(t.view.messages.empty()) << c.name;
        const std::vector<std::string> lines = t.Lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.outcome) << c.name;
        if (!c.step.empty()) {
            EXPECT_EQ(t.LinesStarting(c.step).size(), 1u) << c.name;
        }
    }
}

// A run that the built-in emulated controller served says so in the success message box and
// in the log's outcome; a run on a real channel says nothing of the kind.
TEST(RunJournalOutcome, RunIntoTheEmulatedControllerSaysSoInTheMessageAndTheOutcome) {
    const std::string note = "into the built-in emulated controller, no hardware";
    for (const bool emulated : {true, false}) {
        JournalBench t;
        t.library.builtInEmulator = emulated;
        t.Keep();
        t.List({kFw});
        t.Start();
        ASSERT_EQ(t.dialog->ExitCode(), 0);
        ASSERT_EQ(t.view.messages.size(), 1u);
        const std::string& shown = t.view.messages[0].text;
        EXPECT_EQ(shown.rfind("Download of\nC:\\fw\\main.blk\nSucceeded.", 0), 0u) << shown;
        EXPECT_EQ(shown.find(note) != std::string::npos, emulated) << shown;
        const std::string outcome = t.Lines().back();
        EXPECT_EQ(outcome.rfind("outcome: exit code 0, Download of", 0), 0u) << outcome;
        // Once: the success message carries the note, the outcome entry does not repeat it.
        const std::size_t first = outcome.find(note);
        EXPECT_EQ(first != std::string::npos, emulated) << outcome;
        if (emulated) {
            EXPECT_EQ(outcome.find(note, first + 1), std::string::npos) << outcome;
        }
    }
}

TEST(RunJournalOutcome, AFileThatCannotBeReadForItsChecksumIsSaidSo) {
    JournalBench t;
    t.app.m_bNoGui = true;
    t.Keep();
    t.List({kFw});
    t.files.files[kFw].locked = true;
    t.Start();
    EXPECT_EQ(t.dialog->ExitCode(), exit_code::kInvalidFile);
    EXPECT_EQ(t.LinesStarting("file: "),
              std::vector<std::string>{std::string("file: ") + kFw + ", cannot be read"});
}

TEST(RunJournalOutcome, ARunWithoutALogMakesTheSameCallsAndOpensAsOneWithALog) {
    // The journal reads the clock, asks the library for texts and reads files for checksums
    // only when it is kept; the controller sees the same calls either way.
    std::vector<std::string> calls[2];
    for (int kept = 0; kept < 2; ++kept) {
        JournalBench t;
        if (kept == 1) {
            t.Keep();
        }
        t.library.dataResults = {0, 9};
        t.List({kFw, kBac});
        t.Start();
        calls[kept] = t.library.Commands();
        for (const std::string& name : t.library.Names()) {
            calls[kept].push_back(name);
        }
        EXPECT_EQ(t.dialog->ExitCode(), 9);
    }
    EXPECT_EQ(calls[0], calls[1]);
}

}  // namespace
