#include "vekcommon/Clock.h"

#include <memory>

MillisecondClock::MillisecondClock(ClockSource& source) : m_source(source) {
    int64_t frequency = 0;
    const bool hasCounter = m_source.CounterFrequency(frequency);
    // A counter that reports no positive frequency cannot be divided by; the tick count
    // serves instead.
    m_bHasCounter = hasCounter && frequency > 0 ? 1 : 0;
    m_nFrequency = frequency;
}

uint64_t MillisecondClock::Now64() const {
    if (m_bHasCounter == 0) {
        return m_source.TickCount();
    }
    // count * 1000 / frequency, truncated, without forming count * 1000: that product
    // overflows 64 bits after about ten days of uptime on a 10 MHz counter. Splitting the
    // count into whole seconds and the rest gives the same quotient for every count.
    const int64_t count = m_source.CounterValue();
    const int64_t seconds = count / m_nFrequency;
    const int64_t rest = count % m_nFrequency;
    return static_cast<uint64_t>(seconds) * 1000u +
           static_cast<uint64_t>(rest * 1000 / m_nFrequency);
}

namespace {

struct ProcessClock {
    MillisecondClock platform{PlatformClockSource()};
    ClockSource* source = &PlatformClockSource();
    std::unique_ptr<MillisecondClock> replacement;

    const MillisecondClock& Current() const { return replacement ? *replacement : platform; }
};

ProcessClock& TheClock() {
    static ProcessClock clock;
    return clock;
}

// The one clock exists before start-up runs, so its first reading costs no construction.
[[maybe_unused]] const bool g_clockCreated = (TheClock(), true);

}  // namespace

uint32_t NowMs() {
    return TheClock().Current().Now();
}

void SleepMs(uint32_t milliseconds) {
    TheClock().source->Sleep(milliseconds);
}

void SetClockSourceForTesting(ClockSource* source) {
    ProcessClock& clock = TheClock();
    if (source == nullptr) {
        clock.replacement.reset();
        clock.source = &PlatformClockSource();
    } else {
        clock.replacement = std::make_unique<MillisecondClock>(*source);
        clock.source = source;
    }
}

uint32_t ElapsedMs(uint32_t start, uint32_t now) {
    if (now >= start) {
        return now - start;
    }
    // Across the wrap of the 32-bit count; one less than the plain modular difference.
    return (0xFFFFFFFFu - start) + now;
}

uint32_t RemainingMs(uint32_t start, uint32_t now, uint32_t length) {
    const uint32_t elapsed = ElapsedMs(start, now);
    return elapsed > length ? 0 : length - elapsed;
}

Timeout::Timeout(uint32_t length) : m_nLength(length), m_nStart(NowMs()) {}

void Timeout::Restart(uint32_t newLength) {
    if (newLength != 0) {
        m_nLength = newLength;
    }
    m_nStart = NowMs();
}

uint32_t Timeout::Remaining() const {
    return RemainingMs(m_nStart, NowMs(), m_nLength);
}
