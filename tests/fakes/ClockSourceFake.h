// A clock that moves only when told: sleeps advance it, and a test can make every reading
// advance it by a step, so waits and wraps are tested without sleeping.
#pragma once

#include <cstdint>
#include <vector>

#include "vekcommon/Clock.h"

class ClockSourceFake : public ClockSource {
public:
    bool hasCounter = false;
    int64_t frequency = 1000000;
    int64_t counter = 0;
    uint32_t ticks = 0;
    uint32_t stepPerReading = 0;  // added to `ticks` after every TickCount reading
    std::vector<uint32_t> sleeps;

    bool CounterFrequency(int64_t& f) override {
        f = frequency;
        return hasCounter;
    }
    int64_t CounterValue() override { return counter; }
    uint32_t TickCount() override {
        const uint32_t now = ticks;
        ticks += stepPerReading;
        return now;
    }
    void Sleep(uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        ticks += milliseconds;
    }
};

// Installs a fake clock for the life of a test.
class ScopedClock {
public:
    explicit ScopedClock(ClockSource& source) { SetClockSourceForTesting(&source); }
    ~ScopedClock() { SetClockSourceForTesting(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
