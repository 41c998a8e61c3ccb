// The run log's text: the run id and time stamp of every line, entries kept on one line, the
// outcome carrying the run's last message (or its exit code's text, and whether the emulated
// controller served the run), lines after a failed write, and the command line as given.
#include "app/FileRunJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/JournalPlatformFake.h"

namespace {

// The length of "4242 2026-03-04 05:06:07.008 ": the fake's run id and a time stamp.
constexpr std::size_t kPrefix = 29;

TEST(FileRunJournal, EveryLineStartsWithTheRunIdAndTheLocalTimeToTheMillisecond) {
    struct Case {
        LocalTime time;
        const char* stamp;
    };
    const Case cases[] = {
        {{2026, 3, 4, 5, 6, 7, 8}, "2026-03-04 05:06:07.008"},
        {{1999, 12, 31, 23, 59, 59, 999}, "1999-12-31 23:59:59.999"},
        {{2027, 1, 1, 0, 0, 0, 0}, "2027-01-01 00:00:00.000"},
    };
    JournalPlatformFake platform;
    std::unique_ptr<FileRunJournal> journal = FileRunJournal::Open(platform, "a.log");
    ASSERT_NE(journal, nullptr);
    for (const Case& c : cases) {
        platform.now = c.time;
        journal->ProgramEnded(0);
        EXPECT_EQ(platform.files["a.log"].back(), std::string("4242 ") + c.stamp + " exit: 0");
    }
}

TEST(FileRunJournal, EntriesStayOnOneLineAndTheOutcomeCarriesTheLastMessage) {
    JournalPlatformFake platform;
    std::unique_ptr<FileRunJournal> journal = FileRunJournal::Open(platform, "a.log");
    journal->Channel("Connected to\r\nudp 127.0.0.1:5000", false);
    journal->Message("File x not found\n\nFirmware update aborted\n");
    journal->Outcome(102);
    journal->Outcome(0);  // a later run that ended without a message
    journal->ListedFile("C:\\a b.blk", true, 4294967296ull, 0x0000ABCDu);
    journal->Step("end Firmware", 31, "no download started on the controller", 12);

    const std::vector<std::string> expected = {
        "channel: Connected to | udp 127.0.0.1:5000",
        "message: File x not found | Firmware update aborted | ",
        "outcome: exit code 102, File x not found | Firmware update aborted | ",
        "outcome: exit code 0, no message",
        "file: C:\\a b.blk, 4294967296 bytes, CRC-32 0x0000ABCD",
        "step: end Firmware, result 31 (no download started on the controller), 12 ms",
    };
    std::vector<std::string> lines;
    for (const std::string& line : platform.files["a.log"]) {
        lines.push_back(line.substr(kPrefix));
    }
    EXPECT_EQ(lines, expected);
}

// The outcome entry tells the run in the words the console uses: a failure without a message
// gets its exit code's text, never "no message", and a run the built-in emulated controller
// served says so.
TEST(FileRunJournal, OutcomeWithoutAMessageAndOfAnEmulatedRunSaysWhatHappened) {
    JournalPlatformFake platform;
    std::unique_ptr<FileRunJournal> journal = FileRunJournal::Open(platform, "a.log");
    journal->Outcome(109);
    journal->Outcome(28);
    journal->Outcome(23);
    journal->Channel("Connecting to\r\nCOM1", true);
    journal->Message("Download of\nfw.blk\nSucceeded.");
    journal->Outcome(0);
    journal->Outcome(103);
    const std::vector<std::string> expected = {
        "outcome: exit code 109, Download cancelled by the operator",
        "outcome: exit code 28, The controller abandoned the erase",
        "outcome: exit code 23, Download failed",
        "channel: Connecting to | COM1",
        "message: Download of | fw.blk | Succeeded.",
        "outcome: exit code 0, Download of | fw.blk | Succeeded., into the built-in emulated "
        "controller, no hardware",
        "outcome: exit code 103, VEK is running and was not stopped, into the built-in emulated "
        "controller, no hardware",
    };
    std::vector<std::string> lines;
    for (const std::string& line : platform.files["a.log"]) {
        lines.push_back(line.substr(kPrefix));
    }
    EXPECT_EQ(lines, expected);
}

// A file whose writes fail from the second line on (a full disk) and keep half of each
// failed line, then recover: every line after a cut one starts on a line of its own, and
// the failure is reported once.
class FillingAppendFile : public AppendFile {
public:
    explicit FillingAppendFile(std::string& text) : m_text(text) {}
    bool AppendLine(const std::string& line, bool lineEndFirst) override {
        const std::string whole = (lineEndFirst ? "\n" : "") + line + "\n";
        ++writes;
        if (writes >= 2 && writes <= 3) {
            m_text += whole.substr(0, whole.size() / 2);
            return false;
        }
        m_text += whole;
        return true;
    }
    bool EndsInsideALine() override { return !m_text.empty() && m_text.back() != '\n'; }
    int writes = 0;

private:
    std::string& m_text;
};

TEST(FileRunJournal, LineAfterACutLineStartsOnANewLineAndTheFailureIsReportedOnce) {
    JournalPlatformFake platform;
    std::string text;
    FileRunJournal journal(platform, std::make_unique<FillingAppendFile>(text));
    int reports = 0;
    journal.OnWriteFailure([&reports] { ++reports; });
    for (int code = 0; code < 5; ++code) {
        journal.ProgramEnded(code);
    }
    EXPECT_EQ(reports, 1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    // Lines 2 and 3 are cut; 4 and 5 are whole and each on a line of its own.
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0].substr(kPrefix), "exit: 0");
    EXPECT_EQ(lines[3].substr(kPrefix), "exit: 3");
    EXPECT_EQ(lines[4].substr(kPrefix), "exit: 4");
    EXPECT_EQ(lines[1].find("exit: 1"), std::string::npos);  // cut before the entry

    // A later run that finds the file ending inside a line starts on a line of its own.
    text += "4242 2026-03-04 05:06";
    FileRunJournal later(platform, std::make_unique<FillingAppendFile>(text));
    later.ProgramEnded(9);
    EXPECT_EQ(text.substr(text.size() - 8), "exit: 9\n");
    const std::size_t cut = text.rfind("05:06\n4242 ");
    EXPECT_NE(cut, std::string::npos) << text;
}

TEST(FileRunJournal, AFileThatCannotBeOpenedGivesNoJournal) {
    JournalPlatformFake platform;
    platform.refused.insert("ro.log");
    EXPECT_EQ(FileRunJournal::Open(platform, "ro.log"), nullptr);
    EXPECT_EQ(platform.files.count("ro.log"), 0u);
}

TEST(JoinArguments, QuotesOnlyWhatASplitterWouldOtherwiseBreakOrLose) {
    struct Case {
        std::vector<const char*> args;
        const char* line;
    };
    const Case cases[] = {
        {{}, ""},
        {{"/NO_GUI", "/f", "list.txt"}, "/NO_GUI /f list.txt"},
        {{"/f", "C:\\My Files\\l.txt"}, "/f \"C:\\My Files\\l.txt\""},
        {{"/f", ""}, "/f \"\""},
        {{"a\tb", nullptr, "c"}, "\"a\tb\" c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinArguments(c.args), c.line);
    }
}

}  // namespace
