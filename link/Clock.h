// The process-wide 32-bit millisecond clock, the interval timer built on it, and the pause
// of the download steps. The platform's counter is reached through ClockSource, which
// tests replace to test waits and wraps without sleeping.
#pragma once

#include <cstdint>

// The platform's time sources: a high-resolution counter when there is one, a tick count,
// and a plain sleep.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Counts per second of the high-resolution counter; false when there is none.
    virtual bool CounterFrequency(int64_t& frequency) = 0;
    virtual int64_t CounterValue() = 0;
    // Milliseconds since an arbitrary origin, wrapping at 2^32.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The platform's source: the performance counter and tick count on Windows, a monotonic
// clock natively. Implemented once per platform.
ClockSource& PlatformClockSource();

class MillisecondClock {
public:
    explicit MillisecondClock(ClockSource& source);
    virtual ~MillisecondClock() = default;
    uint32_t Now() const;

    int32_t m_bHasCounter;
    int64_t m_nFrequency;

private:
    ClockSource& m_source;
};

// The clock's current reading.
uint32_t NowMs();
// Pauses the thread (no message draining).
void SleepMs(uint32_t milliseconds);
// Makes NowMs and SleepMs use `source` from now on; null restores the platform source.
void SetClockSourceForTesting(ClockSource* source);

uint32_t ElapsedMs(uint32_t start, uint32_t now);
uint32_t RemainingMs(uint32_t start, uint32_t now, uint32_t length);

class Timeout {
public:
    explicit Timeout(uint32_t length);
    virtual ~Timeout() = default;
    void Restart(uint32_t newLength = 0);
    uint32_t Remaining() const;

    uint32_t m_nLength;
    uint32_t m_nStart;
};
