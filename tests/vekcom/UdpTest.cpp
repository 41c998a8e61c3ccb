#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/EmulatorServer.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/UdpChannel.h"
#include "vekcommon/UdpProtocol.h"
#include "vekcommon/UdpSocket.h"
#include "vekcom/VekComLib.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace {

namespace err = vekcom_error;
constexpr uint32_t kLoopback = 0x7F000001;

// An emulator program in a thread of the test, on a free loopback port.
class ServedEmulator {
public:
    explicit ServedEmulator(const vekemu::EmulatorConfig& config = {})
        : emulator(config), server(emulator) {
        std::string error;
        listening = server.Listen(kLoopback, 0, error);
        if (listening) {
            thread = std::thread([this] { server.Run(stop, 0); });
        }
    }
    ~ServedEmulator() { Stop(); }
    // After Stop the test may look into the emulator and the counters.
    void Stop() {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }

    vekemu::VekEmulator emulator;
    vekemu::EmulatorServer server;
    std::atomic<bool> stop{false};
    std::thread thread;
    bool listening = false;
};

// Sits between a client and the emulator and passes datagrams both ways, losing or
// duplicating answers on request, to show what retransmissions do.
class Relay {
public:
    Relay(uint16_t serverPort, int loseEveryNthAnswer, bool duplicateAnswers)
        : m_serverPort(serverPort), m_loseEvery(loseEveryNthAnswer), m_duplicate(duplicateAnswers) {
        m_socket.Open();
        m_socket.Bind(kLoopback, 0);
        m_socket.SetReceiveTimeout(20);
        m_thread = std::thread([this] { Run(); });
    }
    ~Relay() {
        m_stop = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_socket.LocalPort(); }
    int lost = 0;

private:
    void Run() {
        std::vector<uint8_t> buffer(4096);
        uint16_t clientPort = 0;
        int answers = 0;
        while (!m_stop) {
            std::size_t size = 0;
            uint32_t from = 0;
            uint16_t port = 0;
            if (m_socket.ReceiveFrom(buffer.data(), buffer.size(), size, from, port) !=
                vekcommon::UdpSocket::Received::kData) {
                continue;
            }
            if (port != m_serverPort) {
                clientPort = port;
                m_socket.SendTo(buffer.data(), size, kLoopback, m_serverPort);
                continue;
            }
            if (m_loseEvery > 0 && ++answers % m_loseEvery == 0) {
                ++lost;
                continue;
            }
            m_socket.SendTo(buffer.data(), size, kLoopback, clientPort);
            if (m_duplicate) {
                m_socket.SendTo(buffer.data(), size, kLoopback, clientPort);
            }
        }
    }

    vekcommon::UdpSocket m_socket;
    uint16_t m_serverPort;
    int m_loseEvery;
    bool m_duplicate;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Passes datagrams both ways and, from a seeded generator per direction, drops some and
// sends a copy of others late: after the next datagram in the same direction, as a
// network that reorders would. Runs until the relay is destroyed.
class LossyRelay {
public:
    LossyRelay(uint16_t serverPort, uint32_t seed, int percent)
        : m_serverPort(serverPort),
          m_percent(percent),
          m_toServer(seed),
          m_toClient(seed ^ 0xA5A5u) {
        m_socket.Open();
        m_socket.Bind(kLoopback, 0);
        m_socket.SetReceiveTimeout(20);
        m_thread = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        m_stop = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_socket.LocalPort(); }
    int dropped = 0;
    int duplicated = 0;

private:
    struct Direction {
        explicit Direction(uint32_t seed) : random(seed) {}
        std::mt19937 random;
        std::vector<uint8_t> late;  // a copy sent after the next datagram; empty: none
    };

    void Pass(Direction& d, const uint8_t* data, std::size_t size, uint16_t to) {
        const bool drop = static_cast<int>(d.random() % 100) < m_percent;
        const bool copy = static_cast<int>(d.random() % 100) < m_percent;
        if (!drop) {
            m_socket.SendTo(data, size, kLoopback, to);
        } else {
            ++dropped;
        }
        if (!d.late.empty()) {
            m_socket.SendTo(d.late.data(), d.late.size(), kLoopback, to);
            d.late.clear();
        }
        if (copy) {
            ++duplicated;
            d.late.assign(data, data + size);
        }
    }

    void Run() {
        std::vector<uint8_t> buffer(4096);
        uint16_t clientPort = 0;
        while (!m_stop) {
            std::size_t size = 0;
            uint32_t from = 0;
            uint16_t port = 0;
            if (m_socket.ReceiveFrom(buffer.data(), buffer.size(), size, from, port) !=
                vekcommon::UdpSocket::Received::kData) {
                continue;
            }
            if (port != m_serverPort) {
                clientPort = port;
                Pass(m_toServer, buffer.data(), size, m_serverPort);
            } else {
                Pass(m_toClient, buffer.data(), size, clientPort);
            }
        }
    }

    vekcommon::UdpSocket m_socket;
    uint16_t m_serverPort;
    int m_percent;
    Direction m_toServer;
    Direction m_toClient;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Sends hand-made requests to an emulator program from one socket and reads the answers.
class RawClient {
public:
    explicit RawClient(uint16_t serverPort) : m_port(serverPort) { m_socket.Open(); }

    void SendBytes(const std::vector<uint8_t>& datagram) {
        m_socket.SendTo(datagram.data(), datagram.size(), kLoopback, m_port);
    }
    std::vector<uint8_t> Encode(const udp_protocol::Request& request) {
        std::vector<uint8_t> datagram;
        udp_protocol::EncodeRequest(request, datagram);
        return datagram;
    }
    // Sends the datagram and returns the sequence number of the answer, -1 for none.
    long long Exchange(const std::vector<uint8_t>& datagram, uint32_t waitMs) {
        SendBytes(datagram);
        m_socket.SetReceiveTimeout(waitMs);
        std::vector<uint8_t> buffer(64);
        std::size_t size = 0;
        uint32_t from = 0;
        uint16_t fromPort = 0;
        udp_protocol::Response response;
        if (m_socket.ReceiveFrom(buffer.data(), buffer.size(), size, from, fromPort) !=
                vekcommon::UdpSocket::Received::kData ||
            !udp_protocol::DecodeResponse(buffer.data(), size, response)) {
            return -1;
        }
        return response.sequence;
    }
    long long Exchange(const udp_protocol::Request& request, uint32_t waitMs) {
        return Exchange(Encode(request), waitMs);
    }

private:
    vekcommon::UdpSocket m_socket;
    uint16_t m_port;
};

udp_protocol::Request Simple(uint8_t call, uint32_t session, uint32_t sequence) {
    udp_protocol::Request r;
    r.call = call;
    r.session = session;
    r.sequence = sequence;
    return r;
}

ChannelSetup UdpSetup(uint16_t port, uint32_t timeoutMs = 200) {
    ChannelSetup s = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(s, false);
    s.setChannelType(ChannelSetup::kUdp);
    s.setIpAddress(kLoopback);
    s.setIpPort(port);
    vekcom::SetUdpTimeoutMs(s, timeoutMs);
    vekcom::SetUdpRetries(s, 5);
    return s;
}

std::vector<uint8_t> Pattern(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return v;
}

// Start, erase and `chunks` data chunks of 672 bytes at 0x10000 through the channel.
void Download(vekcom::Channel& c, std::size_t chunks, const std::vector<uint8_t>& data) {
    uint16_t station = 0;
    ASSERT_EQ(c.Connect(17, station), 0);
    const uint8_t kind = 1;
    ASSERT_EQ(c.Command(16, &kind, 1), 0);
    ASSERT_EQ(c.Command(4, &kind, 1), 1);
    for (std::size_t i = 0; i < chunks; ++i) {
        ASSERT_EQ(c.Data(0x10000 + static_cast<uint32_t>(i * 672), data.data() + i * 672, 672), 0)
            << "chunk " << i;
    }
    ASSERT_EQ(c.Command(2, &kind, 1), 0);
    ASSERT_EQ(c.Close(0), 0);
}

TEST(Udp, LibraryDownloadsThroughTheEmulatorProgram) {
    ServedEmulator served;
    ASSERT_TRUE(served.listening);
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = UdpSetup(served.server.Port());
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    int32_t status = 0;
    EXPECT_EQ(lib.VekRdStatus(h, 0, &status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(lib.VekStop(h, 8), 0);
    const uint8_t kind = 0x82;
    const uint8_t plain = 2;
    ASSERT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
    ASSERT_EQ(lib.VekFwDownload(h, 4, 1, &plain), 1);
    const std::vector<uint8_t> data = Pattern(672);
    ASSERT_EQ(lib.VekFwDownloadData(h, 0x800, 672, data.data()), 0);
    const std::vector<uint8_t> tooLong(673);
    EXPECT_EQ(lib.VekFwDownloadData(h, 0, 673, tooLong.data()), err::kChunkTooLong);
    const uint8_t end[2] = {0x82, 0};
    ASSERT_EQ(lib.VekFwDownload(h, 18, 2, end), 0);
    EXPECT_EQ(lib.VekComClose(h, 0, nullptr), 0);
    served.Stop();
    const auto runs = served.emulator.Image(2).Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].second, data);
    EXPECT_EQ(served.server.Stats().dropped, 0u);
}

// A second session meets a download that another session runs: every stop, command and data
// call it makes is answered "busy" at once and not carried out, so the first session's
// download ends with exactly its bytes; once that download has ended, the controller serves
// the second session.
TEST(Udp, ADownloadBelongsToTheSessionThatStartedIt) {
    vekemu::EmulatorConfig config;
    config.transcriptPath = ::testing::TempDir() + "udp-busy-transcript.txt";
    ServedEmulator served(config);
    ASSERT_TRUE(served.listening);
    std::unique_ptr<vekcom::UdpChannel> firstOwned, secondOwned;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, served.server.Port(), 500, 3, firstOwned), 0);
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, served.server.Port(), 500, 3, secondOwned), 0);
    vekcom::UdpChannel& first = *firstOwned;
    vekcom::UdpChannel& second = *secondOwned;
    const std::vector<uint8_t> data = Pattern(2 * 672);
    const std::vector<uint8_t> other(672, 0xEE);
    const uint8_t kind = 0;
    uint16_t station = 0;
    ASSERT_EQ(first.Connect(17, station), 0);
    ASSERT_EQ(first.Command(16, &kind, 1), 0);
    ASSERT_EQ(first.Command(4, &kind, 1), 1);
    ASSERT_EQ(first.Data(0x10000, data.data(), 672), 0);

    int32_t status = 0;
    EXPECT_EQ(second.Connect(17, station), 0);
    EXPECT_EQ(second.ReadStatus(0, status), 0);
    EXPECT_EQ(second.Stop(8), err::kSessionBusy);
    EXPECT_EQ(second.Command(16, &kind, 1), err::kSessionBusy);
    EXPECT_EQ(second.Command(4, &kind, 1), err::kSessionBusy);
    EXPECT_EQ(second.Data(0x10000, other.data(), 672), err::kSessionBusy);
    EXPECT_EQ(second.Command(255, nullptr, 0), err::kSessionBusy);

    ASSERT_EQ(first.Data(0x10000 + 672, data.data() + 672, 672), 0);
    ASSERT_EQ(first.Command(2, &kind, 1), 0);
    // The download has ended: the controller is free for the other session.
    EXPECT_EQ(second.Command(16, &kind, 1), 0);
    EXPECT_EQ(second.Command(255, nullptr, 0), 0);
    EXPECT_EQ(first.Close(0), 0);
    EXPECT_EQ(second.Close(0), 0);
    served.Stop();

    const auto runs = served.emulator.Image(0).Runs();
    ASSERT_EQ(runs.size(), 0u);  // the second session's start erased it, after the end
    EXPECT_EQ(served.server.Stats().replays, 0u);  // every refusal came at once
    std::ifstream transcript(config.transcriptPath);
    std::string line;
    int refused = 0;
    while (std::getline(transcript, line)) {
        refused += line.find("-> 36 another session") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(refused, 5);
    std::remove(config.transcriptPath.c_str());
}

// The flash keeps exactly the first session's bytes when another session tries to restart
// the download between its chunks.
TEST(Udp, AnotherSessionCannotRestartARunningDownload) {
    ServedEmulator served;
    ASSERT_TRUE(served.listening);
    std::unique_ptr<vekcom::UdpChannel> firstOwned, secondOwned;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, served.server.Port(), 500, 3, firstOwned), 0);
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, served.server.Port(), 500, 3, secondOwned), 0);
    vekcom::UdpChannel& first = *firstOwned;
    vekcom::UdpChannel& second = *secondOwned;
    const std::vector<uint8_t> data = Pattern(4 * 672);
    const uint8_t kind = 0;
    uint16_t station = 0;
    ASSERT_EQ(first.Connect(17, station), 0);
    ASSERT_EQ(first.Command(16, &kind, 1), 0);
    ASSERT_EQ(first.Command(4, &kind, 1), 1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(first.Data(0x10000 + static_cast<uint32_t>(i * 672), data.data() + i * 672, 672),
                  0);
        if (i == 1) {
            ASSERT_EQ(second.Connect(17, station), 0);
            EXPECT_EQ(second.Command(16, &kind, 1), err::kSessionBusy);
            EXPECT_EQ(second.Command(4, &kind, 1), err::kSessionBusy);
        }
    }
    ASSERT_EQ(first.Command(2, &kind, 1), 0);
    ASSERT_EQ(first.Close(0), 0);
    served.Stop();
    const auto runs = served.emulator.Image(0).Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 0x10000u);
    EXPECT_EQ(runs[0].second, data);
}

TEST(Udp, LostAndDuplicatedAnswersNeverWriteAChunkTwice) {
    struct Case {
        int loseEvery;
        bool duplicate;
    };
    for (const Case& k : {Case{3, false}, Case{0, true}, Case{2, true}}) {
        vekemu::EmulatorConfig config;
        ServedEmulator served(config);
        ASSERT_TRUE(served.listening);
        Relay relay(served.server.Port(), k.loseEvery, k.duplicate);
        std::unique_ptr<vekcom::UdpChannel> channel;
        ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, relay.Port(), 100, 5, channel), 0);
        const std::size_t chunks = 30;
        const std::vector<uint8_t> data = Pattern(chunks * 672);
        Download(*channel, chunks, data);
        served.Stop();

        // Every call carried out once: connect, start, poll, 30 chunks, end, close.
        EXPECT_EQ(served.emulator.Calls(), chunks + 5) << k.loseEvery << k.duplicate;
        EXPECT_EQ(served.server.Stats().requests, chunks + 5);
        const auto runs = served.emulator.Image(1).Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].second, data);
        if (k.loseEvery > 0) {
            EXPECT_GT(channel->Stats().retransmissions, 0u);
            // Each lost answer was made good from the emulator's memory (a retransmission
            // still in flight when the test stopped the emulator may go unanswered).
            EXPECT_GT(served.server.Stats().replays, 0u);
            EXPECT_LE(served.server.Stats().replays, channel->Stats().retransmissions);
        }
        if (k.duplicate) {
            EXPECT_GT(channel->Stats().dropped, 0u);  // the stale second copies
        }
    }
}

TEST(Udp, EmulatorDropsForeignStaleAndConflictingDatagrams) {
    ServedEmulator served;
    ASSERT_TRUE(served.listening);
    RawClient client(served.server.Port());
    const uint32_t session = 0x5E55;
    const udp_protocol::Request connect = Simple(udp_protocol::kCallConnect, session, 5);
    const udp_protocol::Request status = Simple(udp_protocol::kCallStatus, session, 6);
    udp_protocol::Request conflicting = status;
    conflicting.mode = 1;
    const udp_protocol::Request stale = Simple(udp_protocol::kCallStatus, session, 4);
    const udp_protocol::Request otherSession = Simple(udp_protocol::kCallStatus, session + 1, 7);

    // Not requests at all: garbage, a wrong magic, the version without sessions, a future
    // version, a truncated body.
    const std::vector<std::vector<uint8_t>> foreign = {
        {1, 2, 3},
        {'X', 'E', 'K', 'Q', 2, 3, 0x55, 0x5E, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0},
        {'V', 'E', 'K', 'Q', 1, 3, 6, 0, 0, 0, 0, 0, 0, 0},
        {'V', 'E', 'K', 'Q', 3, 3, 0x55, 0x5E, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0},
        {'V', 'E', 'K', 'Q', 2, 6, 0x55, 0x5E, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 9, 0},
    };
    for (const auto& f : foreign) {
        client.SendBytes(f);
    }
    EXPECT_EQ(client.Exchange(status, 50), -1);  // no session begun with a connect yet
    EXPECT_EQ(client.Exchange(connect, 300), 5);
    EXPECT_EQ(client.Exchange(status, 300), 6);
    EXPECT_EQ(client.Exchange(status, 300), 6);        // a retransmission: answered from memory
    EXPECT_EQ(client.Exchange(conflicting, 50), -1);   // same number, other content
    EXPECT_EQ(client.Exchange(stale, 50), -1);         // older than the last
    EXPECT_EQ(client.Exchange(otherSession, 50), -1);  // not begun with a connect
    served.Stop();
    EXPECT_EQ(served.emulator.Calls(), 2u);
    EXPECT_EQ(served.server.Stats().replays, 1u);
    EXPECT_EQ(served.server.Stats().dropped, foreign.size() + 4);
}

TEST(Udp, ALateCopyOfAConnectNeitherRestartsNorEndsTheSession) {
    ServedEmulator served;
    ASSERT_TRUE(served.listening);
    RawClient client(served.server.Port());
    const uint32_t first = 0x1111;
    const std::vector<uint8_t> connect =
        client.Encode(Simple(udp_protocol::kCallConnect, first, 1000));
    EXPECT_EQ(client.Exchange(connect, 300), 1000);
    EXPECT_EQ(client.Exchange(Simple(udp_protocol::kCallStatus, first, 1001), 300), 1001);
    // The same connect datagram arrives late: answered again, not carried out again.
    EXPECT_EQ(client.Exchange(connect, 300), 1000);
    EXPECT_EQ(client.Exchange(Simple(udp_protocol::kCallStatus, first, 1002), 300), 1002);
    EXPECT_EQ(served.server.Stats().replays, 1u);

    // A new session from the same sender starts its own sequence; the old session's connect
    // and requests arriving after it are dropped, and the new session goes on.
    const uint32_t second = 0x2222;
    EXPECT_EQ(client.Exchange(Simple(udp_protocol::kCallConnect, second, 7), 300), 7);
    EXPECT_EQ(client.Exchange(connect, 50), -1);
    EXPECT_EQ(client.Exchange(Simple(udp_protocol::kCallStatus, first, 1003), 50), -1);
    EXPECT_EQ(client.Exchange(Simple(udp_protocol::kCallStatus, second, 8), 300), 8);
    served.Stop();
    // connect, status, status; connect, status.
    EXPECT_EQ(served.emulator.Calls(), 5u);
    EXPECT_EQ(served.server.Stats().dropped, 2u);
}

TEST(Udp, EverySeedOfALossyDuplicatingLineGivesTheExactImage) {
    // 15 % of the datagrams each way are lost and 15 % arrive twice, the copy late. Among
    // these seeds, 10 and 12 send a late copy of the connect after the next request.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        ServedEmulator served;
        ASSERT_TRUE(served.listening);
        LossyRelay relay(served.server.Port(), seed, 15);
        std::unique_ptr<vekcom::UdpChannel> channel;
        ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, relay.Port(), 30, 10, channel), 0);
        const std::size_t chunks = 40;
        const std::vector<uint8_t> data = Pattern(chunks * 672);
        Download(*channel, chunks, data);
        served.Stop();

        // Every call carried out exactly once: connect, start, poll, the chunks, end, close.
        EXPECT_EQ(served.emulator.Calls(), chunks + 5) << "seed " << seed;
        const auto runs = served.emulator.Image(1).Runs();
        ASSERT_EQ(runs.size(), 1u) << "seed " << seed;
        EXPECT_EQ(runs[0].second, data) << "seed " << seed;
        EXPECT_GT(relay.dropped, 0) << "seed " << seed;
        EXPECT_GT(relay.duplicated, 0) << "seed " << seed;
    }
}

TEST(Udp, NoAnswerGivesTheTimeoutCodeAfterTheRetries) {
    vekcommon::UdpSocket silent;
    ASSERT_TRUE(silent.Open());
    ASSERT_TRUE(silent.Bind(kLoopback, 0));
    std::unique_ptr<vekcom::UdpChannel> channel;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, silent.LocalPort(), 20, 2, channel), 0);
    const uint8_t kind = 0;
    EXPECT_EQ(channel->Command(16, &kind, 1), vek_error::kTimeout);
    EXPECT_EQ(channel->Stats().retransmissions, 2u);
    // The first send and two retransmissions, all the same datagram.
    silent.SetReceiveTimeout(100);
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> buffer(2048);
    std::size_t size = 0;
    uint32_t from = 0;
    uint16_t port = 0;
    while (silent.ReceiveFrom(buffer.data(), buffer.size(), size, from, port) ==
           vekcommon::UdpSocket::Received::kData) {
        got.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]);
}

TEST(Udp, NobodyListeningGivesTheTimeoutCodeAfterTheRetries) {
    uint16_t closedPort = 0;
    {
        vekcommon::UdpSocket s;
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Bind(kLoopback, 0));
        closedPort = s.LocalPort();
    }
    std::unique_ptr<vekcom::UdpChannel> channel;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, closedPort, 20, 2, channel), 0);
    int32_t status = 0;
    EXPECT_EQ(channel->ReadStatus(0, status), vek_error::kTimeout);
    EXPECT_EQ(channel->Stats().retransmissions, 2u);
}

TEST(Udp, DeadLineOfTheEmulatorProgramGivesTheTimeoutCode) {
    vekemu::EmulatorConfig config;
    config.deadAfter = 1;
    ServedEmulator served(config);
    ASSERT_TRUE(served.listening);
    std::unique_ptr<vekcom::UdpChannel> channel;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, served.server.Port(), 20, 1, channel), 0);
    uint16_t station = 0;
    ASSERT_EQ(channel->Connect(17, station), 0);
    int32_t status = 0;
    EXPECT_EQ(channel->ReadStatus(0, status), vek_error::kTimeout);
    served.Stop();
    EXPECT_EQ(served.emulator.Calls(), 2u);  // the retransmission was not a new call
}

// The digest's examples of the library's README, byte for byte.
TEST(Udp, DocumentedDigestExamples) {
    udp_protocol::Response connected;
    connected.call = udp_protocol::kCallConnect;
    connected.session = 0x01020304;
    connected.sequence = 4;
    connected.value = 1 | udp_protocol::kCanDigest << udp_protocol::kCapabilityShift;
    udp_protocol::Request digest = Simple(udp_protocol::kCallDigest, 0x01020304, 5);
    digest.kind = 0;
    digest.address = 0x00012345;
    digest.length = 3;
    udp_protocol::Response digested;
    digested.call = udp_protocol::kCallDigest;
    digested.session = 0x01020304;
    digested.sequence = 5;
    digested.value = static_cast<int32_t>(0xA36A6136u);
    std::vector<uint8_t> wire[3];
    udp_protocol::EncodeResponse(connected, wire[0]);
    udp_protocol::EncodeRequest(digest, wire[1]);
    udp_protocol::EncodeResponse(digested, wire[2]);
    const std::vector<uint8_t> expected[3] = {
        {0x56, 0x45, 0x4b, 0x52, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x04,
         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00},
        {0x56, 0x45, 0x4b, 0x51, 0x02, 0x07, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00,
         0x00, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00},
        {0x56, 0x45, 0x4b, 0x52, 0x02, 0x07, 0x04, 0x03, 0x02, 0x01, 0x05,
         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x61, 0x6a, 0xa3},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wire[i], expected[i]) << i;
    }
    udp_protocol::Request back;
    ASSERT_TRUE(udp_protocol::DecodeRequest(wire[1].data(), wire[1].size(), back));
    EXPECT_EQ(back.call, udp_protocol::kCallDigest);
    EXPECT_EQ(back.address, 0x00012345u);
    EXPECT_EQ(back.length, 3u);
    // A body of another size is no digest.
    std::vector<uint8_t> cut = wire[1];
    cut.pop_back();
    EXPECT_FALSE(udp_protocol::DecodeRequest(cut.data(), cut.size(), back));
    cut = wire[1];
    cut.push_back(0);
    EXPECT_FALSE(udp_protocol::DecodeRequest(cut.data(), cut.size(), back));
}

// A download through the emulator program, then digests over written, partly written and
// unwritten ranges: each matches the CRC of the program's flash image. Another session may
// ask while the download runs: a digest changes nothing.
TEST(Udp, DigestOfTheEmulatorProgramMatchesItsFlashImage) {
    ServedEmulator served;
    ASSERT_TRUE(served.listening);
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = UdpSetup(served.server.Port());
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    bool can = false;
    ASSERT_EQ(lib.VekCanDigest(h, &can), 0);
    EXPECT_TRUE(can);
    const uint8_t kind = 0x83;
    const uint8_t plain = 3;
    ASSERT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
    ASSERT_EQ(lib.VekFwDownload(h, 4, 1, &plain), 1);
    const std::vector<uint8_t> data = Pattern(672 * 5);
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(lib.VekFwDownloadData(h, 0x20000 + i * 672, 672, data.data() + i * 672), 0);
    }
    ChannelSetup other = UdpSetup(served.server.Port());
    VekHandle h2 = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h2, other, 17, nullptr), 0);
    uint32_t crc = 0;
    ASSERT_EQ(lib.VekFlashDigest(h2, 3, 0x20000, 672 * 5, &crc), 0);
    EXPECT_EQ(crc, Crc32Of(data.data(), data.size()));
    ASSERT_EQ(lib.VekComClose(h2, 0, nullptr), 0);
    const struct {
        uint32_t address;
        uint32_t length;
    } ranges[] = {{0x20000, 672 * 5}, {0x1FF00, 0x1000}, {0x20001, 1}, {0x90000, 4096}};
    for (const auto& r : ranges) {
        ASSERT_EQ(lib.VekFlashDigest(h, kind, r.address, r.length, &crc), 0);
        EXPECT_EQ(crc, ImageCrc(served.emulator.Image(3), r.address, r.length)) << r.address;
    }
    const uint8_t end[2] = {0x83, 0};
    ASSERT_EQ(lib.VekFwDownload(h, 18, 2, end), 0);
    // Refused (past the address space) or unanswered (the program stopped): the library's
    // code, and the CRC is left as it was.
    crc = 0x5A5A5A5A;
    EXPECT_EQ(lib.VekFlashDigest(h, 3, 0xFFFFFF00u, 0x101, &crc), err::kAddressWrap);
    served.Stop();
    EXPECT_EQ(lib.VekFlashDigest(h, 3, 0x20000, 672, &crc), err::kTimeout);
    EXPECT_EQ(crc, 0x5A5A5A5Au);
}

// A controller that does not announce the digest is reported as such and never asked.
TEST(Udp, ControllerWithoutTheDigestIsReportedAndNeverAsked) {
    vekemu::EmulatorConfig config;
    config.noDigest = true;
    ServedEmulator served(config);
    ASSERT_TRUE(served.listening);
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = UdpSetup(served.server.Port());
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    bool can = true;
    ASSERT_EQ(lib.VekCanDigest(h, &can), 0);
    EXPECT_FALSE(can);
    uint32_t crc = 7;
    EXPECT_EQ(lib.VekFlashDigest(h, 0, 0, 16, &crc), vek_error::kDigestNotSupported);
    EXPECT_EQ(crc, 7u);
    served.Stop();
    EXPECT_EQ(served.emulator.Calls(), 1u);  // the connect only
    // Asked anyway, by a client that does not look, it answers "unknown command".
    ServedEmulator again(config);
    ASSERT_TRUE(again.listening);
    std::unique_ptr<vekcom::UdpChannel> channel;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, again.server.Port(), 200, 1, channel), 0);
    uint16_t station = 0;
    ASSERT_EQ(channel->Connect(17, station), 0);
    EXPECT_FALSE(channel->CanDigest());
    EXPECT_EQ(channel->Digest(0, 0, 16, crc), err::kUnknownCommand);
}

TEST(Udp, ChannelWithoutPortCannotOpen) {
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = UdpSetup(0);
    VekHandle h = nullptr;
    EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), err::kPortOpenFailed);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
