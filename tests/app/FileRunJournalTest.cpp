// The run log's text: the time stamp of every line, entries kept on one line, the outcome
// carrying the run's last message, and the command line as it was given.
#include "app/FileRunJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/JournalPlatformFake.h"

namespace {

TEST(FileRunJournal, EveryLineStartsWithTheLocalTimeToTheMillisecond) {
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
        EXPECT_EQ(platform.files["a.log"].back(), std::string(c.stamp) + " exit: 0");
    }
}

TEST(FileRunJournal, EntriesStayOnOneLineAndTheOutcomeCarriesTheLastMessage) {
    JournalPlatformFake platform;
    std::unique_ptr<FileRunJournal> journal = FileRunJournal::Open(platform, "a.log");
    journal->Channel("Connected to\r\nudp 127.0.0.1:5000");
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
        lines.push_back(line.substr(24));
    }
    EXPECT_EQ(lines, expected);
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
