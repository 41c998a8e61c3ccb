// Measures FirmwareFile::Validate + ParseSegments on generated files, beside the time of
// reading the same file sequentially with `cat FILE > /dev/null` (warm cache):
//
//   firmware_bench [--dir DIR] [--small-mib 256] [--large-mib 1024] [--runs 3] [--keep]
//
// Two files are made in a temporary folder: one of 256-byte records and one of 64 KiB
// records, each with an information record every 16 MiB. For each the program prints
// MiB/s, records/s, the peak resident memory while validating and parsing, and the ratio to
// the sequential read. Goals: small records no slower than the read; large records under a
// tenth of it; peak memory under 16 MiB.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "tests/fakes/BlockFileBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string dir;
    uint64_t smallMiB = 256;
    uint64_t largeMiB = 1024;
    int runs = 3;
    bool keep = false;
};

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kSegmentBytes = 16 * kMiB;

// Writes about `totalBytes` of records of `dataBytes` data each, an information record at
// the start of every 16 MiB. Returns the number of records, 0 when writing failed.
uint64_t GenerateHere(const std::string& path, uint64_t totalBytes, uint32_t dataBytes) {
    const uint64_t recordBytes = 8 + uint64_t{dataBytes};
    const uint64_t perSegment = std::max<uint64_t>(1, kSegmentBytes / recordBytes);
    // One segment's records are built once and written repeatedly.
    BlockFileBuilder segment;
    segment.Information("Main");
    for (uint64_t i = 1; i < perSegment; ++i) {
        segment.Data(static_cast<uint32_t>(0x10000 + i * dataBytes), dataBytes,
                     static_cast<uint8_t>(i));
    }
    const uint64_t segments = std::max<uint64_t>(1, totalBytes / segment.Offset());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (uint64_t s = 0; s < segments; ++s) {
        out.write(reinterpret_cast<const char*>(segment.Content().data()),
                  static_cast<std::streamsize>(segment.Content().size()));
    }
    out.close();
    return out.fail() ? 0 : segments * perSegment;
}

// Generates in a child process, so the memory used for it does not count in our peak.
uint64_t Generate(const std::string& path, uint64_t totalBytes, uint32_t dataBytes) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(GenerateHere(path, totalBytes, dataBytes) != 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return 0;
    }
    const uint64_t recordBytes = 8 + uint64_t{dataBytes};
    const uint64_t perSegment = std::max<uint64_t>(1, kSegmentBytes / recordBytes);
    const uint64_t segmentBytes =
        BlockFileBuilder().Information("Main").Offset() + (perSegment - 1) * recordBytes;
    return std::filesystem::file_size(path) / segmentBytes * perSegment;
}

// Peak resident memory (VmHWM) in KiB; the peak is reset first when `reset`.
long PeakKiB(bool reset) {
    if (reset) {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeCat(const std::string& path, int runs) {
    const std::string command = "cat '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0) {  // warms the cache
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        times.push_back(Seconds(Clock::now() - start));
    }
    return Median(times);
}

bool Measure(const char* label, const std::string& path, uint64_t records, int runs,
             double goalRatio) {
    const double catSeconds = TimeCat(path, runs);
    std::vector<double> times;
    long peak = 0;
    int segments = 0;
    bool valid = true;
    for (int i = 0; i < runs; ++i) {
        PeakKiB(true);
        const auto start = Clock::now();
        {
            FirmwareFile reader(path, 0, 0);
            SegmentList plan;
            valid = valid && reader.IsOpen() && reader.Validate();
            reader.ParseSegments(plan);
            valid = valid && reader.ParseReachedEnd();
            segments = plan.Count();
        }
        times.push_back(Seconds(Clock::now() - start));
        peak = std::max(peak, PeakKiB(false));
    }
    const double seconds = Median(times);
    const double mib = static_cast<double>(std::filesystem::file_size(path)) / kMiB;
    const double ratio = catSeconds > 0 ? seconds / catSeconds : 0;
    const bool met = valid && catSeconds > 0 && ratio <= goalRatio && peak >= 0 &&
                     peak < static_cast<long>(16 * 1024);
    std::printf(
        "%-22s %8.1f MiB  %5d segments  validate+parse %8.4f s  %9.1f MiB/s  %12.0f records/s"
        "  peak %6.1f MiB  |  cat %8.4f s  ratio %6.3f (goal <= %.2f)  %s\n",
        label, mib, segments, seconds, mib / seconds, static_cast<double>(records) / seconds,
        static_cast<double>(peak) / 1024, catSeconds, ratio, goalRatio,
        valid ? (met ? "met" : "MISSED") : "INVALID FILE");
    return met;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            options.dir = argv[++i];
        } else if (arg == "--small-mib" && hasValue) {
            options.smallMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--large-mib" && hasValue) {
            options.largeMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--dir DIR] [--small-mib N] [--large-mib N] [--runs N] "
                         "[--keep]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 2;
    }
    std::string folder = options.dir;
    if (folder.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        folder = pattern;
    }
    const std::string small = folder + "/small-records.blk";
    const std::string large = folder + "/large-records.blk";

    bool ok = true;
    const uint64_t smallRecords = Generate(small, options.smallMiB * kMiB, 256);
    ok = ok && smallRecords != 0 &&
         Measure("256-byte records", small, smallRecords, options.runs, 1.0);
    if (!options.keep) {
        std::filesystem::remove(small);
    }
    const uint64_t largeRecords = Generate(large, options.largeMiB * kMiB, 64 * 1024);
    ok = Measure("64 KiB records", large, largeRecords, options.runs, 0.1) && ok &&
         largeRecords != 0;
    if (!options.keep) {
        std::filesystem::remove(large);
        if (options.dir.empty()) {
            std::filesystem::remove(folder);
        }
    }
    // Missing a goal is reported, not failed: the figures depend on the machine. Only a file
    // that could not be written or read ends with a failure.
    std::printf("goals %s\n", ok ? "met" : "missed");
    return smallRecords != 0 && largeRecords != 0 ? 0 : 1;
}
