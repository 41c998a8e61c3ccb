// The native time sources: the monotonic clock serves as a nanosecond counter, and the
// tick count is the same clock in milliseconds, truncated to 32 bits.
#include <cerrno>
#include <ctime>

#include "vekcommon/Clock.h"

namespace {

class PosixClockSource : public ClockSource {
public:
    bool CounterFrequency(int64_t& frequency) override {
        frequency = kNanosecondsPerSecond;
        return true;
    }
    int64_t CounterValue() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
    }
    uint32_t TickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);
    }
    void Sleep(uint32_t milliseconds) override {
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(milliseconds / 1000u);
        wait.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
        // A signal cuts the sleep short; sleep on for what is left.
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }

private:
    static constexpr int64_t kNanosecondsPerSecond = 1000000000;
};

}  // namespace

ClockSource& PlatformClockSource() {
    static PosixClockSource source;
    return source;
}
