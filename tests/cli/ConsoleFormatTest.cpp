// The console's text forms: JSON strings, the progress line and message lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/ConsoleOutput.h"
#include "cli/JsonObject.h"
#include "cli/ProgressLine.h"

namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndReplacesInvalidUtf8) {
    struct {
        // text is a std::string and not a C string, so the case built with an explicit length of 9
        // keeps its embedded NUL. A pointer constructor would stop at that NUL.
        std::string text;
        std::string json;
    } const cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\r\nnext\ttab", "\"line\\r\\nnext\\ttab\""},
        {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
        {"\x7f", "\"\\u007f\""},
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x90\xa6",
         "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x90\xa6\""},
        // A Latin-1 path, a cut sequence at the end, an overlong "/" and a surrogate.
        {"M\xfcller.blk", "\"M\\ufffdller.blk\""},
        {"end\xe2\x82", "\"end\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

TEST(JsonObject, WritesMembersInOrder) {
    JsonObject o;
    // Add returns the object, so calls chain. An unsigned 64-bit value past 32 bits (1 << 40) is
    // written in full. A double is written with three decimals, so 1.5 becomes 1.500.
    o.Add("event", "x").Add("n", 42).Add("big", static_cast<uint64_t>(1) << 40).Add("ok", false);
    // AddRaw's text goes in as it is, unquoted, so "[1,2]" stays an array.
    o.Add("rate", 1.5).AddRaw("list", "[1,2]");
    EXPECT_EQ(o.Text(),
              "{\"event\":\"x\",\"n\":42,\"big\":1099511627776,\"ok\":false,\"rate\":1.500,"
              "\"list\":[1,2]}");
}

// When the first ProgressState member is true, the line shows only the target and the seconds.
// Otherwise only the file name of the path is shown, and the percent is cut down rather than
// rounded. For example, 1 MiB of 121 MiB is 0.83% and shows as 0%. The 120 MiB left at 1 MiB/s
// take 120 s, shown as "2:00". 2557 bytes show as 2.5 KiB.
TEST(ProgressLine, ShowsFileTargetPercentBytesRateAndTimeLeft) {
    struct {
        ProgressState state;
        std::string line;
    } const cases[] = {
        {{true, "", "Flashcard", 0, 0, 3250}, "Erasing Flashcard  3.2 s"},
        // 10 KiB of 40 KiB in 2 s: 5 KiB/s, 30 KiB left take 6 s.
        {{false, "/srv/fw/vek-firmware.blk", "Firmware", 10240, 40960, 2000},
         "vek-firmware.blk  Firmware  25%  10.0 KiB of 40.0 KiB  5.0 KiB/s  0:06 left"},
        {{false, "a.blk", "Boot", 0, 2557, 0},
         "a.blk  Boot  0%  0 B of 2.5 KiB  0 B/s  --:-- left"},
        {{false, "a.blk", "Boot", 2557, 2557, 500},
         "a.blk  Boot  100%  2.5 KiB of 2.5 KiB  5.0 KiB/s  0:00 left"},
        // Without a plan the total is unknown: no percent and no time left.
        {{false, "a.blk", "FW-Flashcard", 3 << 20, 0, 1000},
         "a.blk  FW-Flashcard  3.0 MiB  3.0 MiB/s  --:-- left"},
        {{false, "big.blk", "Firmware", 1 << 20, 121 << 20, 1000},
         "big.blk  Firmware  0%  1.0 MiB of 121.0 MiB  1.0 MiB/s  2:00 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatProgressLine(c.state), c.line);
    }
}

TEST(ConsoleOutput, MessageBoxTextBecomesOneLineWithTheExitCode) {
    // Line breaks become single spaces, and blank lines and a trailing "\r\n" add no extra space.
    EXPECT_EQ(OneLine("Cannot connect to VEK\nCheck settings\nError: no answer"),
              "Cannot connect to VEK Check settings Error: no answer");
    EXPECT_EQ(OneLine("File x not found\n\nFirmware update aborted\r\n"),
              "File x not found Firmware update aborted");
    // "%s" passes through as plain text and is not taken as a format.
    EXPECT_EQ(OneLine("%s\n is not valid"), "%s is not valid");
}

TEST(ConsoleOutput, TerminalLineIsRedrawnInPlaceAndMakesWayForMessages) {
    std::ostringstream events;
    std::ostringstream terminal;
    uint64_t now = 0;
    // The clock lambda returns now, so the test sets the time that each later call sees.
    ConsoleOutput output(events, terminal, ConsoleSettings{false, true}, [&] { return now; });
    ProgressState state{false, "dir/a.blk", "Firmware", 0, 2048, 0};
    output.BeginProgress(state);
    now = 50;  // too soon to redraw
    state.bytes = 512;
    output.Progress(state);
    // At 1000 ms with 1024 bytes sent, the rate is 1.0 KiB/s, and the remaining 1024 bytes take 1
    // s, shown as "0:01".
    now = 1000;
    state.bytes = 1024;
    output.Progress(state);
    output.Message("Download failure\nError: x", 32);
    // Each redraw starts with \r and ends with ESC[K, which clears whatever a longer earlier line
    // left behind. A message first blanks the line with "\r\x1b[K", then prints on a line of its
    // own.
    EXPECT_EQ(terminal.str(),
              "\ra.blk  Firmware  0%  0 B of 2.0 KiB  0 B/s  --:-- left\x1b[K"
              "\ra.blk  Firmware  50%  1.0 KiB of 2.0 KiB  1.0 KiB/s  0:01 left\x1b[K"
              "\r\x1b[K"
              "kestrel: Download failure Error: x (exit code 32)\n");
    EXPECT_EQ(events.str(), "");  // no JSON unless asked for
}

}  // namespace
