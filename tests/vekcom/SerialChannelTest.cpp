// The serial channel against the emulated controller's serial server, joined by a line in
// memory that can damage frames, on a clock that moves only when a read waits.
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/SerialServer.h"
#include "emulator/VekEmulator.h"
#include "tests/emulator/EmulatorTestSupport.h"
#include "tests/fakes/MachineCode.h"
#include "tests/fakes/SerialPortFake.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcom/SerialChannel.h"
#include "vekcommon/SerialFrame.h"

namespace {

namespace err = vekcom_error;
namespace sf = serial_frame;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLink = 0x5EA1C0DE;

// What the line does to each frame that crosses it: with these chances, one byte of the
// frame is flipped, dropped or sent twice (at most one damage a frame).
struct Noise {
    double flip = 0;
    double drop = 0;
    double duplicate = 0;
};

// The library's port and the controller's port, joined. Bytes sent while the two ends run
// at different rates arrive as garbage, as on a real wire.
class MemoryLine {
public:
    explicit MemoryLine(const vekemu::EmulatorConfig& config = {}, Noise noise = {},
                        vekcom::SerialChannel::Settings settings = {})
        : emulator(config, clock),
          controllerPort(clock),
          server(emulator, controllerPort, 9600),
          m_noise(noise) {
        NewRun(settings, 250, kLink);
        controllerPort.onWrite = [this](const Bytes& b) {
            if (cutAnswers) {
                return;
            }
            if (answersToLose > 0) {
                --answersToLose;
                return;
            }
            const Bytes arrived = Cross(b);
            libraryPort->input.insert(libraryPort->input.end(), arrived.begin(), arrived.end());
        };
    }

    // A new library run on the same line: a fresh port at the settings' rate and a channel
    // with its own link id and first number, as after a run that died without closing.
    void NewRun(vekcom::SerialChannel::Settings settings, uint8_t firstSequence, uint32_t link) {
        auto port = std::make_unique<SerialPortFake>(clock);
        port->rate = settings.rate;
        libraryPort = port.get();
        libraryPort->onWrite = [this](const Bytes& b) { ToController(b); };
        channel = std::make_unique<vekcom::SerialChannel>(std::move(port), settings, clock,
                                                          firstSequence, link);
    }

    // Cuts the line: nothing reaches the controller any more, or no answer the library.
    bool cut = false;
    bool cutAnswers = false;
    int answersToLose = 0;  // the next answers the line swallows
    // Requests for which it answers true are lost on the way to the controller.
    std::function<bool(const Bytes&)> dropRequests;

    ClockSourceFake clock;
    vekemu::VekEmulator emulator;
    SerialPortFake controllerPort;
    vekemu::SerialServer server;
    SerialPortFake* libraryPort;  // owned by the channel
    std::unique_ptr<vekcom::SerialChannel> channel;

private:
    void ToController(const Bytes& b) {
        if (dropRequests && dropRequests(b)) {
            return;
        }
        if (!cut) {
            const Bytes arrived = Cross(b);
            server.Feed(arrived.data(), arrived.size());
        }
    }

    Bytes Cross(Bytes bytes) {
        if (libraryPort->rate != controllerPort.rate) {
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(m_random());
            }
            return bytes;
        }
        std::uniform_real_distribution<double> chance(0, 1);
        std::uniform_int_distribution<std::size_t> where(0, bytes.size() - 1);
        const double roll = chance(m_random);
        const std::size_t at = where(m_random);
        if (roll < m_noise.flip) {
            bytes[at] ^= static_cast<uint8_t>(1 + m_random() % 255);
        } else if (roll < m_noise.flip + m_noise.drop) {
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (roll < m_noise.flip + m_noise.drop + m_noise.duplicate) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes[at]);
        }
        return bytes;
    }

    Noise m_noise;
    std::mt19937 m_random{20261212};
};

Bytes Firmware(std::size_t size) {
    Bytes data(size);
    std::mt19937 random(7);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(random());
    }
    return data;
}

const uint8_t kStartKind0[] = {0x80};
const uint8_t kPollKind0[] = {0x00};
const uint8_t kEndKind0[] = {0x80, 0x00};

// A whole download as the download steps make it; the number of calls made.
uint64_t Download(vekcom::SerialChannel& channel, const Bytes& data, uint32_t base) {
    uint16_t station = 0;
    EXPECT_EQ(channel.Connect(17, station), 0);
    EXPECT_EQ(station, 1);
    int32_t status = 0;
    EXPECT_EQ(channel.ReadStatus(0, status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(channel.Command(16, kStartKind0, 1), 0);
    EXPECT_EQ(channel.Command(4, kPollKind0, 1), 1);
    uint64_t calls = 4;
    for (std::size_t at = 0; at < data.size(); at += 672) {
        const std::size_t n = std::min<std::size_t>(672, data.size() - at);
        EXPECT_EQ(
            channel.Data(base + static_cast<uint32_t>(at), data.data() + at, static_cast<int>(n)),
            0)
            << at;
        ++calls;
    }
    EXPECT_EQ(channel.Command(18, kEndKind0, 2), 0);
    EXPECT_EQ(channel.Close(0), 0);
    return calls + 2;
}

void ExpectImage(const vekemu::VekEmulator& emulator, uint32_t base, const Bytes& data) {
    const auto runs = emulator.Image(0).Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, base);
    EXPECT_TRUE(runs[0].second == data);
}

// A noisy line costs retransmissions, never a wrong byte in the flash, and a retransmitted
// request is answered from memory instead of being carried out again.
TEST(SerialChannelTest, DownloadsByteExactThroughANoisyLine) {
    const struct {
        const char* name;
        Noise noise;
    } cases[] = {
        {"clean", {}},
        {"flips", {0.25, 0, 0}},
        {"drops", {0, 0.25, 0}},
        {"duplicates", {0, 0, 0.25}},
        {"all three", {0.1, 0.1, 0.1}},
    };
    // Random bytes go plain; code goes deflated, where a frame answered from memory must
    // not be inflated twice.
    for (const bool code : {false, true}) {
        const Bytes data = code ? MachineCode(40 * 672 + 100) : Firmware(40 * 672 + 100);
        for (const auto& c : cases) {
            vekcom::SerialChannel::Settings settings;
            settings.retries = 8;
            MemoryLine line({}, c.noise, settings);
            const uint64_t calls = Download(*line.channel, data, 0x10000);
            ExpectImage(line.emulator, 0x10000, data);
            EXPECT_EQ(line.emulator.Calls(), calls) << c.name;
            EXPECT_EQ(line.channel->Stats().deflatedChunks > 0, code) << c.name;
            if (c.noise.flip + c.noise.drop + c.noise.duplicate > 0) {
                EXPECT_GT(line.channel->Stats().retransmissions, 0u) << c.name;
                EXPECT_GT(line.server.Stats().replays, 0u) << c.name;
                EXPECT_GT(line.server.Stats().dropped + line.channel->Stats().dropped, 0u)
                    << c.name;
            } else {
                EXPECT_EQ(line.channel->Stats().retransmissions, 0u);
            }
        }
    }
}

// A silent line: the first frame and every retransmission begin with a delimiter, each
// attempt waits the frames' wire time at the current rate plus the answer time, then 22.
TEST(SerialChannelTest, SilentLineEndsInTimeoutAfterTheRetransmissions) {
    const struct {
        uint32_t rate;
        uint32_t minAttemptMs;  // a 672-byte chunk's frame and its answer on the wire, + 100
    } cases[] = {{9600, 731 + 100}, {38400, 183 + 100}, {115200, 61 + 100}};
    for (const auto& c : cases) {
        vekcom::SerialChannel::Settings settings;
        settings.rate = c.rate;
        settings.answerMs = 100;
        settings.retries = 2;
        MemoryLine line({}, {}, settings);
        line.cut = true;
        const Bytes chunk(672, 0x11);
        const uint64_t before = line.clock.ticks;
        EXPECT_EQ(line.channel->Data(0, chunk.data(), 672), err::kTimeout);
        const auto& writes = line.libraryPort->writes;
        ASSERT_EQ(writes.size(), 3u);
        for (const Bytes& w : writes) {
            EXPECT_EQ(w.front(), 0x00);
            EXPECT_EQ(w, writes[0]);  // the same frame, same sequence number
        }
        const uint64_t perAttempt = (line.clock.ticks - before) / 3;
        EXPECT_GE(perAttempt, c.minAttemptMs) << c.rate;
        EXPECT_LE(perAttempt, c.minAttemptMs + 5) << c.rate;
    }
}

// Once the line answers again, only the first frame after the silence carries a leading
// delimiter; a line in step needs none.
TEST(SerialChannelTest, LeadingDelimiterOnlyWhileTheLineIsInDoubt) {
    MemoryLine line;
    uint16_t station = 0;
    ASSERT_EQ(line.channel->Connect(0, station), 0);
    int32_t status = 0;
    ASSERT_EQ(line.channel->ReadStatus(0, status), 0);
    const auto& writes = line.libraryPort->writes;
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].front(), 0x00);
    EXPECT_NE(writes[1].front(), 0x00);
}

// A controller that goes silent mid-transfer: the call it swallows ends in 22, the flash
// holds exactly the chunks it carried out, and later calls do not succeed either.
TEST(SerialChannelTest, ControllerDyingMidTransferGivesTimeoutAndNoMore) {
    vekemu::EmulatorConfig config;
    config.deadAfter = 10;  // connect, status, start, poll, then 6 chunks
    vekcom::SerialChannel::Settings settings;
    settings.retries = 1;
    MemoryLine line(config, {}, settings);
    const Bytes data = Firmware(10 * 672);
    uint16_t station = 0;
    ASSERT_EQ(line.channel->Connect(17, station), 0);
    int32_t status = 0;
    ASSERT_EQ(line.channel->ReadStatus(0, status), 0);
    ASSERT_EQ(line.channel->Command(16, kStartKind0, 1), 0);
    ASSERT_EQ(line.channel->Command(4, kPollKind0, 1), 1);
    std::vector<int> results;
    for (int i = 0; i < 8; ++i) {
        results.push_back(
            line.channel->Data(static_cast<uint32_t>(i * 672), data.data() + i * 672, 672));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 22, 22}));
    EXPECT_EQ(line.channel->Command(18, kEndKind0, 2), err::kTimeout);
    ExpectImage(line.emulator, 0, Bytes(data.begin(), data.begin() + 6 * 672));
}

// The last frame the library sent, without its body.
sf::Request LastRequest(const SerialPortFake& port) {
    sf::FrameReader reader;
    reader.SetLink(kLink);
    sf::Request request;
    for (uint8_t b : port.writes.back()) {
        if (reader.Push(b) && sf::ParseRequest(reader.Content(), request)) {
            request.body = nullptr;
            return request;
        }
    }
    return sf::Request();
}

uint8_t LastCall(const SerialPortFake& port) {
    return LastRequest(port).call;
}

// Chunks that continue the last one go without their address, but a chunk whose answer
// never came may or may not have been carried out: the chunk after it carries its address
// again, so it lands where it belongs either way.
TEST(SerialChannelTest, ChunkAfterALostAnswerCarriesItsAddress) {
    for (const bool requestArrived : {false, true}) {
        vekcom::SerialChannel::Settings settings;
        settings.retries = 1;
        MemoryLine line({}, {}, settings);
        const Bytes data = Firmware(4 * 672);
        auto chunk = [&](int i) {
            return line.channel->Data(static_cast<uint32_t>(i * 672), data.data() + i * 672, 672);
        };
        uint16_t station = 0;
        ASSERT_EQ(line.channel->Connect(17, station), 0);
        ASSERT_EQ(line.channel->Command(16, kStartKind0, 1), 0);
        ASSERT_EQ(line.channel->Command(4, kPollKind0, 1), 1);
        EXPECT_EQ(chunk(0), 0);
        EXPECT_EQ(LastCall(*line.libraryPort), sf::kCallData);
        EXPECT_EQ(chunk(1), 0);
        EXPECT_EQ(LastCall(*line.libraryPort), sf::kCallDataNext);
        (requestArrived ? line.cutAnswers : line.cut) = true;
        EXPECT_EQ(chunk(2), err::kTimeout);
        line.cut = line.cutAnswers = false;
        EXPECT_EQ(chunk(3), 0);
        EXPECT_EQ(LastCall(*line.libraryPort), sf::kCallData) << requestArrived;

        const auto runs = line.emulator.Image(0).Runs();
        if (requestArrived) {
            ExpectImage(line.emulator, 0, data);
        } else {
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_EQ(runs[0].first, 0u);
            EXPECT_TRUE(runs[0].second == Bytes(data.begin(), data.begin() + 2 * 672));
            EXPECT_EQ(runs[1].first, 3u * 672);
            EXPECT_TRUE(runs[1].second == Bytes(data.begin() + 3 * 672, data.end()));
        }
    }
}

// The transcript's lines with the wire size of each data call taken out (and added up in
// `wire`): what the controller was asked and what it wrote.
std::vector<std::string> WithoutWireSizes(const std::vector<std::string>& lines, uint64_t& wire,
                                          std::size_t& withWire) {
    std::vector<std::string> out;
    for (std::string line : lines) {
        const std::size_t at = line.find(" wire=");
        if (at != std::string::npos) {
            const std::size_t end = line.find(' ', at + 1);
            wire += std::stoull(line.substr(at + 6, end - at - 6));
            line.erase(at, end - at);
            ++withWire;
        }
        out.push_back(line);
    }
    return out;
}

// A controller that can inflate gets code deflated, one that cannot gets it plain: the same
// calls answered the same way, the same bytes written, only fewer bytes on the wire. Bytes
// that do not shrink go plain in the middle of the stream, and the code after them lands
// right as well.
TEST(SerialChannelTest, ControllerThatInflatesAndOneThatCannotEndTheSame) {
    Bytes data = MachineCode(20 * 672);
    const Bytes random = Firmware(3 * 672);
    const Bytes more = MachineCode(10 * 672 + 5, 9);
    data.insert(data.end(), random.begin(), random.end());
    data.insert(data.end(), more.begin(), more.end());
    const std::size_t chunks = 34;
    ScratchDir dir;
    struct Outcome {
        std::vector<std::string> transcript;
        uint64_t wire = 0;
        std::size_t withWire = 0;
        uint64_t deflated = 0;
    } outcomes[2];
    for (const bool inflates : {false, true}) {
        vekemu::EmulatorConfig config;
        config.transcriptPath = dir.Path(inflates ? "inflating.txt" : "plain.txt");
        MemoryLine line(config);
        line.server.SetInflates(inflates);
        const uint64_t calls = Download(*line.channel, data, 0x10000);
        ExpectImage(line.emulator, 0x10000, data);
        EXPECT_EQ(line.channel->Deflating(), inflates);
        Outcome& o = outcomes[inflates];
        o.transcript = WithoutWireSizes(Lines(ReadFile(config.transcriptPath)), o.wire, o.withWire);
        o.deflated = line.channel->Stats().deflatedChunks;
        EXPECT_EQ(o.transcript.size(), calls) << inflates;
        EXPECT_EQ(o.withWire, chunks) << inflates;
    }
    EXPECT_EQ(outcomes[0].transcript, outcomes[1].transcript);
    EXPECT_EQ(outcomes[0].deflated, 0u);
    EXPECT_GE(outcomes[1].deflated, 30u);  // every code chunk but perhaps the 5-byte tail
    EXPECT_LT(outcomes[1].wire, outcomes[0].wire * 3 / 4);
}

// Both ends' streams must hold the same history. A retransmitted chunk answered from memory
// was inflated once, so the stream goes on; a chunk that ended in 22 may or may not have been
// inflated, so the next one restarts the stream at both ends. Either way the flash gets the
// right bytes.
TEST(SerialChannelTest, DeflateStreamsStayInStepWhenFramesAreLost) {
    const struct {
        const char* name;
        int answersToLose;
        bool cut;
        bool cutAnswers;
        int result;         // of the chunk that met the loss
        bool arrived;       // whether the controller wrote it
        uint8_t nextFlags;  // of the chunk after it
        uint64_t replays;   // retransmissions the controller answered from memory
    } cases[] = {
        {"answer lost once", 1, false, false, 0, true, 0, 1},
        {"answers lost for good", 0, false, true, err::kTimeout, true,
         sf::kDeflatedRestart | sf::kDeflatedAddress, 1},
        {"requests lost for good", 0, true, false, err::kTimeout, false,
         sf::kDeflatedRestart | sf::kDeflatedAddress, 0},
    };
    const Bytes data = MachineCode(6 * 672);
    for (const auto& c : cases) {
        vekcom::SerialChannel::Settings settings;
        settings.retries = 1;
        MemoryLine line({}, {}, settings);
        auto chunk = [&](int i) {
            return line.channel->Data(static_cast<uint32_t>(i * 672), data.data() + i * 672, 672);
        };
        uint16_t station = 0;
        ASSERT_EQ(line.channel->Connect(17, station), 0);
        ASSERT_EQ(line.channel->Command(16, kStartKind0, 1), 0);
        ASSERT_EQ(line.channel->Command(4, kPollKind0, 1), 1);
        EXPECT_EQ(chunk(0), 0);
        EXPECT_EQ(LastRequest(*line.libraryPort).flags,
                  sf::kDeflatedRestart | sf::kDeflatedAddress);
        EXPECT_EQ(chunk(1), 0);
        line.answersToLose = c.answersToLose;
        line.cut = c.cut;
        line.cutAnswers = c.cutAnswers;
        EXPECT_EQ(chunk(2), c.result) << c.name;
        line.cut = line.cutAnswers = false;
        for (int i = 3; i < 6; ++i) {
            EXPECT_EQ(chunk(i), 0) << c.name << " " << i;
            if (i == 3) {
                const sf::Request next = LastRequest(*line.libraryPort);
                EXPECT_EQ(next.call, sf::kCallDataDeflated) << c.name;
                EXPECT_EQ(next.flags, c.nextFlags) << c.name;
            }
        }
        EXPECT_EQ(line.channel->Stats().deflatedChunks, 6u) << c.name;
        EXPECT_EQ(line.server.Stats().replays, c.replays) << c.name;
        if (c.arrived) {
            ExpectImage(line.emulator, 0, data);
        } else {
            const auto runs = line.emulator.Image(0).Runs();
            ASSERT_EQ(runs.size(), 2u) << c.name;
            EXPECT_TRUE(runs[0].second == Bytes(data.begin(), data.begin() + 2 * 672));
            EXPECT_EQ(runs[1].first, 3u * 672);
            EXPECT_TRUE(runs[1].second == Bytes(data.begin() + 3 * 672, data.end()));
        }
    }
}

// Command 3 moves both ends to the new rate once the answer is through; a refused rate moves
// nothing; closing takes the controller back to its configured rate.
TEST(SerialChannelTest, LineSpeedSwitchesBothEndsAndCloseRestoresTheController) {
    vekemu::EmulatorConfig config;
    config.refusedRates = {57600};
    MemoryLine line(config);
    uint16_t station = 0;
    ASSERT_EQ(line.channel->Connect(17, station), 0);
    const uint8_t refused[] = {0x00, 0x00, 0xE1, 0x00};  // 57600, big-endian
    EXPECT_EQ(line.channel->Command(3, refused, 4), err::kRateRefused);
    EXPECT_EQ(line.channel->Rate(), 9600u);
    EXPECT_TRUE(line.controllerPort.rates.empty());

    const uint8_t fast[] = {0x00, 0x01, 0xC2, 0x00};  // 115200
    EXPECT_EQ(line.channel->Command(3, fast, 4), 0);
    EXPECT_EQ(line.channel->Rate(), 115200u);
    EXPECT_EQ(line.libraryPort->rate, 115200u);
    EXPECT_EQ(line.controllerPort.rate, 115200u);
    // Each end's last frame at the old rate left before its switch.
    ASSERT_FALSE(line.controllerPort.drainsAtRates.empty());
    EXPECT_GE(line.controllerPort.drainsAtRates.back(), 1);
    ASSERT_FALSE(line.libraryPort->drainsAtRates.empty());
    EXPECT_GE(line.libraryPort->drainsAtRates.back(), 1);
    // The line works at the new rate.
    int32_t status = 0;
    EXPECT_EQ(line.channel->ReadStatus(0, status), 0);
    EXPECT_EQ(line.channel->Close(0), 0);
    EXPECT_EQ(line.controllerPort.rate, 9600u);
    EXPECT_EQ(line.server.Rate(), 9600u);
}

// A line-speed command whose answer does not come: the channel asks at the new rate, then at
// the old one, and goes on at the rate that answers. Only a line that answers at neither
// gives 22, so that a lost answer never turns into a failure of the next step.
TEST(SerialChannelTest, LostSwitchAnswerIsFoundAtTheRateThatAnswers) {
    const uint8_t fast[] = {0x00, 0x01, 0xC2, 0x00};  // 115200
    const struct {
        const char* name;
        bool loseAnswer;    // the controller switched, its answer is lost
        bool loseRequests;  // the command never reaches the controller
        bool deadAfter;     // nothing gets through any more
        int result;
        uint32_t rate;        // the library's rate afterwards
        uint32_t controller;  // the controller's
    } cases[] = {
        {"answer lost after the switch", true, false, false, 0, 115200, 115200},
        {"command lost, still at the old rate", false, true, false, err::kRateRefused, 9600, 9600},
        {"line dead at both rates", true, false, true, err::kTimeout, 9600, 115200},
    };
    for (const auto& c : cases) {
        vekcom::SerialChannel::Settings settings;
        settings.retries = 2;
        MemoryLine line({}, {}, settings);
        uint16_t station = 0;
        ASSERT_EQ(line.channel->Connect(17, station), 0) << c.name;
        if (c.loseAnswer) {
            line.answersToLose = 1;
        }
        // Every attempt of the command is lost, the probes get through.
        int left = static_cast<int>(settings.retries) + 1;
        if (c.loseRequests) {
            line.dropRequests = [&left](const Bytes&) { return left-- > 0; };
        }
        if (c.deadAfter) {
            line.cutAnswers = true;
        }
        EXPECT_EQ(line.channel->Command(3, fast, 4), c.result) << c.name;
        EXPECT_EQ(line.channel->Rate(), c.rate) << c.name;
        EXPECT_EQ(line.libraryPort->rate, c.rate) << c.name;
        EXPECT_EQ(line.server.Rate(), c.controller) << c.name;
        if (c.result != err::kTimeout) {
            // The line works at the rate found, and nothing was carried out twice.
            int32_t status = 0;
            EXPECT_EQ(line.channel->ReadStatus(0, status), 0) << c.name;
            EXPECT_EQ(line.channel->Close(0), 0) << c.name;
        }
    }
}

// A run that died at a raised rate leaves the controller there until its silence time is
// over; the next run's connect finds it at that rate at once, and downloads.
TEST(SerialChannelTest, ConnectFindsAControllerLeftAtARaisedRate) {
    const Bytes data = Firmware(3 * 672);
    for (const uint32_t raised : {115200u, 38400u}) {
        MemoryLine line;
        uint16_t station = 0;
        ASSERT_EQ(line.channel->Connect(17, station), 0);
        const uint8_t rate[] = {static_cast<uint8_t>(raised >> 24),
                                static_cast<uint8_t>(raised >> 16),
                                static_cast<uint8_t>(raised >> 8), static_cast<uint8_t>(raised)};
        ASSERT_EQ(line.channel->Command(3, rate, 4), 0);
        ASSERT_EQ(line.channel->Command(16, kStartKind0, 1), 0);
        ASSERT_EQ(line.channel->Command(4, kPollKind0, 1), 1);
        ASSERT_EQ(line.channel->Data(0, data.data(), 672), 0);  // then the run is killed
        ASSERT_EQ(line.server.Rate(), raised);

        line.NewRun(vekcom::SerialChannel::Settings(), 17, kLink + 1);
        Download(*line.channel, data, 0x1000);
        EXPECT_EQ(line.channel->Rate(), raised) << raised;
        ExpectImage(line.emulator, 0x1000, data);
        EXPECT_EQ(line.server.Rate(), 9600u) << raised;  // back after the close
    }
}

// Many links one after the other on one controller, each beginning with the number of the
// last request of the link before it: every CONNECT opens its link, none ends in 22.
TEST(SerialChannelTest, EveryConnectOpensANewLinkWhateverItsNumber) {
    MemoryLine line;
    uint8_t first = 250;
    for (uint32_t link = 1; link <= 600; ++link) {
        line.NewRun(vekcom::SerialChannel::Settings(), first, kLink + link);
        uint16_t station = 0;
        int32_t status = 0;
        ASSERT_EQ(line.channel->Connect(17, station), 0) << link;
        ASSERT_EQ(line.channel->ReadStatus(0, status), 0) << link;
        ASSERT_EQ(line.channel->Close(0), 0) << link;
        // This link's CLOSE had number first + 3; the next link's CONNECT gets it too.
        first = static_cast<uint8_t>(first + 2);
    }
    EXPECT_EQ(line.server.Stats().replays, 0u);
}

// When the library's end cannot follow the switch, the line is dead: 22, not a hang.
TEST(SerialChannelTest, SwitchThatFailsOnOneEndEndsInTimeout) {
    vekcom::SerialChannel::Settings settings;
    settings.retries = 2;
    MemoryLine line({}, {}, settings);
    uint16_t station = 0;
    ASSERT_EQ(line.channel->Connect(17, station), 0);
    line.libraryPort->acceptsRates = false;
    const uint8_t fast[] = {0x00, 0x01, 0xC2, 0x00};
    EXPECT_EQ(line.channel->Command(3, fast, 4), 0);
    int32_t status = 0;
    EXPECT_EQ(line.channel->ReadStatus(0, status), err::kTimeout);
    EXPECT_EQ(line.emulator.Calls(), 2u);  // the status request never made sense to it
}

// Answers that are not the awaited one are passed over: a stale answer with the previous
// sequence number, an answer to another call, a frame with a bad CRC.
TEST(SerialChannelTest, OnlyTheAwaitedAnswerCounts) {
    ClockSourceFake clock;
    auto owned = std::make_unique<SerialPortFake>(clock);
    SerialPortFake* port = owned.get();
    vekcom::SerialChannel::Settings settings;
    settings.retries = 0;
    vekcom::SerialChannel channel(std::move(owned), settings, clock, 40,
                                  kLink);  // first request: 41
    auto answer = [](uint8_t call, uint8_t sequence, uint8_t result, int32_t value) {
        sf::Answer a;
        a.call = call;
        a.sequence = sequence;
        a.result = result;
        a.value = value;
        Bytes wire;
        sf::EncodeAnswer(a, kLink, wire);
        return wire;
    };
    Bytes badCrc = answer(sf::kCallStatus, 41, 0, 99);
    badCrc[badCrc.size() - 2] ^= 0x10;
    port->onWrite = [&](const Bytes&) {
        for (const Bytes& w : {answer(sf::kCallStatus, 40, 0, 7), answer(sf::kCallStop, 41, 0, 7),
                               badCrc, answer(sf::kCallStatus, 41, 0, 4)}) {
            port->input.insert(port->input.end(), w.begin(), w.end());
        }
    };
    int32_t status = 0;
    EXPECT_EQ(channel.ReadStatus(0, status), 0);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(channel.Stats().dropped, 3u);
}

// A controller left at a switched rate by a library that never closed returns to its
// configured rate once the line has been silent long enough, and not before: a request at
// the new rate starts the silence again.
TEST(SerialServerTest, SilenceAtASwitchedRateReturnsToTheConfiguredRate) {
    ClockSourceFake clock;
    vekemu::VekEmulator emulator({}, clock);
    SerialPortFake port(clock);
    vekemu::SerialServer server(emulator, port, 9600, nullptr, clock);
    auto send = [&](uint8_t call, uint8_t sequence, int32_t code, const Bytes& body) {
        sf::Request r;
        r.call = call;
        r.sequence = sequence;
        r.code = code;
        r.body = body.data();
        r.bodySize = body.size();
        r.link = kLink;
        Bytes wire;
        sf::EncodeRequest(r, kLink, false, wire);
        server.Feed(wire.data(), wire.size());
    };
    send(sf::kCallConnect, 1, 0, {});
    send(sf::kCallCommand, 2, 3, {0x00, 0x01, 0xC2, 0x00});
    ASSERT_EQ(server.Rate(), 115200u);
    const uint32_t step = vekemu::SerialServer::kRateFallbackMs / 4;
    for (int i = 0; i < 3; ++i) {
        server.ServeOne(step);
    }
    send(sf::kCallStatus, 3, 0, {});
    for (int i = 0; i < 3; ++i) {
        server.ServeOne(step);
    }
    EXPECT_EQ(server.Rate(), 115200u);
    server.ServeOne(step);
    EXPECT_EQ(server.Rate(), 9600u);
    EXPECT_EQ(port.rate, 9600u);
}

// The controller's side of the sequence numbers, frame by frame.
TEST(SerialServerTest, RepeatsAreAnsweredFromMemoryAndOthersDropped) {
    ClockSourceFake clock;
    vekemu::VekEmulator emulator({}, clock);
    SerialPortFake port(clock);
    vekemu::SerialServer server(emulator, port, 9600);
    auto send = [&](uint8_t call, uint8_t sequence, int32_t mode, uint32_t link) {
        sf::Request r;
        r.call = call;
        r.sequence = sequence;
        r.mode = mode;
        r.link = link;
        Bytes wire;
        sf::EncodeRequest(r, link, false, wire);
        const std::size_t before = port.writes.size();
        server.Feed(wire.data(), wire.size());
        return port.writes.size() > before ? port.writes.back() : Bytes();
    };
    const struct {
        const char* name;
        uint8_t call;
        uint8_t sequence;
        int32_t mode;
        uint32_t link;
        bool answered;
        uint64_t calls;  // carried out so far
    } steps[] = {
        {"connect starts a sequence", sf::kCallConnect, 200, 17, kLink, true, 1},
        {"the next number", sf::kCallStatus, 201, 0, kLink, true, 2},
        {"a retransmission", sf::kCallStatus, 201, 0, kLink, true, 2},
        {"same number, other content", sf::kCallStatus, 201, 5, kLink, false, 2},
        {"a number skipped after a lost request", sf::kCallStop, 203, 8, kLink, true, 3},
        {"connect with any number", sf::kCallConnect, 7, 17, kLink, true, 4},
        {"wraps after 255", sf::kCallConnect, 255, 0, kLink, true, 5},
        {"to 0", sf::kCallStatus, 0, 0, kLink, true, 6},
        {"to 0 again", sf::kCallStatus, 0, 0, kLink, true, 6},
        {"a new link's connect with the last request's number", sf::kCallConnect, 0, 17, kLink + 1,
         true, 7},
        {"its retransmission", sf::kCallConnect, 0, 17, kLink + 1, true, 7},
        {"a late frame of the earlier link", sf::kCallStatus, 1, 0, kLink, false, 7},
        {"the new link goes on", sf::kCallStatus, 1, 0, kLink + 1, true, 8},
    };
    Bytes lastAnswer;
    for (const auto& s : steps) {
        const Bytes answer = send(s.call, s.sequence, s.mode, s.link);
        EXPECT_EQ(!answer.empty(), s.answered) << s.name;
        EXPECT_EQ(emulator.Calls(), s.calls) << s.name;
        if (std::string(s.name) == "a retransmission" ||
            std::string(s.name) == "its retransmission") {
            EXPECT_EQ(answer, lastAnswer) << s.name;
        }
        lastAnswer = answer;
    }
    EXPECT_EQ(server.Stats().replays, 3u);
    EXPECT_EQ(server.Stats().dropped, 2u);
}

}  // namespace
