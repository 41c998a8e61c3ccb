// The library's calls after the operator's cancel: a call waiting for a dead line gives up
// within one wait slice, a call made after the cancel makes one short attempt, and after a
// second cancel no call waits at all. Checked by what reached the line (datagrams, frames)
// and a fake clock, never by timing.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/emulator/EmulatorTestSupport.h"
#include "tests/fakes/SerialPortFake.h"
#include "vekcom/CallBudget.h"
#include "vekcom/SerialChannel.h"
#include "vekcom/UdpChannel.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcommon/UdpSocket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// The largest settings the ini file allows.
constexpr uint32_t kLongestTimeoutMs = 60000;
constexpr uint32_t kMostRetries = 20;
// The serial tests' controller never answers, so any link id serves.
constexpr uint32_t kAnyLink = 0x00C0FFEE;

class CallBudgetTest : public ::testing::Test {
protected:
    void SetUp() override { vekcom::SetCallLimit(CallLimit::kNone); }
    void TearDown() override { vekcom::SetCallLimit(CallLimit::kNone); }
};

// A controller that takes every datagram and never answers.
struct SilentPeer {
    SilentPeer() {
        socket.Open();
        socket.Bind(kLoopback, 0);
    }
    // True when a datagram arrived within `ms`.
    bool Receives(uint32_t ms) {
        socket.SetReceiveTimeout(ms);
        uint8_t buffer[2048];
        std::size_t size = 0;
        uint32_t from = 0;
        uint16_t port = 0;
        return socket.ReceiveFrom(buffer, sizeof buffer, size, from, port) ==
               vekcommon::UdpSocket::Received::kData;
    }
    vekcommon::UdpSocket socket;
};

TEST_F(CallBudgetTest, UdpCallsAfterACancelMakeOneAttemptAndAStopSendsNothing) {
    SilentPeer peer;
    std::unique_ptr<vekcom::UdpChannel> channel;
    ASSERT_EQ(vekcom::UdpChannel::Open(kLoopback, peer.socket.LocalPort(), kLongestTimeoutMs,
                                       kMostRetries, channel),
              vekcom_error::kOk);

    // The call in flight: it would wait 21 minutes; the cancel ends it after its first try.
    int waiting = -1;
    std::thread call([&] {
        int32_t status = 0;
        waiting = channel->ReadStatus(0, status);
    });
    ASSERT_TRUE(peer.Receives(10000));
    vekcom::SetCallLimit(CallLimit::kCancel);
    call.join();
    EXPECT_EQ(waiting, vekcom_error::kTimeout);
    EXPECT_EQ(channel->Stats().retransmissions, 0u);

    // The abort after the cancel: one datagram, no retransmission.
    EXPECT_EQ(channel->Command(255, nullptr, 0), vekcom_error::kTimeout);
    EXPECT_TRUE(peer.Receives(10000));
    EXPECT_EQ(channel->Stats().retransmissions, 0u);
    EXPECT_EQ(channel->Stats().requests, 2u);

    // A second cancel: the close sends nothing and releases the socket.
    vekcom::SetCallLimit(CallLimit::kStop);
    EXPECT_EQ(channel->Close(0), vekcom_error::kTimeout);
    EXPECT_FALSE(peer.Receives(200));
}

TEST_F(CallBudgetTest, SerialCallsAfterACancelWaitOneShortAttempt) {
    struct Case {
        const char* name;
        uint32_t answerMs;
        uint32_t waitedAnswerMs;  // the answer time the single attempt waited
    };
    const Case cases[] = {
        {"longest answer time", kLongestTimeoutMs, vekcom::CallBudget::kCancelAttemptMs},
        {"answer time shorter than the cancel's", 120, 120},
    };
    for (const Case& c : cases) {
        ClockSourceFake clock;
        auto owned = std::make_unique<SerialPortFake>(clock);
        SerialPortFake& port = *owned;
        vekcom::SerialChannel::Settings settings;
        settings.answerMs = c.answerMs;
        settings.retries = kMostRetries;
        vekcom::SerialChannel channel(std::move(owned), settings, clock, 0, kAnyLink);

        vekcom::SetCallLimit(CallLimit::kCancel);
        const uint64_t start = clock.ticks;
        EXPECT_EQ(channel.Command(255, nullptr, 0), vekcom_error::kTimeout) << c.name;
        ASSERT_EQ(port.writes.size(), 1u) << c.name;
        const uint32_t wire = channel.AttemptMs(port.writes[0].size()) - c.answerMs;
        EXPECT_EQ(clock.ticks - start, wire + c.waitedAnswerMs) << c.name;

        // The close releases the port, so what it sends is counted on the way.
        int sentAfterStop = 0;
        port.onWrite = [&](const std::vector<uint8_t>&) { ++sentAfterStop; };
        vekcom::SetCallLimit(CallLimit::kStop);
        EXPECT_EQ(channel.Close(0), vekcom_error::kTimeout) << c.name;
        EXPECT_EQ(sentAfterStop, 0) << c.name << ": nothing sent after a second cancel";
        vekcom::SetCallLimit(CallLimit::kNone);
    }
}

// A serial call in flight gives up within one slice of the cancel, however long its
// configured wait and retries.
TEST_F(CallBudgetTest, SerialCallInFlightGivesUpWithinASlice) {
    class CancellingClock : public ClockSourceFake {
    public:
        uint64_t cancelAt = 0;
        void Sleep(uint32_t ms) override {
            ClockSourceFake::Sleep(ms);
            if (ticks >= cancelAt) {
                vekcom::SetCallLimit(CallLimit::kCancel);
            }
        }
    };
    CancellingClock clock;
    clock.cancelAt = clock.ticks + 1234;
    auto owned = std::make_unique<SerialPortFake>(clock);
    SerialPortFake& port = *owned;
    vekcom::SerialChannel::Settings settings;
    settings.answerMs = kLongestTimeoutMs;
    settings.retries = kMostRetries;
    vekcom::SerialChannel channel(std::move(owned), settings, clock, 0, kAnyLink);

    int32_t status = 0;
    EXPECT_EQ(channel.ReadStatus(0, status), vekcom_error::kTimeout);
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_LE(clock.ticks, clock.cancelAt + vekcom::CallBudget::kSliceMs);
    for (const uint32_t slept : clock.sleeps) {
        EXPECT_LE(slept, vekcom::CallBudget::kSliceMs);
    }
}

}  // namespace
