// The library's serial channel and vek-emulator --serial as two ends of a line made of
// pseudo-terminals: downloads byte-exact into the flash image files, the rate switch, a
// relay that damages bytes, a controller that dies, and ports that cannot be opened.
#include <signal.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/emulator/EmulatorProgram.h"
#include "tests/emulator/EmulatorTestSupport.h"
#include "tests/fakes/PseudoTerminalLine.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcommon/SerialPort.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/VekComLib.h"

namespace {

namespace err = vekcom_error;
using Bytes = std::vector<uint8_t>;

ChannelSetup SerialSetup(const std::string& device, uint32_t answerMs = 100, uint32_t retries = 3) {
    ChannelSetup s = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(s, false);
    s.setChannelType(ChannelSetup::kSerial);
    s.setComPort(7);
    s.setBaudRate(9600);
    s.SetText(vekcom::setup_bytes::kSerialDeviceOffset, vekcom::setup_bytes::kSerialDeviceSize,
              device);
    s.SetLe32(vekcom::setup_bytes::kSerialTimeoutOffset, answerMs);
    s.SetLe32(vekcom::setup_bytes::kSerialRetriesOffset, retries);
    return s;
}

Bytes Firmware(std::size_t size, uint32_t seed) {
    Bytes data(size);
    std::mt19937 random(seed);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(random());
    }
    return data;
}

// The image file's line for one run of bytes.
std::string ImageLine(uint32_t address, const Bytes& data) {
    std::ostringstream line;
    char head[16];
    std::snprintf(head, sizeof head, "%08x", address);
    line << head << ' ' << data.size() << ' ';
    for (uint8_t b : data) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        line << hex;
    }
    line << '\n';
    return line.str();
}

// vek-emulator on the second end of the line, its records in a scratch folder.
class SerialEmulator {
public:
    SerialEmulator(const PseudoTerminalLine& line, const ScratchDir& dir,
                   std::vector<std::string> options = {})
        : program(Arguments(line, dir, std::move(options))) {
        started = program.Line() == "vek-emulator serving " + line.Second() + " at 9600 baud\n";
    }
    // Stops it; its counters line.
    std::string Stop() {
        program.Signal(SIGTERM);
        const std::string counters = program.Line();
        exitCode = program.Wait();
        return counters;
    }

    Program program;
    bool started = false;
    int exitCode = -1;

private:
    static std::vector<std::string> Arguments(const PseudoTerminalLine& line, const ScratchDir& dir,
                                              std::vector<std::string> options) {
        std::vector<std::string> args = {"--serial", line.Second(),  "--image-dir",
                                         dir.Path(), "--transcript", dir.Path("t.txt")};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
};

// Connect, stop, switch to 115200, start kind 0, poll, the chunks, end, close. Every call's
// result in order.
std::vector<int> Download(vekcom::VekComLib& lib, ChannelSetup& setup, const Bytes& data,
                          uint32_t address) {
    std::vector<int> results;
    VekHandle h = nullptr;
    results.push_back(lib.VekConnectChannel(&h, setup, 17, nullptr));
    if (results.back() != 0) {
        return results;
    }
    results.push_back(lib.VekStop(h, 8));
    const uint8_t rate[] = {0x00, 0x01, 0xC2, 0x00};
    results.push_back(lib.VekFwDownload(h, 3, 4, rate));
    const uint8_t start = 0x80;
    results.push_back(lib.VekFwDownload(h, 16, 1, &start));
    const uint8_t kind = 0;
    results.push_back(lib.VekFwDownload(h, 4, 1, &kind));
    for (std::size_t at = 0; at < data.size(); at += 672) {
        const int n = static_cast<int>(std::min<std::size_t>(672, data.size() - at));
        results.push_back(
            lib.VekFwDownloadData(h, address + static_cast<uint32_t>(at), n, data.data() + at));
    }
    const uint8_t end[] = {0x80, 0x00};
    results.push_back(lib.VekFwDownload(h, 18, 2, end));
    results.push_back(lib.VekComClose(h, 0, nullptr));
    return results;
}

std::vector<int> Expected(std::size_t chunks) {
    std::vector<int> r = {0, 0, 0, 0, 1};
    r.insert(r.end(), chunks, 0);
    r.insert(r.end(), {0, 0});
    return r;
}

TEST(SerialLine, DownloadsByteExactAndSwitchesTheRate) {
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ready());
    ScratchDir dir;
    SerialEmulator emulator(line, dir);
    ASSERT_TRUE(emulator.started);

    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = SerialSetup(line.First());
    const Bytes data = Firmware(20 * 672 + 5, 1);
    EXPECT_EQ(Download(lib, setup, data, 0x00020000), Expected(21));
    EXPECT_EQ(setup.connected(), 1u);

    // Closed and back at 9600: the next link connects at the configured rate.
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    EXPECT_EQ(lib.VekComClose(h, 0, nullptr), 0);

    EXPECT_EQ(emulator.Stop(), "vek-emulator stopped: requests 30 replays 0 dropped 0\n");
    EXPECT_EQ(emulator.exitCode, 0);
    EXPECT_EQ(ReadFile(dir.Path("flash-0.txt")), ImageLine(0x00020000, data));
    const std::vector<std::string> transcript = Lines(ReadFile(dir.Path("t.txt")));
    ASSERT_EQ(transcript.size(), 30u);
    EXPECT_EQ(transcript[2], "3 CMD 3 len=4 data=0001c200 -> 0");
}

// Damage on the line costs retransmissions, never a wrong byte, never a call done twice.
TEST(SerialLine, NoisyLineStillDeliversEveryByte) {
    const struct {
        const char* name;
        LineNoise noise;
    } cases[] = {
        {"flips", {0.3, 0, 0, 12, 11}},
        {"drops", {0, 0.3, 0, 12, 12}},
        {"duplicates", {0, 0, 0.3, 12, 13}},
        {"all three", {0.1, 0.1, 0.1, 12, 14}},
    };
    for (const auto& c : cases) {
        PseudoTerminalLine line(c.noise);
        ASSERT_TRUE(line.Ready());
        ScratchDir dir;
        SerialEmulator emulator(line, dir);
        ASSERT_TRUE(emulator.started) << c.name;
        vekcom::VekComLib lib("/nonexistent/vekcom.ini");
        // Enough retransmissions for every damage the relay may do to hit one call.
        ChannelSetup setup = SerialSetup(line.First(), 100, 13);
        const Bytes data = Firmware(30 * 672, 2);
        EXPECT_EQ(Download(lib, setup, data, 0x1000), Expected(30)) << c.name;
        emulator.Stop();
        EXPECT_GT(line.Damaged(), 0u) << c.name;
        EXPECT_EQ(ReadFile(dir.Path("flash-0.txt")), ImageLine(0x1000, data)) << c.name;
        // One transcript line per call carried out: nothing was done twice.
        EXPECT_EQ(Lines(ReadFile(dir.Path("t.txt"))).size(), 37u) << c.name;
    }
}

// A controller that stops answering mid-transfer: 22 for the call it swallowed, the flash
// holds exactly what it took, and so does a controller whose process is killed.
TEST(SerialLine, ControllerThatDiesMidTransferGivesTimeout) {
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ready());
    ScratchDir dir;
    // connect, stop, rate, start, poll, then 5 chunks
    SerialEmulator emulator(line, dir, {"--dead-after", "10"});
    ASSERT_TRUE(emulator.started);
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    // An answer deadline that a loaded machine still meets for the calls that are answered;
    // each swallowed call costs two of them.
    ChannelSetup setup = SerialSetup(line.First(), 250, 1);
    const Bytes data = Firmware(8 * 672, 3);
    std::vector<int> expected = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 22, 22, 22, 22, 22};
    EXPECT_EQ(Download(lib, setup, data, 0), expected);
    emulator.Stop();
    EXPECT_EQ(ReadFile(dir.Path("flash-0.txt")),
              ImageLine(0, Bytes(data.begin(), data.begin() + 5 * 672)));

    SerialEmulator second(line, dir);
    ASSERT_TRUE(second.started);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    second.program.Signal(SIGKILL);
    second.program.Wait();
    int32_t status = 0;
    EXPECT_EQ(lib.VekRdStatus(h, 0, &status), err::kTimeout);
    EXPECT_EQ(lib.VekComClose(h, 0, nullptr), err::kTimeout);
}

// The CRC-32 of [address, address + length) of a flash image file, 0xFF where it holds no
// byte.
uint32_t ImageFileCrc(const std::string& path, uint32_t address, uint32_t length) {
    Bytes bytes(length, 0xFF);
    std::istringstream lines(ReadFile(path));
    std::string at;
    std::size_t count = 0;
    std::string hex;
    while (lines >> at >> count >> hex) {
        const uint64_t start = std::stoul(at, nullptr, 16);
        for (std::size_t i = 0; i < count; ++i) {
            const uint64_t a = start + i;
            if (a >= address && a < static_cast<uint64_t>(address) + length) {
                bytes[a - address] =
                    static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
            }
        }
    }
    return Crc32Of(bytes.data(), bytes.size());
}

// A download over the line, then a digest on a new link: it answers the CRC of the image file
// the controller wrote, and that differs from the CRC of the bytes sent exactly when a fault
// option struck. A controller without the digest is reported as such and never asked.
TEST(SerialLine, DigestMatchesTheFlashImageAndShowsEachFault) {
    const struct {
        std::vector<std::string> options;
        bool faulted;
    } cases[] = {
        {{"--line-timing", "1"}, false}, {{"--flip-bit", "0:0x20500"}, true},
        {{"--lose-chunk", "3"}, true},   {{"--shift-chunk=2"}, true},
        {{"--no-digest"}, false},
    };
    const Bytes data = Firmware(3 * 672 + 100, 4);
    const uint32_t sentCrc = Crc32Of(data.data(), data.size());
    for (const auto& c : cases) {
        const std::string name = c.options[0];
        PseudoTerminalLine line;
        ASSERT_TRUE(line.Ready());
        ScratchDir dir;
        SerialEmulator emulator(line, dir, c.options);
        ASSERT_TRUE(emulator.started) << name;
        vekcom::VekComLib lib("/nonexistent/vekcom.ini");
        ChannelSetup setup = SerialSetup(line.First());
        EXPECT_EQ(Download(lib, setup, data, 0x00020000), Expected(4)) << name;
        VekHandle h = nullptr;
        ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
        bool can = false;
        ASSERT_EQ(lib.VekCanDigest(h, &can), 0);
        uint32_t crc = 0;
        const int r =
            lib.VekFlashDigest(h, 0x80, 0x00020000, static_cast<uint32_t>(data.size()), &crc);
        EXPECT_EQ(lib.VekComClose(h, 0, nullptr), 0);
        emulator.Stop();
        if (name == "--no-digest") {
            EXPECT_FALSE(can);
            EXPECT_EQ(r, vek_error::kDigestNotSupported);
            EXPECT_EQ(Lines(ReadFile(dir.Path("t.txt"))).size(), 13u);  // no digest line
            continue;
        }
        EXPECT_TRUE(can) << name;
        ASSERT_EQ(r, 0) << name;
        EXPECT_EQ(crc, ImageFileCrc(dir.Path("flash-0.txt"), 0x00020000,
                                    static_cast<uint32_t>(data.size())))
            << name;
        EXPECT_EQ(crc != sentCrc, c.faulted) << name;
    }
}

// Refused (a range past the address space) and unanswered (a dead line) digests give the
// library's codes and leave the CRC alone.
TEST(SerialLine, RefusedOrUnansweredDigestGivesTheLibrarysCode) {
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ready());
    ScratchDir dir;
    SerialEmulator emulator(line, dir, {"--dead-after", "2"});
    ASSERT_TRUE(emulator.started);
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = SerialSetup(line.First(), 50, 1);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    uint32_t crc = 0x12345678;
    EXPECT_EQ(lib.VekFlashDigest(h, 0, 0xFFFFFFFFu, 2, &crc), err::kAddressWrap);
    EXPECT_EQ(lib.VekFlashDigest(h, 0, 0, 672, &crc), err::kTimeout);
    EXPECT_EQ(crc, 0x12345678u);
}

// A port that cannot be opened gives 13 at open and at connect, with the port named.
TEST(SerialLine, PortThatCannotBeOpenedGives13WithItsName) {
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ready());
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    // Another owner holds the first device.
    std::string error;
    std::unique_ptr<vekcommon::SerialPort> owner =
        vekcommon::OpenSerialPort(line.First(), 9600, error);
    ASSERT_NE(owner, nullptr) << error;

    ChannelSetup badRate = SerialSetup(line.Second());
    badRate.setBaudRate(12345);
    const struct {
        const char* name;
        ChannelSetup setup;
        std::string detail;
    } cases[] = {
        {"missing", SerialSetup("/nonexistent/tty"),
         "(COM7, /nonexistent/tty: No such file or directory)"},
        {"busy", SerialSetup(line.First()),
         "(COM7, " + line.First() + ": in use by another program)"},
        {"rate", badRate, "(COM7, " + line.Second() + ": cannot run at 12345 baud)"},
        {"not a tty", SerialSetup("/dev/null"), "(COM7, /dev/null: not a serial device)"},
    };
    for (auto c : cases) {
        VekHandle h = reinterpret_cast<VekHandle>(1);
        EXPECT_EQ(lib.VekComOpen(&h, c.setup, 0, nullptr), err::kPortOpenFailed) << c.name;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(lib.VekConnectChannel(&h, c.setup, 17, nullptr), err::kPortOpenFailed);
        EXPECT_EQ(lib.VekMessage(err::kPortOpenFailed), "port cannot be opened " + c.detail)
            << c.name;
    }
    EXPECT_EQ(lib.OpenLinks(), 0u);
}

TEST(SerialLine, EmulatorRefusesADeviceItCannotOpen) {
    Program program({"--serial", "/nonexistent/tty"}, true);
    EXPECT_EQ(program.Line(), "");
    EXPECT_EQ(program.Wait(), 1);
}

}  // namespace
