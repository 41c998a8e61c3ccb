/*
 * Checks the option parser of the emulator's configuration. ApplyEmulatorOption takes a name,
 * either a dashed option or an ini key matched without regard to case, together with a text value.
 * It either sets fields of an EmulatorConfig and returns true, or returns false with an error that
 * names the option. A refused value must leave the config equal to a default one.
 * EmulatorOptionValues turns a config back into name and value pairs, and applying those pairs
 * must rebuild the same config, so the two functions have to agree on every field.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/EmulatorConfig.h"

namespace {

// One parser input and whether it must be accepted. The table mixes dashed names and ini keys, so
// both spellings go through the same checks.
struct OptionCase {
    const char* name;
    const char* value;
    bool valid;
};

// Each row runs on its own default config, so rows are independent and their order does not
// matter. A row marked invalid also checks that nothing in the config changed.
const OptionCase kOptionCases[] = {
    {"status", "9", true},
    {"EmulatorStatus", "-1", true},  // ini key, any case
    {"status", "nine", false},
    {"stop-error", "30", true},
    {"stop-error", "256", false},
    {"start-answer", "2:1,3:44", true},
    {"start-answer", "2=1", false},
    {"start-answer", "200:1", false},
    {"refuse-rates", "115200,38400", true},
    {"refuse-rates", "ALL", true},
    {"refuse-rates", "115200,", false},
    {"erase-ms", "0x10", true},
    {"erase-ms", "-5", false},
    {"erase-never", "2", false},
    {"refuse-chunk", "12", true},
    {"dead-after", "1e3", false},
    {"delay-ms", "", false},
    {"station", "65536", false},
    {"transcript", "/tmp/t.txt", true},
    {"no-such-option", "1", false},
    // Values that would let a faulted run pass, or read as the program's own outcomes.
    {"refuse-chunk-error", "0", false},
    {"EmulatorRefuseChunkError", "1", false},
    {"refuse-chunk-error", "100", false},
    {"refuse-chunk-error", "0x70", false},  // 112
    {"refuse-chunk-error", "2", true},
    {"refuse-chunk-error", "99", true},
    {"refuse-chunk-error", "113", false},  // the run log's own code
    {"refuse-chunk-error", "114", true},
    {"EmulatorEraseResult", "0", false},
    {"erase-result", "28", true},
    {"start-answer", "0:103", false},
    {"start-answer", "2:1,3:112", false},
    {"start-answer", "3:113", false},
    {"start-answer", "0:0,2:99,3:114", true},
    {"poll-ms", "0", false},
    {"poll-ms", "1", true},
    // The digest and the faults that only a digest shows.
    {"no-digest", "1", true},
    {"EmulatorNoDigest", "yes", false},
    {"no-digest", "2", false},
    {"flip-bit", "2:0x12345", true},
    {"EmulatorFlipBit", "0:4294967295", true},
    {"flip-bit", "0:4294967296", false},
    {"flip-bit", "128:0", false},
    {"flip-bit", "0x12345", false},
    {"flip-bit", "2:", false},
    {"lose-chunk", "3", true},
    {"EmulatorLoseChunk", "-1", false},
    {"shift-chunk", "0x10", true},
    {"EmulatorShiftChunk", "x", false},
};

TEST(EmulatorConfig, OptionValuesAreCheckedAndBadOnesChangeNothing) {
    for (const OptionCase& c : kOptionCases) {
        // A new config for each row, so an earlier accepted value cannot hide a change made by a
        // later refusal.
        vekemu::EmulatorConfig config;
        std::string error;
        EXPECT_EQ(vekemu::ApplyEmulatorOption(config, c.name, c.value, error), c.valid)
            << c.name << "=" << c.value;
        if (!c.valid) {
            EXPECT_EQ(config, vekemu::EmulatorConfig()) << c.name;
            // The error is searched for the name exactly as given, so a refusal under an ini key
            // must quote that key, not the dashed form.
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
}

TEST(EmulatorConfig, OptionsSetTheirFields) {
    vekemu::EmulatorConfig config;
    std::string error;
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "start-answer", "2:1,3:44", error));
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "refuse-rates", "115200", error));
    // An all-capitals ini key is accepted, so key lookup ignores case.
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "EMULATORERASEMS", "1500", error));
    EXPECT_EQ(config.startAnswer, (std::map<int, int>{{2, 1}, {3, 44}}));
    EXPECT_EQ(config.refusedRates, (std::set<int32_t>{115200}));
    EXPECT_EQ(config.eraseMs, 1500u);
}

TEST(EmulatorConfig, FaultOptionsSetTheirFields) {
    vekemu::EmulatorConfig config;
    std::string error;
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "EmulatorFlipBit", "2:0x12345", error));
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "lose-chunk", "3", error));
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "shift-chunk", "4", error));
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "no-digest", "1", error));
    EXPECT_EQ(config.flipKind, 2);
    EXPECT_EQ(config.flipAddress, 0x12345u);
    EXPECT_EQ(config.loseChunk, 3u);
    EXPECT_EQ(config.shiftChunk, 4u);
    EXPECT_TRUE(config.noDigest);
    // An empty value takes the flip away again.
    ASSERT_TRUE(vekemu::ApplyEmulatorOption(config, "flip-bit", "", error));
    EXPECT_EQ(config.flipKind, -1);
}

TEST(EmulatorConfig, ValuesReadBackToTheSameConfig) {
    vekemu::EmulatorConfig config;
    // Every field gets a value off its default, so each one has to travel through the option pairs
    // to match at the end.
    config.status = 1;
    config.stopError = 30;
    config.startAnswer = {{1, 1}, {3, 50}};
    config.refusedRates = {115200, 38400};
    config.eraseMs = 2000;
    config.eraseResult = 28;
    config.eraseNever = true;
    config.pollMs = 5;
    config.refuseChunk = 4;
    config.refuseChunkError = 60;
    config.endError = 61;
    config.deadAfter = 9;
    config.delayMs = 20;
    config.station = 12;
    config.noDigest = true;
    config.flipKind = 3;
    config.flipAddress = 0xFFFFFFF0u;
    config.loseChunk = 7;
    config.shiftChunk = 8;
    config.transcriptPath = "C:\\logs\\t.txt";
    config.imageDir = "C:\\logs";
    vekemu::EmulatorConfig back;
    // Pairs are applied one by one to a default config; the first refused pair stops the test and
    // prints the parser's error.
    for (const auto& [key, value] : vekemu::EmulatorOptionValues(config)) {
        std::string error;
        ASSERT_TRUE(vekemu::ApplyEmulatorOption(back, key, value, error)) << error;
    }
    EXPECT_EQ(back, config);
    // A default config yields no pairs at all, so only fields that differ from the default are
    // written out.
    EXPECT_TRUE(vekemu::EmulatorOptionValues(vekemu::EmulatorConfig()).empty());
}

// One erase-ms value and the number it must give. eraseMs is only compared when valid is true.
struct NumberCase {
    std::string value;
    uint32_t eraseMs;  // when valid
    bool valid;
};

// The same number rule as the ini file: decimal or 0x hexadecimal, the whole value; blanks
// around an option's value are dropped.
const NumberCase kNumberCases[] = {
    {"020", 20, true},
    {" 0x10 ", 16, true},
    {"4294967295", 4294967295u, true},
    {std::string("2\0"
                 "0",
                 3),
     0, false},
    {"4294967296", 0, false},
    {"0x", 0, false},
    {"12ms", 0, false},
};

// "020" reads as twenty, so a leading zero does not switch to octal. The entry built as "2\0" "0"
// with length 3 holds a NUL between two digits, which the whole-value rule must refuse instead of
// stopping at the NUL. 4294967296 is one more than the largest uint32_t.
TEST(EmulatorConfig, NumbersAreWholeDecimalOrHexadecimalValues) {
    for (const NumberCase& c : kNumberCases) {
        vekemu::EmulatorConfig config;
        std::string error;
        EXPECT_EQ(vekemu::ApplyEmulatorOption(config, "erase-ms", c.value, error), c.valid)
            << c.value;
        // A refused number leaves eraseMs at the default config's value.
        EXPECT_EQ(config.eraseMs, c.valid ? c.eraseMs : vekemu::EmulatorConfig().eraseMs)
            << c.value;
    }
}

}  // namespace
