// Throughput of the serial channel against the wire's limit. The library downloads an image
// through a pseudo-terminal line to the emulated controller's serial server, in a thread of
// this process, with line timing: every frame takes its bytes x 10 / rate seconds each way
// plus the answer latency, so the figures are those of a real wire at that rate.
//
//   serial_bench [--payload random|FILE] [--kib N] [--rate N] [--switch 0|1] [--latency-us N]
//                [--inflate 0|1] [--links N]
//
// --rate is the line speed of the data (default 115200); with --switch 1 (default) the link
// connects at 9600 and switches with command 3, as the program does; --switch 0 runs the
// whole link at --rate. FILE: its first N KiB are the payload (our own Kestrel.exe gives
// machine code). --inflate 0 serves a controller that cannot inflate, so every chunk goes
// plain (default 1: chunks that shrink go deflated). Prints the time of the data calls, the
// effective rate, the wire's limit for the same bytes (rate / 10 bytes a second) and their ratio.
// --links N instead runs N short links one after the other on the same controller (connect,
// status, close; each link with its own random link id and first number, as separate runs of
// the program have) at --rate without a switch, and counts the calls that did not end in 0.
// After the data calls it asks one flash digest of the whole image and prints its time.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "emulator/LineTiming.h"
#include "emulator/SerialServer.h"
#include "emulator/VekEmulator.h"
#include "tests/fakes/PseudoTerminalLine.h"
#include "vekcommon/SerialPort.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/VekComLib.h"
#include "vekcommon/Crc32.h"

namespace {

struct Options {
    std::string payload = "random";
    unsigned long kib = 1024;
    unsigned long rate = 115200;
    bool switchRate = true;
    unsigned long latencyUs = 1000;
    bool inflate = true;
    unsigned long links = 0;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--payload") {
            o.payload = value;
        } else if (name == "--kib") {
            o.kib = std::strtoul(value.c_str(), nullptr, 10);
        } else if (name == "--rate") {
            o.rate = std::strtoul(value.c_str(), nullptr, 10);
        } else if (name == "--switch") {
            o.switchRate = value != "0";
        } else if (name == "--inflate") {
            o.inflate = value != "0";
        } else if (name == "--links") {
            o.links = std::strtoul(value.c_str(), nullptr, 10);
            o.switchRate = false;
        } else if (name == "--latency-us") {
            o.latencyUs = std::strtoul(value.c_str(), nullptr, 10);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && o.kib > 0 &&
           vekcommon::SerialRateSupported(static_cast<uint32_t>(o.rate));
}

bool Payload(const Options& o, std::vector<uint8_t>& data) {
    const std::size_t size = o.kib * 1024;
    if (o.payload == "random") {
        std::mt19937 random(42);
        data.resize(size);
        for (uint8_t& b : data) {
            b = static_cast<uint8_t>(random());
        }
        return true;
    }
    std::ifstream in(o.payload, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.size() < size) {
        std::fprintf(stderr, "serial_bench: %s holds fewer than %lu KiB\n", o.payload.c_str(),
                     o.kib);
        return false;
    }
    data.resize(size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<uint8_t> data;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: serial_bench [--payload random|FILE] [--kib N] [--rate N] "
                     "[--switch 0|1] [--latency-us N] [--inflate 0|1] [--links N]\n");
        return 2;
    }
    if (!Payload(o, data)) {
        return 1;
    }
    const uint32_t connectRate = o.switchRate ? 9600 : static_cast<uint32_t>(o.rate);

    PseudoTerminalLine line;
    std::string error;
    std::unique_ptr<vekcommon::SerialPort> port =
        vekcommon::OpenSerialPort(line.Second(), connectRate, error);
    if (!line.Ready() || port == nullptr) {
        std::fprintf(stderr, "serial_bench: no pseudo-terminal line: %s\n", error.c_str());
        return 1;
    }
    vekemu::VekEmulator emulator{vekemu::EmulatorConfig()};
    const vekemu::LineTiming timing(connectRate, static_cast<uint32_t>(o.latencyUs));
    vekemu::SerialServer server(emulator, *port, connectRate, &timing);
    server.SetInflates(o.inflate);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Run(stop, 0); });

    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, false);
    setup.setBaudRate(static_cast<int32_t>(connectRate));
    setup.SetText(vekcom::setup_bytes::kSerialDeviceOffset, vekcom::setup_bytes::kSerialDeviceSize,
                  line.First());
    if (o.links > 0) {
        unsigned long failed = 0;
        unsigned long timeouts = 0;
        const auto linksBegin = std::chrono::steady_clock::now();
        for (unsigned long i = 0; i < o.links; ++i) {
            VekHandle link = nullptr;
            int32_t status = 0;
            const int results[] = {lib.VekConnectChannel(&link, setup, 17, nullptr),
                                   lib.VekRdStatus(link, 0, &status),
                                   lib.VekComClose(link, 0, nullptr)};
            bool ok = true;
            for (const int result : results) {
                ok = ok && result == 0;
                timeouts += result == 22 ? 1 : 0;
            }
            failed += ok ? 0 : 1;
        }
        const double linkSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - linksBegin).count();
        stop = true;
        serving.join();
        std::printf(
            "%lu links at %lu baud in %.1f s: %lu with a call not ending in 0, %lu calls "
            "ended 22; controller: %llu requests, %llu replays, %llu dropped\n",
            o.links, o.rate, linkSeconds, failed, timeouts,
            static_cast<unsigned long long>(server.Stats().requests),
            static_cast<unsigned long long>(server.Stats().replays),
            static_cast<unsigned long long>(server.Stats().dropped));
        return failed == 0 ? 0 : 1;
    }
    VekHandle h = nullptr;
    int r = lib.VekConnectChannel(&h, setup, 17, nullptr);
    if (r == 0 && o.switchRate) {
        const uint32_t v = static_cast<uint32_t>(o.rate);
        const uint8_t rate[] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        r = lib.VekFwDownload(h, 3, 4, rate);
    }
    const uint8_t start = 0x80;
    const uint8_t kind = 0;
    if (r == 0) {
        r = lib.VekFwDownload(h, 16, 1, &start);
    }
    if (r == 0) {
        r = lib.VekFwDownload(h, 4, 1, &kind) == 1 ? 0 : 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (std::size_t at = 0; r == 0 && at < data.size(); at += 672) {
        const int n = static_cast<int>(std::min<std::size_t>(672, data.size() - at));
        r = lib.VekFwDownloadData(h, static_cast<uint32_t>(at), n, data.data() + at);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // One digest of everything written, as a verifying download asks after its segment: the
    // controller reads the range back at the modelled flash read rate.
    uint32_t crc = 0;
    const auto digestBegin = std::chrono::steady_clock::now();
    if (r == 0) {
        r = lib.VekFlashDigest(h, 0, 0, static_cast<uint32_t>(data.size()), &crc);
    }
    const double digestSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - digestBegin).count();
    if (r == 0 && crc != Crc32Of(data.data(), data.size())) {
        r = 1;
    }
    const uint8_t end[] = {0x80, 0x00};
    if (r == 0) {
        r = lib.VekFwDownload(h, 18, 2, end);
    }
    lib.VekComClose(h, 0, nullptr);
    stop = true;
    serving.join();

    const auto runs = emulator.Image(0).Runs();
    const bool exact = runs.size() == 1 && runs[0].first == 0 && runs[0].second == data;
    if (r != 0 || !exact) {
        std::fprintf(stderr, "serial_bench: download failed (%d) or image differs\n", r);
        return 1;
    }
    const double limit = static_cast<double>(o.rate) / 10.0;
    const double effective = static_cast<double>(data.size()) / seconds;
    std::printf("%s, %zu bytes at %lu baud%s%s: %.2f s, %.0f B/s, wire limit %.0f B/s, %.1f %%\n",
                o.payload == "random" ? "incompressible" : o.payload.c_str(), data.size(), o.rate,
                o.switchRate ? " (switched from 9600)" : "",
                o.inflate ? "" : " (controller cannot inflate)", seconds, effective, limit,
                100.0 * effective / limit);
    std::printf("digest of the %zu bytes: %.3f s, %.2f %% of the data calls' time\n", data.size(),
                digestSeconds, 100.0 * digestSeconds / seconds);
    return 0;
}
