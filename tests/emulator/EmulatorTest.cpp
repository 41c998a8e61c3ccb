/*
 * Exercises VekEmulator through a Controller that issues the commands of a download: start by
 * kind, poll until the erase finishes, set the rate, send data chunks, then end or abort. The
 * emulator keeps each kind's bytes in its own image and logs information records apart from the
 * flash. It answers a digest with the CRC-32 of a flash range, reading unwritten bytes as 0xFF.
 * Configured faults change answers, timing or the stored bytes. A fake clock records sleeps and
 * ticks, so timing is checked without waiting, and transcript and image files are written into a
 * ScratchDir and compared line by line.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vekcommon/Crc32.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/VekLibrary.h"
#include "tests/emulator/EmulatorTestSupport.h"
#include "vekcommon/ErrorCodes.h"

namespace {

namespace err = vekcom_error;

// Drives an emulator through the calls of a download, with the payloads the download steps
// send.
struct Controller {
    // clock is declared before emu, so it is constructed first and emu receives a reference to an
    // already built clock. Swapping the two members would hand emu an unconstructed clock.
    explicit Controller(const vekemu::EmulatorConfig& config = {}) : emu(config, clock) {}

    // The single payload byte is the kind; its 0x80 flag is stripped by the emulator, as the
    // start-answer fault test shows.
    int Start(uint8_t kindAndFlag) { return emu.Command(16, &kindAndFlag, 1).result; }
    int StartPlain() { return emu.Command(0, nullptr, 0).result; }
    int Poll(uint8_t kind) { return emu.Command(4, &kind, 1).result; }
    // Sends the rate big-endian. 115200 is 0x0001C200, giving the bytes 00 01 C2 00 that the
    // transcript test expects as data=0001c200.
    int Rate(uint32_t rate) {
        const uint8_t p[4] = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                              static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
        return emu.Command(3, p, 4).result;
    }
    int End(uint8_t kind) { return emu.Command(2, &kind, 1).result; }
    int EndExtended(uint8_t kindAndFlag, uint8_t variant) {
        const uint8_t p[2] = {kindAndFlag, variant};
        return emu.Command(18, p, 2).result;
    }
    int Abort() { return emu.Command(255, nullptr, 0).result; }
    // The size is narrowed to int because Data takes a signed count. The refusal cases call
    // emu.Data directly to pass -1.
    int Data(uint32_t address, const std::vector<uint8_t>& bytes) {
        return emu.Data(address, bytes.data(), static_cast<int>(bytes.size())).result;
    }
    // Started and erased, ready for data.
    void Ready(uint8_t kind) {
        // ASSERT inside a void helper returns only from Ready, not from the calling test.
        ASSERT_EQ(Start(kind), 0);
        // With a default config the first poll already reports the erase finished. The poll is
        // given the kind without the 0x80 flag.
        ASSERT_EQ(Poll(kind & 0x7F), 1);
    }

    ClockSourceFake clock;
    vekemu::VekEmulator emu;
};

// n bytes counting up from first and wrapping at 256, so a misplaced or missing byte changes any
// comparison.
std::vector<uint8_t> Bytes(std::size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(first + i);
    }
    return v;
}

TEST(Emulator, DownloadWritesEachKindIntoItsOwnImage) {
    Controller c;
    EXPECT_EQ(c.emu.ReadStatus(0).status, 3);
    EXPECT_EQ(c.emu.Stop(8).result, 0);

    c.Ready(0x82);  // Flashcard with the multiflashcard flag
    EXPECT_EQ(c.Rate(115200), 0);
    EXPECT_EQ(c.emu.LineSpeed(), 115200);
    // 672 is the longest chunk accepted (673 is refused). The second chunk continues right after
    // it at 0x12A0, and the image joins both into one run.
    EXPECT_EQ(c.Data(0x1000, Bytes(672, 0)), 0);
    EXPECT_EQ(c.Data(0x1000 + 672, Bytes(156, 7)), 0);
    // An information record is logged beside the flash, not written into it.
    EXPECT_EQ(c.Data(0x00888888, {'V', 'O', 'R', 'N'}), 0);
    EXPECT_EQ(c.EndExtended(0x82, 1), 0);

    c.Ready(1);
    EXPECT_EQ(c.Data(0x1000, Bytes(4, 200)), 0);
    EXPECT_EQ(c.End(1), 0);

    // Image 2 holds kind 0x82 with its flag removed.
    const auto flashcard = c.emu.Image(2).Runs();
    ASSERT_EQ(flashcard.size(), 1u);
    EXPECT_EQ(flashcard[0].first, 0x1000u);
    std::vector<uint8_t> expected = Bytes(672, 0);
    const std::vector<uint8_t> tail = Bytes(156, 7);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(flashcard[0].second, expected);
    ASSERT_EQ(c.emu.Information(2).size(), 1u);
    EXPECT_EQ(c.emu.Information(2)[0].address, 0x00888888u);
    const auto boot = c.emu.Image(1).Runs();
    ASSERT_EQ(boot.size(), 1u);
    EXPECT_EQ(boot[0].second, Bytes(4, 200));
    // Kind 0 received nothing, which shows each kind has its own image.
    EXPECT_EQ(c.emu.Image(0).WrittenBytes(), 0u);
}

// Every segment of a group starts with its own information record at the same marker
// address; a controller takes them as descriptions of the segments, so differing ones must
// not collide like flash bytes.
TEST(Emulator, InformationRecordsOfOneGroupAreLoggedApartFromTheFlash) {
    Controller c;
    c.Ready(0);
    const std::vector<uint8_t> longInfo = Bytes(700, 1);  // sent as 672 + 28
    EXPECT_EQ(c.Data(0x00888888, std::vector<uint8_t>(longInfo.begin(), longInfo.begin() + 672)),
              0);
    EXPECT_EQ(
        c.Data(0x00888888 + 672, std::vector<uint8_t>(longInfo.begin() + 672, longInfo.end())), 0);
    EXPECT_EQ(c.Data(0x100, {1, 2, 3}), 0);
    EXPECT_EQ(c.Data(0x4E524F56, {9, 9}), 0);  // "VORN", other content at another marker
    EXPECT_EQ(c.Data(0x00888888, {7}), 0);     // a second segment's record, other content
    // Flash bytes right after an information record's end are flash again once data came.
    EXPECT_EQ(c.Data(0x103, {4}), 0);
    EXPECT_EQ(c.End(0), 0);

    const auto& info = c.emu.Information(0);
    // Three records are expected. The 672-byte and 28-byte pieces join into one because the second
    // continues the first's address; the two later marker writes each start a new record.
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].address, 0x00888888u);
    EXPECT_EQ(info[0].bytes, longInfo);
    EXPECT_EQ(info[1].bytes, (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(info[2].bytes, (std::vector<uint8_t>{7}));
    ASSERT_EQ(c.emu.Image(0).Runs().size(), 1u);
    // 0x100 to 0x102 and the later 0x103 join into one run of four bytes.
    EXPECT_EQ(c.emu.Image(0).Runs()[0].second, (std::vector<uint8_t>{1, 2, 3, 4}));

    // The next erase of the kind forgets them.
    c.Ready(0);
    EXPECT_TRUE(c.emu.Information(0).empty());
}

TEST(Emulator, PlainStartDownloadsIntoKindZeroAndAcceptsAnyPolledKind) {
    Controller c;
    EXPECT_EQ(c.StartPlain(), 0);
    EXPECT_EQ(c.Poll(1), 1);  // the steps poll with the segment's kind
    EXPECT_EQ(c.Data(0x20, {1, 2, 3}), 0);
    EXPECT_EQ(c.End(1), 0);
    EXPECT_EQ(c.emu.Image(0).WrittenBytes(), 3u);
    EXPECT_EQ(c.emu.Image(1).WrittenBytes(), 0u);
}

TEST(Emulator, RewritingTheSameValueIsAcceptedAndAnEraseAllowsNewValues) {
    Controller c;
    c.Ready(0);
    EXPECT_EQ(c.Data(0x100, {1, 2, 3, 4}), 0);
    // The overlap at 0x102 and 0x103 repeats 3 and 4, so it is accepted and the run grows to five
    // bytes.
    EXPECT_EQ(c.Data(0x102, {3, 4, 5}), 0);  // overlaps with equal bytes
    // 0x101 already holds 2, so a different value there is a conflict until the next erase.
    EXPECT_EQ(c.Data(0x101, {9}), err::kFlashConflict);
    // The refused chunk left nothing behind.
    EXPECT_EQ(c.emu.Image(0).Runs()[0].second, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.End(0), 0);
    // Ready starts and erases again, which empties the kind's image.
    c.Ready(0);
    EXPECT_EQ(c.emu.Image(0).WrittenBytes(), 0u);
    EXPECT_EQ(c.Data(0x101, {9}), 0);
}

// Calls a controller refuses, each after a short preparation.
struct Refusal {
    const char* name;
    // Runs first on a fresh controller to reach the state the call needs; its own results are
    // ignored.
    std::function<void(Controller&)> prepare;
    std::function<int(Controller&)> call;
    // The result code the call must return.
    int expected;
};

// A function-local static, so INSTANTIATE_TEST_SUITE_P can size its range and name its cases from
// the same table that each test indexes.
const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> cases = {
        {"DataBeforeStart", [](Controller&) {}, [](Controller& c) { return c.Data(0, {1}); },
         err::kNotReadyForData},
        {"DataBeforeEraseFinished", [](Controller& c) { c.Start(0); },
         [](Controller& c) { return c.Data(0, {1}); }, err::kNotReadyForData},
        {"DataAfterEnd", [](Controller& c) { c.Ready(0), c.End(0); },
         [](Controller& c) { return c.Data(0, {1}); }, err::kNotReadyForData},
        {"DataAfterAbort", [](Controller& c) { c.Ready(0), c.Abort(); },
         [](Controller& c) { return c.Data(0, {1}); }, err::kNotReadyForData},
        {"ChunkOver672", [](Controller& c) { c.Ready(0); },
         [](Controller& c) { return c.Data(0, Bytes(673, 0)); }, err::kChunkTooLong},
        {"EmptyChunk", [](Controller& c) { c.Ready(0); },
         [](Controller& c) { return c.Data(0, {}); }, err::kChunkTooLong},
        {"NegativeCount", [](Controller& c) { c.Ready(0); },
         [](Controller& c) {
             const uint8_t b = 0;
             return c.emu.Data(0, &b, -1).result;
         },
         err::kChunkTooLong},
        {"ChunkPastAddressSpace", [](Controller& c) { c.Ready(0); },
         [](Controller& c) {
             // Two bytes from 0xFFFFFFFF would need address 0x100000000, which does not fit in 32
             // bits.
             return c.Data(0xFFFFFFFF, {1, 2});
         },
         err::kAddressWrap},
        {"UnknownCommand", [](Controller&) {},
         [](Controller& c) { return c.emu.Command(7, nullptr, 0).result; }, err::kUnknownCommand},
        {"StartWithoutKind", [](Controller&) {},
         [](Controller& c) { return c.emu.Command(16, nullptr, 0).result; }, err::kBadPayload},
        {"RateOfThreeBytes", [](Controller&) {},
         [](Controller& c) {
             // The rate payload must be exactly four bytes, so three bytes are refused.
             const uint8_t p[3] = {1, 0xC2, 0};
             return c.emu.Command(3, p, 3).result;
         },
         err::kBadPayload},
        {"PollWithoutStart", [](Controller&) {}, [](Controller& c) { return c.Poll(0); },
         err::kNoDownload},
        {"PollOfOtherKind", [](Controller& c) { c.Start(2); },
         [](Controller& c) { return c.Poll(1); }, err::kBadPayload},
        {"EndWithoutStart", [](Controller&) {}, [](Controller& c) { return c.End(0); },
         err::kNoDownload},
        {"EndOfOtherKind", [](Controller& c) { c.Ready(2); },
         [](Controller& c) { return c.EndExtended(3, 0); }, err::kBadPayload},
        {"EndWhileErasing", [](Controller& c) { c.Start(0); },
         [](Controller& c) { return c.End(0); }, err::kNotReadyForData},
        {"AbortWithPayload", [](Controller&) {},
         [](Controller& c) {
             // Abort takes no payload, so a single byte is refused.
             const uint8_t p = 0;
             return c.emu.Command(255, &p, 1).result;
         },
         err::kBadPayload},
    };
    return cases;
}

class EmulatorRefuses : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EmulatorRefuses, WithItsCode) {
    // GetParam is an index into Refusals, and each case gets its own fresh Controller.
    const Refusal& r = Refusals()[GetParam()];
    Controller c;
    r.prepare(c);
    EXPECT_EQ(r.call(c), r.expected);
}

// Case names come from the table, so they must be unique and use only characters googletest allows
// in test names.
INSTANTIATE_TEST_SUITE_P(Calls, EmulatorRefuses,
                         ::testing::Range<std::size_t>(0, Refusals().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Refusals()[info.param].name);
                         });

TEST(EmulatorFaults, StatusStaysRunningUntilAnAcceptedStop) {
    vekemu::EmulatorConfig config;
    config.status = 1;
    config.stopError = 30;
    Controller refused(config);
    // status stays at the configured 1 while stop is refused with stopError 30. Only an accepted
    // stop moves it to 3, the value a default run reports.
    EXPECT_EQ(refused.emu.ReadStatus(0).status, 1);
    EXPECT_EQ(refused.emu.Stop(8).result, 30);
    EXPECT_EQ(refused.emu.ReadStatus(0).status, 1);

    config.stopError = 0;
    Controller stopped(config);
    EXPECT_EQ(stopped.emu.Stop(8).result, 0);
    EXPECT_EQ(stopped.emu.ReadStatus(0).status, 3);
}

TEST(EmulatorFaults, StartAnswersPerKindAndAnAnswerOneStartsNothing) {
    vekemu::EmulatorConfig config;
    config.startAnswer = {{2, 1}, {3, 77}};
    Controller c(config);
    EXPECT_EQ(c.Start(0x82), 1);  // the flag is removed before the lookup
    // An answer of 1 started nothing, so polling kind 2 finds no download.
    EXPECT_EQ(c.Poll(2), err::kNoDownload);
    EXPECT_EQ(c.Start(3), 77);
    // Kind 1 has no entry in startAnswer, so it starts normally.
    EXPECT_EQ(c.Start(1), 0);
}

TEST(EmulatorFaults, RefusedRatesLeaveTheLineSpeed) {
    vekemu::EmulatorConfig config;
    config.refusedRates = {115200};
    Controller some(config);
    // The refused rate leaves the line speed unchanged; the accepted 38400 then replaces it.
    EXPECT_EQ(some.Rate(115200), err::kRateRefused);
    EXPECT_EQ(some.Rate(38400), 0);
    EXPECT_EQ(some.emu.LineSpeed(), 38400);

    vekemu::EmulatorConfig all;
    all.refuseAllRates = true;
    Controller none(all);
    EXPECT_EQ(none.Rate(38400), err::kRateRefused);
    // 9600 is the line speed before any rate is accepted.
    EXPECT_EQ(none.emu.LineSpeed(), 9600);
}

TEST(EmulatorFaults, EraseTakesItsTimeWithPacedPolls) {
    vekemu::EmulatorConfig config;
    config.eraseMs = 100;
    config.pollMs = 30;
    Controller c(config);
    ASSERT_EQ(c.Start(0), 0);
    std::vector<int> answers;
    for (int i = 0; i < 6; ++i) {
        answers.push_back(c.Poll(0));
    }
    // 0 at t=0, 30, 60, 90; then 120 >= 100 finishes; later polls stay finished.
    EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 1, 1}));
    // Each unfinished poll sleeps pollMs on the fake clock. The poll that finishes and the one
    // after it sleep nothing, so six polls give four sleeps.
    EXPECT_EQ(c.clock.sleeps, (std::vector<uint32_t>{30, 30, 30, 30}));
}

TEST(EmulatorFaults, EraseErrorsEndTheDownload) {
    for (const int code : {err::kEraseAbandoned, err::kEraseFailed}) {
        vekemu::EmulatorConfig config;
        config.eraseResult = code;
        Controller c(config);
        ASSERT_EQ(c.Start(0), 0);
        // The erase error comes back from the first poll and closes the download. Data is then not
        // ready, and a second poll finds no download.
        EXPECT_EQ(c.Poll(0), code);
        EXPECT_EQ(c.Data(0, {1}), err::kNotReadyForData) << code;
        EXPECT_EQ(c.Poll(0), err::kNoDownload) << code;
    }
}

TEST(EmulatorFaults, EraseThatNeverEnds) {
    vekemu::EmulatorConfig config;
    config.eraseNever = true;
    config.pollMs = 1000;
    Controller c(config);
    ASSERT_EQ(c.Start(0), 0);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(c.Poll(0), 0);
    }
    // Fifty polls of 1000 ms each advance the fake clock by at least 50000 ticks without ever
    // finishing the erase.
    EXPECT_GE(c.clock.ticks, 50000u);
}

TEST(EmulatorFaults, RefusesTheNthChunkOnly) {
    vekemu::EmulatorConfig config;
    config.refuseChunk = 3;
    config.refuseChunkError = 55;
    Controller c(config);
    c.Ready(0);
    EXPECT_EQ(c.Data(0, {1}), 0);
    EXPECT_EQ(c.Data(1, {2}), 0);
    // Only the third data call is refused, with the configured code. The fourth is accepted, so
    // three bytes end up written.
    EXPECT_EQ(c.Data(2, {3}), 55);
    EXPECT_EQ(c.Data(3, {4}), 0);
    EXPECT_EQ(c.emu.Image(0).WrittenBytes(), 3u);
}

TEST(EmulatorFaults, EndRefusedKeepsTheDownloadOpen) {
    vekemu::EmulatorConfig config;
    config.endError = 66;
    Controller c(config);
    c.Ready(0);
    // With endError set, both end commands are refused and the download stays open for more data.
    EXPECT_EQ(c.EndExtended(0, 0), 66);
    EXPECT_EQ(c.End(0), 66);
    EXPECT_EQ(c.Data(0, {1}), 0);
}

TEST(EmulatorFaults, DeadLineSwallowsAndSkipsEveryCallAfterN) {
    vekemu::EmulatorConfig config;
    config.deadAfter = 3;
    Controller c(config);
    EXPECT_TRUE(c.emu.Connect(17).answered);
    EXPECT_TRUE(c.emu.Command(16, std::vector<uint8_t>{0}.data(), 1).answered);
    EXPECT_TRUE(c.emu.Command(4, std::vector<uint8_t>{0}.data(), 1).answered);
    const uint8_t data[2] = {1, 2};
    // Connect counts as a call, so this fourth call is past deadAfter 3. It goes unanswered and
    // its bytes are not written.
    EXPECT_FALSE(c.emu.Data(0, data, 2).answered);
    EXPECT_FALSE(c.emu.ReadStatus(0).answered);
    EXPECT_EQ(c.emu.Image(0).WrittenBytes(), 0u);
}

TEST(EmulatorFaults, DelayPerCall) {
    vekemu::EmulatorConfig config;
    config.delayMs = 250;
    Controller c(config);
    c.emu.Connect(17);
    c.emu.ReadStatus(0);
    // Each call sleeps delayMs once on the fake clock.
    EXPECT_EQ(c.clock.sleeps, (std::vector<uint32_t>{250, 250}));
}

TEST(EmulatorRecords, TranscriptHasOneLinePerCall) {
    ScratchDir dir;
    vekemu::EmulatorConfig config;
    config.transcriptPath = dir.Path("t.txt");
    // With deadAfter 10, the eleventh call, the abort, goes unanswered and is logged with none as
    // its result.
    config.deadAfter = 10;
    {
        Controller c(config);
        c.emu.Connect(17);
        c.emu.ReadStatus(0);
        c.emu.Stop(8);
        // Ready adds two transcript lines: the start with 0x81 and the poll with kind 1.
        c.Ready(0x81);
        c.Rate(115200);
        // The digits 1 to 9 have the CRC-32 check value 0xCBF43926, which the data line for call 7
        // must show.
        const std::vector<uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        c.Data(0x00012345, digits);
        // 700 bytes is over the 672-byte limit, so call 8 is logged with a refusal code.
        c.Data(0, Bytes(700, 0));
        c.EndExtended(0x81, 0);
        c.emu.Close(0);
        c.Abort();  // call 11: past the dead line
    }
    const std::vector<std::string> expected = {
        "1 CONNECT mode=17 -> 0 station=1",
        "2 STATUS mode=0 -> 0 status=3",
        "3 STOP mode=8 -> 0",
        "4 CMD 16 len=1 data=81 -> 0",
        "5 CMD 4 len=1 data=01 -> 1",
        "6 CMD 3 len=4 data=0001c200 -> 0",
        "7 DATA addr=0x00012345 len=9 crc=0xcbf43926 -> 0",
        "8 DATA addr=0x00000000 len=700 crc=0x00000000 -> 24",
        "9 CMD 18 len=2 data=8100 -> 0",
        "10 CLOSE mode=0 -> 0",
        "11 CMD 255 len=0 data=- -> none",
    };
    EXPECT_EQ(Lines(ReadFile(config.transcriptPath)), expected);
}

TEST(EmulatorRecords, ImageFilesHoldAddressOrderedRunsPerKind) {
    ScratchDir dir;
    vekemu::EmulatorConfig config;
    config.imageDir = dir.Path();
    Controller c(config);
    c.Ready(0x83);
    // Written out of order, touching across a page boundary, with a gap.
    c.Data(0x2000, {0xAA, 0xBB});
    c.Data(0x0FFE, {1, 2});
    c.Data(0x1000, {3});
    c.Data(0x00888888, {0x01, 0x02});
    EXPECT_EQ(c.EndExtended(0x83, 0), 0);
    // 0x0FFE to 0x0FFF and 0x1000 touch, so they join into one run of three bytes, while 0x2000
    // stays a separate run. Each line holds an eight-digit hex address, the byte count and the
    // bytes in hex.
    EXPECT_EQ(ReadFile(dir.Path("flash-3.txt")),
              "00000ffe 3 010203\n"
              "00002000 2 aabb\n");
    EXPECT_EQ(ReadFile(dir.Path("info-3.txt")), "00888888 2 0102\n");
    // Kinds that received nothing get no image file.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("flash-0.txt")));

    // An abort writes what arrived so far; a new start empties the kind's image.
    c.Ready(3);
    c.Data(0x10, {0x5A});
    EXPECT_EQ(c.Abort(), 0);
    // The new start emptied kind 3, so the file holds only the run written before the abort.
    EXPECT_EQ(ReadFile(dir.Path("flash-3.txt")), "00000010 1 5a\n");
}

TEST(EmulatorRecords, UnwritableImageMakesTheEndFail) {
    vekemu::EmulatorConfig config;
    config.imageDir = "/nonexistent-folder/for/images";
    // This folder is not expected to exist, so writing the image at the end fails.
    Controller c(config);
    c.Ready(0);
    c.Data(0, {1});
    EXPECT_EQ(c.End(0), err::kRecordWriteFailed);
    EXPECT_TRUE(c.emu.RecordsFailed());
}

TEST(Crc32, MatchesTheCommonCheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Of(digits, sizeof digits), 0xCBF43926u);
    // An empty input gives 0.
    EXPECT_EQ(Crc32Of(nullptr, 0), 0u);
    // Continued piece by piece, it is the CRC of the whole.
    for (std::size_t cut = 0; cut <= sizeof digits; ++cut) {
        // The CRC of the first cut bytes is passed as the starting value for the rest.
        EXPECT_EQ(Crc32Of(digits + cut, sizeof digits - cut, Crc32Of(digits, cut)), 0xCBF43926u)
            << cut;
    }
}

// The flash of `kind` as the test expects it over [address, address + length): 0xFF where
// nothing was written.
struct ExpectedFlash {
    uint32_t address;
    std::vector<uint8_t> bytes;
    // Every byte starts as 0xFF, the value unwritten flash reads as in a digest.
    ExpectedFlash(uint32_t a, std::size_t length) : address(a), bytes(length, 0xFF) {}
    void Put(uint32_t at, const std::vector<uint8_t>& data) {
        // at must lie within the buffer, with data.size() bytes of room after it; the offset is at
        // minus address.
        std::copy(data.begin(), data.end(), bytes.begin() + (at - address));
    }
    uint32_t Crc() const { return Crc32Of(bytes.data(), bytes.size()); }
};

// Fails the test if the digest goes unanswered or is refused, and returns its CRC.
uint32_t DigestOf(vekemu::VekEmulator& emu, int kind, uint32_t address, uint32_t length) {
    const vekemu::VekEmulator::Reply r = emu.Digest(kind, address, length);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.result, 0);
    return r.crc;
}

TEST(EmulatorDigest, ReadsTheFlashBackWithErasedBytesAsFF) {
    Controller c;
    c.Ready(0x82);
    // Two runs across page boundaries with a gap between them, and an information record,
    // which is not flash.
    const std::vector<uint8_t> a = Bytes(672, 3);
    const std::vector<uint8_t> b = Bytes(5000, 90);
    ASSERT_EQ(c.Data(0x0FFE, a), 0);
    // b goes out in chunks of at most 672 bytes; the last one is 296 bytes, since 5000 minus 7
    // times 672 is 296.
    for (std::size_t at = 0; at < b.size(); at += 672) {
        const std::size_t n = std::min<std::size_t>(672, b.size() - at);
        ASSERT_EQ(c.Data(0x2001 + static_cast<uint32_t>(at),
                         std::vector<uint8_t>(b.begin() + at, b.begin() + at + n)),
                  0);
    }
    ASSERT_EQ(c.Data(0x00888888, {'V', 'O', 'R', 'N'}), 0);
    // The range starts at 0x0F00, below the first run at 0x0FFE, and ends at 0x3F00 + 5000, past
    // b's end at 0x3389. Erased bytes on both sides therefore enter the CRC.
    ExpectedFlash expected(0x0F00, 0x3000 + 5000);
    expected.Put(0x0FFE, a);
    expected.Put(0x2001, b);
    // Asked during the download and after its end, with or without the kind's flag.
    EXPECT_EQ(DigestOf(c.emu, 2, expected.address, 0x3000 + 5000), expected.Crc());
    ASSERT_EQ(c.End(2), 0);
    // Kind 0x82 reads the same flash as plain kind 2.
    EXPECT_EQ(DigestOf(c.emu, 0x82, expected.address, 0x3000 + 5000), expected.Crc());
    EXPECT_EQ(DigestOf(c.emu, 2, 0x0FFE, 672), Crc32Of(a.data(), a.size()));
    EXPECT_EQ(DigestOf(c.emu, 2, 0x2001, 5000), Crc32Of(b.data(), b.size()));
    // Another kind's flash holds none of it; the information record reads as erased.
    const std::vector<uint8_t> erased(672, 0xFF);
    EXPECT_EQ(DigestOf(c.emu, 1, 0x0FFE, 672), Crc32Of(erased.data(), erased.size()));
    const std::vector<uint8_t> erased4(4, 0xFF);
    EXPECT_EQ(DigestOf(c.emu, 2, 0x00888888, 4), Crc32Of(erased4.data(), erased4.size()));
    // The digest changed nothing.
    EXPECT_EQ(c.emu.Image(2).WrittenBytes(), 672u + 5000u);
}

TEST(EmulatorDigest, RefusalsCarryTheirCodeAndNoCrc) {
    struct Case {
        const char* what;
        bool noDigest;
        int kind;
        uint32_t address;
        uint32_t length;
        int result;
    };
    // Each refusal is still answered, with its code and a CRC of 0.
    const Case cases[] = {
        {"no bytes", false, 0, 0x1000, 0, err::kBadPayload},
        {"over the longest range", false, 0, 0, kMaxDigestBytes + 1, err::kBadPayload},
        {"kind past a byte", false, 256, 0, 1, err::kBadPayload},
        {"past the address space", false, 0, 0xFFFFFFF0u, 17, err::kAddressWrap},
        {"a controller without the digest", true, 0, 0x1000, 1, err::kUnknownCommand},
    };
    for (const Case& k : cases) {
        vekemu::EmulatorConfig config;
        config.noDigest = k.noDigest;
        Controller c(config);
        // CanDigest follows noDigest, and with noDigest set the Digest call is answered with the
        // unknown-command code.
        EXPECT_EQ(c.emu.CanDigest(), !k.noDigest) << k.what;
        const vekemu::VekEmulator::Reply r = c.emu.Digest(k.kind, k.address, k.length);
        EXPECT_TRUE(r.answered) << k.what;
        EXPECT_EQ(r.result, k.result) << k.what;
        EXPECT_EQ(r.crc, 0u) << k.what;
    }
    // The last byte of the address space is within reach.
    Controller c;
    EXPECT_EQ(c.emu.Digest(0, 0xFFFFFFF0u, 16).result, 0);
}

TEST(EmulatorDigest, UnansweredOnADeadLine) {
    vekemu::EmulatorConfig config;
    config.deadAfter = 1;
    Controller c(config);
    EXPECT_TRUE(c.emu.Connect(17).answered);
    // The digest is the second call, past deadAfter 1, so it goes unanswered.
    EXPECT_FALSE(c.emu.Digest(0, 0, 16).answered);
}

// Each fault changes the flash as it says, so that its digest differs from the CRC of what
// was sent, while every data call was answered 0.
TEST(EmulatorDigest, FaultsChangeTheFlashAsStated) {
    constexpr uint32_t kBase = 0x12000;
    const std::vector<uint8_t> sent = Bytes(3 * 672, 11);
    // chunk(i) is the i-th 672-byte slice of sent.
    const auto chunk = [&](int i) {
        return std::vector<uint8_t>(sent.begin() + i * 672, sent.begin() + (i + 1) * 672);
    };
    struct Case {
        const char* what;
        std::function<void(vekemu::EmulatorConfig&)> configure;
        std::function<void(ExpectedFlash&)> expect;  // changes from the bytes sent
    };
    const Case cases[] = {
        {"flip-bit",
         [](vekemu::EmulatorConfig& c) {
             c.flipKind = 1;
             c.flipAddress = kBase + 700;
         },
         [&](ExpectedFlash& e) { e.bytes[700] ^= 0x01; }},
        {"flip-bit of another kind",
         [](vekemu::EmulatorConfig& c) {
             c.flipKind = 2;
             c.flipAddress = kBase + 700;
         },
         [&](ExpectedFlash&) {}},
        {"lose-chunk", [](vekemu::EmulatorConfig& c) { c.loseChunk = 2; },
         [&](ExpectedFlash& e) { e.Put(kBase + 672, std::vector<uint8_t>(672, 0xFF)); }},
        {"shift-chunk in the middle", [](vekemu::EmulatorConfig& c) { c.shiftChunk = 2; },
         [&](ExpectedFlash& e) {
             // Its first 16 addresses stay erased; the next chunk programs what it spilled.
             e.Put(kBase + 672, std::vector<uint8_t>(16, 0xFF));
             std::vector<uint8_t> moved = chunk(1);
             moved.resize(672 - 16);
             e.Put(kBase + 672 + 16, moved);
         }},
        {"shift-chunk at the end", [](vekemu::EmulatorConfig& c) { c.shiftChunk = 3; },
         [&](ExpectedFlash& e) {
             // The last chunk moves 16 addresses up with nothing after it, so its tail lies past
             // the sent range.
             e.Put(kBase + 2 * 672, std::vector<uint8_t>(16, 0xFF));
             e.Put(kBase + 2 * 672 + 16, chunk(2));
         }},
    };
    for (const Case& k : cases) {
        vekemu::EmulatorConfig config;
        k.configure(config);
        Controller c(config);
        c.Ready(1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.Data(kBase + static_cast<uint32_t>(i) * 672, chunk(i)), 0) << k.what;
        }
        EXPECT_EQ(c.End(1), 0) << k.what;
        // Sixteen bytes longer than sent, to hold the spill of the last chunk when shift-chunk is
        // 3.
        ExpectedFlash expected(kBase, sent.size() + 16);
        expected.Put(kBase, sent);
        k.expect(expected);
        EXPECT_EQ(DigestOf(c.emu, 1, kBase, static_cast<uint32_t>(expected.bytes.size())),
                  expected.Crc())
            << k.what;
        // Every case except the flip of another kind must make the digest over the sent range
        // differ from the CRC of sent.
        const bool faulted = std::string(k.what) != "flip-bit of another kind";
        EXPECT_EQ(DigestOf(c.emu, 1, kBase, static_cast<uint32_t>(sent.size())) !=
                      Crc32Of(sent.data(), sent.size()),
                  faulted)
            << k.what;
    }
}

TEST(EmulatorDigest, TranscriptNamesTheDigestAndTheFaults) {
    ScratchDir dir;
    vekemu::EmulatorConfig config;
    config.transcriptPath = dir.Path("t.txt");
    // Data call 1 is lost and call 2 is shifted 16 up to 0x12355, so flipAddress falls on the
    // second byte of the shifted data.
    config.loseChunk = 1;
    config.shiftChunk = 2;
    config.flipKind = 0;
    config.flipAddress = 0x12346 + 16;
    Controller c(config);
    c.Ready(0);
    const std::vector<uint8_t> data = {0x00, 0x42, 0x07};
    c.Data(0x12345, data);
    c.Data(0x12345, data);
    // The digest over 0x12345 to 0x12347 sees only erased bytes, since the first write was lost
    // and the second moved 16 up.
    c.emu.Digest(0, 0x12345, 3);
    const std::vector<std::string> lines = Lines(ReadFile(config.transcriptPath));
    // Two lines for Ready, two for the data calls and one for the digest.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "3 DATA addr=0x00012345 len=3 crc=0xa36a6136 -> 0 lost");
    EXPECT_EQ(lines[3],
              "4 DATA addr=0x00012345 len=3 crc=0xa36a6136 -> 0 written at 0x00012355 bit 0 "
              "flipped at 0x00012356");
    EXPECT_EQ(lines[4], "5 DIGEST kind=0 addr=0x00012345 len=3 -> 0 crc=0xffffff00");
}

}  // namespace
