// The vek-emulator program as a process: it prints its port, serves the library over UDP,
// and on SIGTERM writes its image and reports its counters.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/emulator/EmulatorProgram.h"
#include "tests/emulator/EmulatorTestSupport.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/VekComLib.h"

namespace {

// With --port 0, the test reads the port from the first line the program prints rather than
// choosing one itself.
TEST(VekEmulatorProgram, ServesTheLibraryAndStopsOnSigterm) {
    ScratchDir dir;
    Program program({"--port", "0", "--image-dir", dir.Path(), "--transcript", dir.Path("t.txt"),
                     "--status", "4"});
    const std::string first = program.Line();
    const std::string prefix = "vek-emulator listening on 127.0.0.1:";
    // rfind(prefix, 0) == 0 is a starts-with test.
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const int port = std::stoi(first.substr(prefix.size()));
    ASSERT_GT(port, 0);

    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, false);
    setup.setChannelType(ChannelSetup::kUdp);
    setup.setIpAddress(0x7F000001);
    setup.setIpPort(static_cast<uint16_t>(port));
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    int32_t status = 0;
    EXPECT_EQ(lib.VekRdStatus(h, 0, &status), 0);
    // The answer of 4 comes from the --status 4 option.
    EXPECT_EQ(status, 4);
    const uint8_t kind = 3;
    ASSERT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
    // Command 16 starts kind 3 and answers 0; the poll, command 4, answers 1.
    ASSERT_EQ(lib.VekFwDownload(h, 4, 1, &kind), 1);
    const uint8_t data[3] = {0xDE, 0xAD, 0x01};
    ASSERT_EQ(lib.VekFwDownloadData(h, 0x00012000, 3, data), 0);
    lib.VekComClose(h, 0, nullptr);

    program.Signal(SIGTERM);
    // The six requests are connect, status read, two downloads, the data write and close. The
    // transcript below has one line for each.
    EXPECT_EQ(program.Line(), "vek-emulator stopped: requests 6 replays 0 dropped 0\n");
    EXPECT_EQ(program.Wait(), 0);
    // The image file is named after kind 3 and holds one line: address, length and hex bytes.
    EXPECT_EQ(ReadFile(dir.Path("flash-3.txt")), "00012000 3 dead01\n");
    EXPECT_EQ(Lines(ReadFile(dir.Path("t.txt"))).size(), 6u);
}

// Over UDP with line timing, the digest of a download that lost a chunk answers the CRC of
// what the program's flash holds, not of what was sent.
TEST(VekEmulatorProgram, DigestReadsTheFlashBackOverUdp) {
    ScratchDir dir;
    // --lose-chunk 2 drops the second 672-byte chunk, bytes 672 to 1343, as the held copy below
    // shows.
    Program program({"--image-dir", dir.Path(), "--lose-chunk", "2", "--line-timing", "1", "--baud",
                     "115200", "--flash-read-rate", "500000"});
    const std::string first = program.Line();
    const std::string prefix = "vek-emulator listening on 127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    vekcom::VekComLib lib("/nonexistent/vekcom.ini");
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, false);
    setup.setChannelType(ChannelSetup::kUdp);
    setup.setIpAddress(0x7F000001);
    setup.setIpPort(static_cast<uint16_t>(std::stoi(first.substr(prefix.size()))));
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    const uint8_t kind = 2;
    ASSERT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
    ASSERT_EQ(lib.VekFwDownload(h, 4, 1, &kind), 1);
    std::vector<uint8_t> data(3 * 672);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 5 + 3);
    }
    // Every data call answers 0, including the lost one, so the loss shows only in the digest and
    // the image file.
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(lib.VekFwDownloadData(h, 0x4000 + i * 672, 672, data.data() + i * 672), 0);
    }
    const uint8_t end[2] = {2, 0};
    ASSERT_EQ(lib.VekFwDownload(h, 18, 2, end), 0);
    uint32_t crc = 0;
    // The digest covers all three chunks. It must equal the CRC of the sent bytes with the middle
    // chunk filled with 0xFF.
    ASSERT_EQ(lib.VekFlashDigest(h, 2, 0x4000, 3 * 672, &crc), 0);
    lib.VekComClose(h, 0, nullptr);
    program.Signal(SIGTERM);
    // The counters line is read so the program can finish before Wait.
    program.Line();
    EXPECT_EQ(program.Wait(), 0);
    std::vector<uint8_t> held = data;
    std::fill(held.begin() + 672, held.begin() + 2 * 672, 0xFF);
    EXPECT_EQ(crc, Crc32Of(held.data(), held.size()));
    // The image file holds the first and the third chunk only.
    std::string expected;
    // The two kept chunks are not adjacent, so they form two lines, each starting with its own
    // address.
    for (int chunk : {0, 2}) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x 672 ", 0x4000 + chunk * 672);
        expected += text;
        for (int i = 0; i < 672; ++i) {
            std::snprintf(text, sizeof text, "%02x", data[chunk * 672 + i]);
            expected += text;
        }
        expected += '\n';
    }
    EXPECT_EQ(ReadFile(dir.Path("flash-2.txt")), expected);
}

TEST(VekEmulatorProgram, StopsAfterTheIdleTime) {
    // Without any request, the program stops by itself after 200 ms idle and reports zero
    // counters.
    Program program({"--idle-ms", "200"});
    EXPECT_EQ(program.Line().rfind("vek-emulator listening on 127.0.0.1:", 0), 0u);
    EXPECT_EQ(program.Line(), "vek-emulator stopped: requests 0 replays 0 dropped 0\n");
    EXPECT_EQ(program.Wait(), 0);
}

TEST(VekEmulatorProgram, RefusesBadOptions) {
    // These cover a port above 65535, a non-numeric address, a non-numeric time, an unknown
    // option, a missing value, a stray argument, a flip-bit without the colon form, a negative
    // chunk, a zero rate and a value given to --no-digest.
    const std::vector<std::vector<std::string>> bad = {
        {"--port", "70000"},
        {"--address", "localhost"},
        {"--erase-ms", "soon"},
        {"--no-such-option", "1"},
        {"--status"},
        {"stray"},
        {"--flip-bit", "7"},
        {"--lose-chunk", "-1"},
        {"--flash-read-rate", "0"},
        {"--no-digest=2"},
    };
    for (const auto& args : bad) {
        Program program(args, true);
        // Each case must print nothing and exit with 2; args[0] names the failing case.
        EXPECT_EQ(program.Line(), "") << args[0];
        EXPECT_EQ(program.Wait(), 2) << args[0];
    }
}

}  // namespace
