// A 16 MiB segment sent in 672-byte chunks through the library: to the built-in controller
// and to the emulator program over UDP loopback; and, as the yardstick for the UDP figure, a
// bare loop of datagrams of the same sizes (a data request out, an 18-byte answer back)
// between two loopback sockets with nothing else done on either side.
#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "emulator/EmulatorServer.h"
#include "emulator/VekEmulator.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/UdpProtocol.h"
#include "vekcom/UdpSocket.h"
#include "vekcom/VekComLib.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr std::size_t kSegmentBytes = 16u << 20;
constexpr int kChunk = 672;

const std::vector<uint8_t>& Segment() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(kSegmentBytes);
        for (std::size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
        }
        return v;
    }();
    return data;
}

// One download of the whole segment: start, erase, chunks, end.
void DownloadSegment(VekComLib& lib, VekHandle h, benchmark::State& state) {
    const uint8_t kind = 0;
    const uint8_t end[2] = {0, 0};
    const std::vector<uint8_t>& data = Segment();
    if (lib.VekFwDownload(h, 16, 1, &kind) != 0 || lib.VekFwDownload(h, 4, 1, &kind) != 1) {
        state.SkipWithError("start or erase failed");
        return;
    }
    for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(kChunk, data.size() - offset));
        if (lib.VekFwDownloadData(h, static_cast<uint32_t>(offset), n, data.data() + offset) != 0) {
            state.SkipWithError("chunk refused");
            return;
        }
    }
    if (lib.VekFwDownload(h, 18, 2, end) != 0) {
        state.SkipWithError("end failed");
    }
}

void BM_InProcessChannel(benchmark::State& state) {
    VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = DefaultSetup();
    VekHandle h = nullptr;
    lib.VekConnectChannel(&h, setup, 17, nullptr);
    for (auto _ : state) {
        DownloadSegment(lib, h, state);
    }
    lib.VekComClose(h, 0, nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSegmentBytes));
}
BENCHMARK(BM_InProcessChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UdpChannel(benchmark::State& state) {
    VekEmulator emulator{EmulatorConfig()};
    EmulatorServer server(emulator);
    std::string error;
    if (!server.Listen(kLoopback, 0, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::atomic<bool> stop{false};
    std::thread thread([&] { server.Run(stop, 0); });
    VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = DefaultSetup();
    SetUsesEmulator(setup, false);
    setup.setChannelType(ChannelSetup::kUdp);
    setup.setIpAddress(kLoopback);
    setup.setIpPort(server.Port());
    VekHandle h = nullptr;
    if (lib.VekConnectChannel(&h, setup, 17, nullptr) == 0) {
        for (auto _ : state) {
            DownloadSegment(lib, h, state);
        }
        lib.VekComClose(h, 0, nullptr);
    } else {
        state.SkipWithError("connect failed");
    }
    stop = true;
    thread.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSegmentBytes));
}
BENCHMARK(BM_UdpChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareUdpLoop(benchmark::State& state) {
    UdpSocket server;
    UdpSocket client;
    if (!server.Open() || !server.Bind(kLoopback, 0) || !client.Open() || !client.Bind(0, 0)) {
        state.SkipWithError("sockets");
        return;
    }
    server.SetReceiveTimeout(100);
    client.SetReceiveTimeout(1000);
    const uint16_t serverPort = server.LocalPort();
    // The client side as the channel has it: a socket fixed to the emulator's address.
    client.Connect(kLoopback, serverPort);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        std::vector<uint8_t> in(4096);
        const std::vector<uint8_t> answer(udp_protocol::kResponseSize, 0);
        while (!stop) {
            std::size_t size = 0;
            uint32_t from = 0;
            uint16_t port = 0;
            if (server.ReceiveFrom(in.data(), in.size(), size, from, port) ==
                UdpSocket::Received::kData) {
                server.SendTo(answer.data(), answer.size(), from, port);
            }
        }
    });
    // The size of a data request carrying a full chunk.
    const std::vector<uint8_t>& data = Segment();
    std::vector<uint8_t> request(udp_protocol::kHeaderSize + 6 + kChunk);
    std::vector<uint8_t> reply(64);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
            const std::size_t n = std::min<std::size_t>(kChunk, data.size() - offset);
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + n), request.begin() + 16);
            client.Send(request.data(), 16 + n);
            std::size_t size = 0;
            uint32_t from = 0;
            uint16_t port = 0;
            if (client.ReceiveFrom(reply.data(), reply.size(), size, from, port) !=
                UdpSocket::Received::kData) {
                state.SkipWithError("lost datagram");
                break;
            }
        }
    }
    stop = true;
    echo.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSegmentBytes));
}
BENCHMARK(BM_BareUdpLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
