// The Windows time sources: the performance counter, the tick count and Sleep.
#include <windows.h>

#include "vekcommon/Clock.h"

namespace {

// Counter values are in ticks of CounterFrequency, a rate fixed at boot. TickCount is milliseconds
// since boot and wraps about every 49.7 days, so tick counts are compared by their difference.
class Win32ClockSource : public ClockSource {
public:
    bool CounterFrequency(int64_t& frequency) override {
        LARGE_INTEGER value{};
        const BOOL ok = QueryPerformanceFrequency(&value);
        frequency = value.QuadPart;
        return ok != FALSE;
    }
    int64_t CounterValue() override {
        LARGE_INTEGER value{};
        QueryPerformanceCounter(&value);
        return value.QuadPart;
    }
    uint32_t TickCount() override { return static_cast<uint32_t>(GetTickCount()); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }
};

}  // namespace

ClockSource& PlatformClockSource() {
    static Win32ClockSource source;
    return source;
}
