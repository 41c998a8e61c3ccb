/*
 * Computes the figures of one progress line from a ProgressState and formats them. Percent, rate
 * and time left each have their own function, and FormatProgressLine combines them with the file's
 * base name, the target and sizes in binary units.
 */
#include "cli/ProgressLine.h"

#include <cstdio>

namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Bytes in the largest unit that keeps the figure at or above 1 (B, KiB, MiB, GiB).
std::string Size(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // Stops at GiB, so larger figures stay in GiB. 1536 bytes give 1.5 KiB, and 1023 give 1023 B
    // with no decimals.
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    return Format(unit == 0 ? "%.0f " : "%.1f ", bytes) + kUnits[unit];
}

std::string Clock(double seconds) {
    // Rounded to the nearest second, with minutes unbounded: 125.4 s gives 2:05, and 3700 s gives
    // 61:40.
    const long long whole = static_cast<long long>(seconds + 0.5);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

}  // namespace

int ProgressPercent(const ProgressState& state) {
    if (state.totalBytes == 0) {
        return 0;
    }
    // Bytes beyond the total are clamped so the figure never exceeds 100. Integer division rounds
    // down, so 12288 of 29184 gives 42.
    const uint64_t sent = state.bytes < state.totalBytes ? state.bytes : state.totalBytes;
    return static_cast<int>(sent * 100 / state.totalBytes);
}

double ProgressRate(const ProgressState& state) {
    if (state.elapsedMs == 0) {
        return 0.0;
    }
    // Example: 4096 bytes in 500 ms give 8192 bytes per second.
    return static_cast<double>(state.bytes) * 1000.0 / static_cast<double>(state.elapsedMs);
}

double ProgressSecondsLeft(const ProgressState& state) {
    const double rate = ProgressRate(state);
    if (state.totalBytes == 0 || rate <= 0.0) {
        return -1.0;
    }
    if (state.bytes >= state.totalBytes) {
        return 0.0;
    }
    return static_cast<double>(state.totalBytes - state.bytes) / rate;
}

std::string FormatProgressLine(const ProgressState& state) {
    const double seconds = static_cast<double>(state.elapsedMs) / 1000.0;
    if (state.erase) {
        return "Erasing " + state.target + "  " + Format("%.1f s", seconds);
    }
    std::string line = BaseName(state.file) + "  " + state.target + "  ";
    if (state.totalBytes > 0) {
        line += std::to_string(ProgressPercent(state)) + "%  " +
                Size(static_cast<double>(state.bytes)) + " of " +
                Size(static_cast<double>(state.totalBytes));
    } else {
        line += Size(static_cast<double>(state.bytes));
    }
    line += "  " + Size(ProgressRate(state)) + "/s";
    const double left = ProgressSecondsLeft(state);
    // With an unknown total or no elapsed time, the seconds left are negative and shown as --:--.
    line += left < 0.0 ? "  --:-- left" : "  " + Clock(left) + " left";
    return line;
}
