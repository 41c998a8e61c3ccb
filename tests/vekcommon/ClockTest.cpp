#include <gtest/gtest.h>

#include <cstdint>

#include "vekcommon/Clock.h"
#include "tests/fakes/ClockSourceFake.h"

namespace {

struct ReadingCase {
    const char* name;
    bool hasCounter;
    int64_t frequency;
    int64_t counter;
    uint32_t ticks;
    uint32_t expected;
};

// count * 1000 / frequency truncated to its low 32 bits, or the tick count without a counter.
const ReadingCase kReadings[] = {
    {"no counter gives the tick count", false, 1000000, 5555555, 123456789u, 123456789u},
    {"counter in whole milliseconds", true, 1000, 4321, 7, 4321},
    {"sub-millisecond rest is truncated", true, 1000000, 2999999, 7, 2999},
    {"odd frequency keeps the rest", true, 3, 10, 7, 3333},
    {"low 32 bits of a long uptime", true, 1000, 4294967296LL + 17, 7, 17},
    // 10 MHz after about 28 years: count * 1000 would not fit in 64 bits.
    {"count whose product with 1000 overflows", true, 10000000, 9000000000000000000LL, 7,
     static_cast<uint32_t>(900000000000000ULL)},
    {"nanosecond counter after 200 days", true, 1000000000, 17280000000000000LL, 7,
     static_cast<uint32_t>(17280000000ULL)},
    {"counter reporting frequency 0 falls back to ticks", true, 0, 5, 99, 99},
};

ClockSourceFake SourceOf(bool hasCounter, int64_t frequency, int64_t counter, uint32_t ticks) {
    ClockSourceFake source;
    source.hasCounter = hasCounter;
    source.frequency = frequency;
    source.counter = counter;
    source.ticks = ticks;
    return source;
}

TEST(MillisecondClock, ReadingsFollowTheCounterOrTheTickCount) {
    for (const ReadingCase& c : kReadings) {
        ClockSourceFake source = SourceOf(c.hasCounter, c.frequency, c.counter, c.ticks);
        const MillisecondClock clock(source);
        EXPECT_EQ(clock.Now(), c.expected) << c.name;
    }
}

TEST(MillisecondClock, KeepsTheFrequencyQueriedAtConstruction) {
    ClockSourceFake source;
    source.hasCounter = true;
    source.frequency = 1000;
    const MillisecondClock clock(source);
    source.frequency = 1;  // later answers of the source are never asked for
    source.counter = 2000;
    EXPECT_EQ(clock.m_bHasCounter, 1);
    EXPECT_EQ(clock.m_nFrequency, 1000);
    EXPECT_EQ(clock.Now(), 2000u);
}

// The library and the emulator read the whole 64-bit value; the program's clock is its low
// 32 bits.
TEST(MillisecondClock, WideReadingKeepsWhatTheProgramClockCuts) {
    struct WideCase {
        bool hasCounter;
        int64_t frequency;
        int64_t counter;
        uint32_t ticks;
        uint64_t expected;
    };
    const WideCase cases[] = {
        {true, 1000, 4294967296LL + 17, 7, 4294967296ULL + 17},
        {true, 10000000, 9000000000000000000LL, 7, 900000000000000ULL},
        {true, 1000000000, 17280000000000000LL, 7, 17280000000ULL},
        {false, 1000, 4294967296LL + 17, 0xFFFFFFFFu, 0xFFFFFFFFu},  // ticks have 32 bits only
    };
    for (const WideCase& c : cases) {
        ClockSourceFake source = SourceOf(c.hasCounter, c.frequency, c.counter, c.ticks);
        const MillisecondClock clock(source);
        EXPECT_EQ(clock.Now64(), c.expected) << c.counter;
        EXPECT_EQ(clock.Now(), static_cast<uint32_t>(c.expected)) << c.counter;
    }
}

struct ElapsedCase {
    uint32_t start;
    uint32_t now;
    uint32_t length;
    uint32_t elapsed;
    uint32_t remaining;
};

TEST(MillisecondClock, ElapsedAndRemainingAcrossTheWrap) {
    const ElapsedCase cases[] = {
        {5, 5, 200, 0, 200},
        {100, 250, 200, 150, 50},
        {0, 199, 200, 199, 1},
        {0, 200, 200, 200, 0},  // the full length has run out
        {0, 300, 200, 300, 0},
        // Across the wrap the count is one less than the modular difference.
        {0xFFFFFFF0u, 16, 200, 31, 169},
        {0xFFFFFFFFu, 0, 200, 0, 200},
        {1, 0, 200, 0xFFFFFFFEu, 0},
        {0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFu, 0xFFFFFF00u},
    };
    for (const ElapsedCase& c : cases) {
        EXPECT_EQ(ElapsedMs(c.start, c.now), c.elapsed) << c.start << " -> " << c.now;
        EXPECT_EQ(RemainingMs(c.start, c.now, c.length), c.remaining)
            << c.start << " -> " << c.now << " of " << c.length;
    }
}

class ClockFixture : public ::testing::Test {
protected:
    ClockSourceFake source;
    ScopedClock scoped{source};
};

TEST_F(ClockFixture, NowMsAndSleepMsUseTheReplacedSource) {
    source.ticks = 4242;
    EXPECT_EQ(NowMs(), 4242u);
    SleepMs(1000);
    EXPECT_EQ(source.sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(NowMs(), 5242u);
}

TEST_F(ClockFixture, NowMsUsesTheCounterOfTheReplacedSource) {
    ClockSourceFake counter;
    counter.hasCounter = true;
    counter.frequency = 1000000;
    counter.counter = 7000000;
    SetClockSourceForTesting(&counter);
    EXPECT_EQ(NowMs(), 7000u);
    SetClockSourceForTesting(&source);
}

TEST_F(ClockFixture, TimeoutRunsDownAndRestarts) {
    // Each row advances the clock, optionally restarts, then reads the remaining time.
    struct Step {
        uint32_t advance;
        bool restart;
        uint32_t newLength;
        uint32_t remaining;
    };
    const Step steps[] = {
        {0, false, 0, 200},   // right after construction: the whole length
        {150, false, 0, 50},  //
        {49, false, 0, 1},    //
        {1, false, 0, 0},     // 200 ms have passed
        {5000, false, 0, 0},  // never above the length, never wrapping
        {0, true, 0, 200},    // restart with 0 keeps the length
        {120, false, 0, 80},  //
        {0, true, 500, 500},  // a new length counts from the restart
        {499, false, 0, 1},   //
        {1, false, 0, 0},
    };
    source.ticks = 0xFFFFFF00u;  // the run crosses the wrap of the count
    Timeout timeout(200);
    EXPECT_EQ(timeout.m_nStart, 0xFFFFFF00u);
    int row = 0;
    for (const Step& s : steps) {
        source.ticks += s.advance;
        if (s.restart) {
            timeout.Restart(s.newLength);
        }
        const uint32_t remaining = timeout.Remaining();
        EXPECT_EQ(remaining, s.remaining) << "row " << row;
        EXPECT_LE(remaining, timeout.m_nLength) << "row " << row;
        ++row;
    }
}

TEST(PlatformClock, HasAPositiveCounterFrequencyAndNeverRunsBackwards) {
    ClockSource& source = PlatformClockSource();
    int64_t frequency = 0;
    ASSERT_TRUE(source.CounterFrequency(frequency));
    EXPECT_GT(frequency, 0);
    const int64_t first = source.CounterValue();
    const int64_t second = source.CounterValue();
    EXPECT_LE(first, second);
}

}  // namespace
