// A 16 MiB segment sent in 672-byte chunks through the library: to the built-in controller
// and to the emulator program over UDP loopback; and, as the yardstick for the UDP figure, a
// bare loop of datagrams of the same sizes (a data request out, a 22-byte answer back)
// between two loopback sockets with nothing else done on either side.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "emulator/EmulatorServer.h"
#include "emulator/VekEmulator.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcommon/UdpProtocol.h"
#include "vekcommon/UdpSocket.h"
#include "vekcom/VekComLib.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// 16 MiB is 16,777,216 bytes. At 672 bytes a chunk that makes 24,966 full chunks and one last
// chunk of 64 bytes, so 24,967 data requests per segment.
constexpr std::size_t kSegmentBytes = 16u << 20;
constexpr int kChunk = 672;

const std::vector<uint8_t>& Segment() {
    // The lambda runs once, on the first call, so its generation time falls inside the first timed
    // iteration of whichever benchmark runs first; later calls return the same vector.
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(kSegmentBytes);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // 131 is odd, so the low byte cycles through all 256 values every 256 bytes, and the i
            // >> 11 term shifts that cycle by one every 2048 bytes; for example i = 2048 gives 1
            // where i = 0 gave 0.
            v[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
        }
        return v;
    }();
    return data;
}

// One download of the whole segment: start, erase, chunks, end.
void DownloadSegment(vekcom::VekComLib& lib, VekHandle h, benchmark::State& state) {
    const uint8_t kind = 0;
    const uint8_t end[2] = {0, 0};
    const std::vector<uint8_t>& data = Segment();
    // Start must return 0 and erase must return 1. The || short-circuits, so the erase is never
    // sent when the start failed.
    if (lib.VekFwDownload(h, 16, 1, &kind) != 0 || lib.VekFwDownload(h, 4, 1, &kind) != 1) {
        state.SkipWithError("start or erase failed");
        return;
    }
    for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(kChunk, data.size() - offset));
        // The offset stays below 16 MiB, so the cast to uint32_t cannot wrap.
        if (lib.VekFwDownloadData(h, static_cast<uint32_t>(offset), n, data.data() + offset) != 0) {
            state.SkipWithError("chunk refused");
            return;
        }
    }
    // A failed end still leaves the iteration counted; SkipWithError marks the whole benchmark as
    // an error instead.
    if (lib.VekFwDownload(h, 18, 2, end) != 0) {
        state.SkipWithError("end failed");
    }
}

void BM_InProcessChannel(benchmark::State& state) {
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, true);
    VekHandle h = nullptr;
    // The in-process controller needs no sockets or threads, so this figure is the library's own
    // cost per segment.
    lib.VekConnectChannel(&h, setup, 17, nullptr);
    for (auto _ : state) {
        DownloadSegment(lib, h, state);
    }
    lib.VekComClose(h, 0, nullptr);
    // Bytes are iterations times the segment size, so the report shows throughput next to the
    // time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSegmentBytes));
}
// Real time is wall-clock time, which includes time the benchmark thread spends waiting on another
// thread.
BENCHMARK(BM_InProcessChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UdpChannel(benchmark::State& state) {
    vekemu::VekEmulator emulator{vekemu::EmulatorConfig()};
    vekemu::EmulatorServer server(emulator);
    std::string error;
    // Port 0 lets the system choose a free port; Port() reads it back for the setup below.
    if (!server.Listen(kLoopback, 0, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::atomic<bool> stop{false};
    std::thread thread([&] { server.Run(stop, 0); });
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, false);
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
    // The server is stopped only after the link is closed, and it is joined before Stats() is
    // read, so the counters are final.
    stop = true;
    thread.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSegmentBytes));
    // Retransmissions answered from memory; nonzero means answers were lost or late.
    state.counters["replays"] = static_cast<double>(server.Stats().replays);
}
BENCHMARK(BM_UdpChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two loopback sockets set up as the channel's are, the server side answering every
// datagram at once with 22 bytes.
class BareLoop {
public:
    BareLoop() {
        // Each step short-circuits, so any failure leaves m_ok false. The client's receive timeout
        // bounds the wait for a lost answer, so Pass returns false instead of blocking forever.
        m_ok = m_server.Open() && m_server.Bind(kLoopback, 0) && m_client.Open() &&
               m_client.Bind(0, 0) && m_server.SetReceiveTimeout(100) &&
               m_client.SetReceiveTimeout(1000) &&
               m_client.Connect(kLoopback, m_server.LocalPort());
        if (m_ok) {
            // The echo thread starts only when every socket step succeeded, so the destructor
            // joins only a started thread.
            m_echo = std::thread([this] { Echo(); });
        }
    }
    ~BareLoop() {
        // Echo sees the flag only after its current ReceiveFrom returns, so destruction can wait
        // up to the server's receive timeout.
        m_stop = true;
        if (m_echo.joinable()) {
            m_echo.join();
        }
    }
    bool Ok() const { return m_ok; }

    // The segment as data requests of the channel's size; false when an answer was lost.
    bool Pass() {
        const std::vector<uint8_t>& data = Segment();
        for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
            const std::size_t n = std::min<std::size_t>(kChunk, data.size() - offset);
            // The payload goes after the first 16 bytes, which stay zero. Each send is 16 + n
            // bytes, so the last one of a segment is 80 bytes.
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + n),
                      m_request.begin() + 16);
            m_client.Send(m_request.data(), 16 + n);
            std::size_t size = 0;
            uint32_t from = 0;
            uint16_t port = 0;
            // The answer's content is ignored; only its arrival paces the next request, as the
            // channel's stop-and-wait does.
            if (m_client.ReceiveFrom(m_reply.data(), m_reply.size(), size, from, port) !=
                vekcommon::UdpSocket::Received::kData) {
                return false;
            }
        }
        return true;
    }

private:
    void Echo() {
        std::vector<uint8_t> in(4096);
        // Every datagram gets the same zero-filled answer of the protocol's response size, sent
        // back to the address and port it came from.
        const std::vector<uint8_t> answer(udp_protocol::kResponseSize, 0);
        while (!m_stop) {
            std::size_t size = 0;
            uint32_t from = 0;
            uint16_t port = 0;
            if (m_server.ReceiveFrom(in.data(), in.size(), size, from, port) ==
                vekcommon::UdpSocket::Received::kData) {
                m_server.SendTo(answer.data(), answer.size(), from, port);
            }
        }
    }

    vekcommon::UdpSocket m_server;
    vekcommon::UdpSocket m_client;
    bool m_ok = false;
    // Atomic because the destructor writes it on one thread while Echo reads it on another.
    std::atomic<bool> m_stop{false};
    std::thread m_echo;
    // Sized for the header, six further bytes and a full chunk; Pass writes only the first 16 + n
    // bytes.
    std::vector<uint8_t> m_request = std::vector<uint8_t>(udp_protocol::kHeaderSize + 6 + kChunk);
    std::vector<uint8_t> m_reply = std::vector<uint8_t>(64);
};

void BM_BareUdpLoop(benchmark::State& state) {
    BareLoop loop;
    if (!loop.Ok()) {
        state.SkipWithError("sockets");
        return;
    }
    for (auto _ : state) {
        if (!loop.Pass()) {
            state.SkipWithError("lost datagram");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSegmentBytes));
}
BENCHMARK(BM_BareUdpLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library over UDP and the bare loop in turns, segment by segment, so that both see the
// same machine; reports the library's time over the bare loop's.
void BM_UdpOverheadAlternating(benchmark::State& state) {
    vekemu::VekEmulator emulator{vekemu::EmulatorConfig()};
    vekemu::EmulatorServer server(emulator);
    std::string error;
    // The bare loop and the emulator server run side by side here, each with its own socket and
    // thread.
    BareLoop loop;
    if (!server.Listen(kLoopback, 0, error) || !loop.Ok()) {
        state.SkipWithError("sockets");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread thread([&] { server.Run(stop, 0); });
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, false);
    setup.setChannelType(ChannelSetup::kUdp);
    setup.setIpAddress(kLoopback);
    setup.setIpPort(server.Port());
    VekHandle h = nullptr;
    double libraryMs = 0;
    double bareMs = 0;
    if (lib.VekConnectChannel(&h, setup, 17, nullptr) == 0) {
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            DownloadSegment(lib, h, state);
            const auto t1 = std::chrono::steady_clock::now();
            // The result of the bare pass is not checked here; only its time is kept.
            loop.Pass();
            const auto t2 = std::chrono::steady_clock::now();
            libraryMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
            // Both totals grow by one segment per iteration, so dividing by the iteration count
            // below gives a mean per segment.
            bareMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        }
        lib.VekComClose(h, 0, nullptr);
    }
    stop = true;
    thread.join();
    state.counters["library_ms"] = libraryMs / static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareMs / static_cast<double>(state.iterations());
    // Example: a library total of 120 ms against a bare total of 100 ms gives 20 %; a zero bare
    // total reports 0 rather than dividing by zero.
    state.counters["overhead_pct"] = bareMs > 0 ? 100.0 * (libraryMs - bareMs) / bareMs : 0;
}
BENCHMARK(BM_UdpOverheadAlternating)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which reads the benchmark library's command-line flags and runs each registered
// benchmark.
BENCHMARK_MAIN();
