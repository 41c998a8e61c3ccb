// The one clock of the tree: the platform's time sources behind one interface, the
// millisecond readings built on them, and the process-wide 32-bit clock of the program with
// its interval timer. The program reads the process clock (NowMs, wrapping at 2^32); the
// library and the emulator are handed a source and read it in 64-bit milliseconds. Tests
// replace the source to test waits and wraps without sleeping.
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

// Milliseconds of a source: the counter when it has one (its frequency is asked once, here),
// the tick count otherwise.
class MillisecondClock {
public:
    explicit MillisecondClock(ClockSource& source);
    virtual ~MillisecondClock() = default;
    // The reading's low 32 bits: the program's clock, which wraps.
    uint32_t Now() const { return static_cast<uint32_t>(Now64()); }
    // The whole reading, for the library's and the emulator's deadlines. A source without a
    // counter has only its 32-bit tick count to give.
    uint64_t Now64() const;
    void Sleep(uint32_t milliseconds) const { m_source.Sleep(milliseconds); }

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
