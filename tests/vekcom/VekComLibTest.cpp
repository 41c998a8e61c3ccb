/*
 * Tests vekcom::VekComLib with gtest against its built-in emulated controller. Each test gets a
 * fixture with a scratch directory, a fake clock and a library whose default settings file is
 * vekcom.ini in that directory. SetupFrom writes ini text to test.ini, reads one section into a
 * ChannelSetup and keeps the read's code in readResult. The usual order is: read a setup, connect
 * or open to get a handle, send control and data calls through it, then close. The tests also
 * check that a failed ini read carries its code into later connects, that bad handles and
 * arguments are refused before the controller counts a call, and that the emulator's ini keys
 * shape its faults, output files and flash digest.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/emulator/EmulatorTestSupport.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcom/IniFile.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/VekComLib.h"

namespace {

namespace err = vekcom_error;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next read. Binary mode keeps the "\n" endings byte for byte.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class VekComLibTest : public ::testing::Test {
protected:
    // The library is built here with the scratch vekcom.ini as its default file, so a null path in
    // VekRdChanSetupFromIni reads that file.
    VekComLibTest() : lib(dir.Path("vekcom.ini"), clock) {}

    // Reads the section of an ini file written with `text`.
    ChannelSetup SetupFrom(const std::string& text, const char* section = "Test") {
        WriteText(dir.Path("test.ini"), text);
        ChannelSetup s;
        readResult = lib.VekRdChanSetupFromIni(dir.Path("test.ini").c_str(), section, s);
        return s;
    }

    ScratchDir dir;
    ClockSourceFake clock;
    vekcom::VekComLib lib;
    // Stays -1 until SetupFrom runs, so a test that asserts it is 0 proves a read actually
    // happened.
    int readResult = -1;
};

TEST_F(VekComLibTest, DefaultSectionWithEmulatorDownloadsIntoTheBuiltInController) {
    WriteText(dir.Path("vekcom.ini"), "[GoOnline]\nEmulator=1\n");
    ChannelSetup setup;
    // A null path selects the default file, here the vekcom.ini written just above.
    ASSERT_EQ(lib.VekRdChanSetupFromIni(nullptr, "GoOnline", setup), 0);
    ASSERT_TRUE(lib.ServesBuiltInEmulator(setup));

    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    ASSERT_NE(h, nullptr);
    // The connect writes back into the caller's setup, marking it as connected.
    EXPECT_EQ(setup.connected(), 1u);
    int32_t status = -1;
    EXPECT_EQ(lib.VekRdStatus(h, 0, &status), 0);
    EXPECT_EQ(status, 3);
    const uint8_t kind = 0;
    // Read big-endian, these four bytes are 0x0001C200, which is 115200, the line speed asserted
    // at the end of the test.
    const uint8_t rate[4] = {0x00, 0x01, 0xC2, 0x00};
    EXPECT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
    EXPECT_EQ(lib.VekFwDownload(h, 3, 4, rate), 0);
    // This control call is expected to return 1, not 0, and the data calls below follow it.
    EXPECT_EQ(lib.VekFwDownload(h, 4, 1, &kind), 1);
    std::vector<uint8_t> data(1500);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    // With 1500 bytes in 672-byte chunks, the offsets are 0, 672 and 1344, and the sizes are 672,
    // 672 and 1500 - 1344 = 156.
    for (int offset = 0; offset < 1500; offset += 672) {
        const int n = std::min(672, 1500 - offset);
        ASSERT_EQ(lib.VekFwDownloadData(h, 0x400 + offset, n, data.data() + offset), 0);
    }
    const uint8_t end[2] = {0, 0};
    EXPECT_EQ(lib.VekFwDownload(h, 18, 2, end), 0);
    EXPECT_EQ(lib.VekComClose(h, 0, nullptr), 0);

    const auto runs = lib.BuiltInEmulator()->Image(0).Runs();
    // The three adjacent chunks starting at 0x400 are expected to merge into a single run that
    // holds all 1500 bytes in order.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 0x400u);
    EXPECT_EQ(runs[0].second, data);
    EXPECT_EQ(lib.BuiltInEmulator()->LineSpeed(), 115200);
}

TEST_F(VekComLibTest, IniKeysConfigureTheBuiltInControllersFaultsAndRecords) {
    // This section sets the emulator's status answer, refuses the second data chunk, and names a
    // transcript file and a folder for the flash image files.
    ChannelSetup setup = SetupFrom(
        "[Test]\nChannelType=5\nEmulator=1\nEmulatorStatus=1\n"
        "EmulatorRefuseChunk=2\nEmulatorTranscript=" +
        dir.Path("t.txt") + "\nEmulatorImageDir=" + dir.Path() + "\n");
    ASSERT_EQ(readResult, 0);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    int32_t status = 0;
    lib.VekRdStatus(h, 0, &status);
    EXPECT_EQ(status, 1);
    const uint8_t kind = 2;
    ASSERT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
    ASSERT_EQ(lib.VekFwDownload(h, 4, 1, &kind), 1);
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(lib.VekFwDownloadData(h, 0, 1, bytes), 0);
    // The second data call is the one EmulatorRefuseChunk=2 names, and its refusal comes back as
    // kChunkRefused.
    EXPECT_EQ(lib.VekFwDownloadData(h, 1, 2, bytes + 1), err::kChunkRefused);
    lib.VekFwDownload(h, 255, 0, nullptr);
    lib.VekComClose(h, 0, nullptr);
    EXPECT_EQ(Lines(ReadFile(dir.Path("t.txt"))).size(), 8u);
    // The flash file is named after the kind byte 2. It holds only the one byte accepted at
    // address 0, because the refused chunk never landed.
    EXPECT_EQ(ReadFile(dir.Path("flash-2.txt")), "00000000 1 01\n");
}

TEST_F(VekComLibTest, HandlesThatNameNoOpenLinkAreRefused) {
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, true);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekComOpen(&h, setup, 0, nullptr), 0);
    EXPECT_EQ(setup.connected(), 0u);  // only a connect reports a connected channel
    ASSERT_EQ(lib.VekComClose(h, 0, nullptr), 0);
    int foreign = 0;
    const uint8_t b = 0;
    int32_t status = 0;
    // Three handles with no open link: one already closed, a null one, and a pointer to an
    // unrelated int. Each call must give kLinkNotOpen.
    for (VekHandle bad : {h, static_cast<VekHandle>(nullptr), static_cast<VekHandle>(&foreign)}) {
        EXPECT_EQ(lib.VekRdStatus(bad, 0, &status), err::kLinkNotOpen);
        EXPECT_EQ(lib.VekStop(bad, 8), err::kLinkNotOpen);
        EXPECT_EQ(lib.VekFwDownload(bad, 16, 1, &b), err::kLinkNotOpen);
        EXPECT_EQ(lib.VekFwDownloadData(bad, 0, 1, &b), err::kLinkNotOpen);
        EXPECT_EQ(lib.VekComClose(bad, 0, nullptr), err::kLinkNotOpen);
    }
}

TEST_F(VekComLibTest, BadArgumentsAreRefusedBeforeReachingTheController) {
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, true);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    const uint8_t b[1] = {0};
    // Each call below is missing an output pointer, has a negative or overlong length, or has a
    // null buffer.
    EXPECT_EQ(lib.VekRdStatus(h, 0, nullptr), err::kBadArgument);
    EXPECT_EQ(lib.VekFwDownload(h, 16, -1, b), err::kBadArgument);
    EXPECT_EQ(lib.VekFwDownload(h, 16, 1, nullptr), err::kBadArgument);
    // 673 is one more than the 672-byte chunk the other tests send, and it is refused.
    EXPECT_EQ(lib.VekFwDownload(h, 16, 673, b), err::kBadArgument);
    EXPECT_EQ(lib.VekFwDownloadData(h, 0, -5, b), err::kBadArgument);
    EXPECT_EQ(lib.VekFwDownloadData(h, 0, 10, nullptr), err::kBadArgument);
    EXPECT_EQ(lib.VekConnectChannel(nullptr, setup, 17, nullptr), err::kBadArgument);
    EXPECT_EQ(lib.BuiltInEmulator()->Calls(), 1u);  // only the connect reached it
}

TEST_F(VekComLibTest, ChannelTypesWithoutTheEmulatorAreNotSupportedButSerialAndUdp) {
    // The list leaves out type 5, which other tests use with ChannelType=5, and leaves out the
    // default type.
    for (int16_t type : {1, 2, 3, 4, 6, 7, 8, -1}) {
        ChannelSetup setup = vekcom::DefaultSetup();
        setup.setChannelType(type);
        // h starts non-null so the test can prove that a failed open resets it to null.
        VekHandle h = reinterpret_cast<VekHandle>(1);
        EXPECT_EQ(lib.VekComOpen(&h, setup, 0, nullptr), err::kChannelNotSupported) << type;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), err::kChannelNotSupported);
    }
    // None of the refused opens leaves a link behind.
    EXPECT_EQ(lib.OpenLinks(), 0u);
    EXPECT_EQ(lib.VekMessage(err::kChannelNotSupported),
              "channel type not supported by this library");
}

TEST_F(VekComLibTest, AnIniValueThatDoesNotParseMakesTheConnectFailVisibly) {
    ChannelSetup setup = SetupFrom("[Test]\nEmulator=1\nBaudRate=fast\n");
    EXPECT_EQ(readResult, err::kIniValueInvalid);
    // The value that cannot be parsed leaves the baud rate at its default of 9600.
    EXPECT_EQ(setup.baudRate(), 9600);
    VekHandle h = nullptr;
    // The read's error is stored in the library, and every later connect or open returns that same
    // code until a good read clears it.
    EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), err::kIniValueInvalid);
    EXPECT_EQ(lib.VekComOpen(&h, setup, 0, nullptr), err::kIniValueInvalid);
    EXPECT_EQ(h, nullptr);
    const std::string text = lib.VekMessage(err::kIniValueInvalid);
    // The message names both the bad key and the file it came from.
    EXPECT_NE(text.find("BaudRate"), std::string::npos) << text;
    EXPECT_NE(text.find("test.ini"), std::string::npos) << text;
    // A good read forgets the problem.
    setup = SetupFrom("[Test]\nEmulator=1\n");
    EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
}

TEST_F(VekComLibTest, AnIniFileThatCannotBeReadMakesTheConnectFail) {
    ChannelSetup setup;
    // The directory itself is passed as the file, so the read fails.
    EXPECT_EQ(lib.VekRdChanSetupFromIni(dir.Path().c_str(), "GoOnline", setup),
              err::kIniReadFailed);
    VekHandle h = nullptr;
    EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), err::kIniReadFailed);
    // The stored message names the path that could not be read.
    EXPECT_NE(lib.VekMessage(err::kIniReadFailed).find(dir.Path()), std::string::npos);
}

TEST_F(VekComLibTest, AnIniFileOfBadFormFailsTheConnectNamingTheLine) {
    // "Station: 3" has no '=' and is the file's fourth line. It is reported even though it sits in
    // [Other] and not in the section asked for.
    ChannelSetup setup = SetupFrom("[Test]\nEmulator=1\n[Other]\nStation: 3\n");
    EXPECT_EQ(readResult, err::kIniValueInvalid);
    VekHandle h = nullptr;
    EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), err::kIniValueInvalid);
    const std::string text = lib.VekMessage(err::kIniValueInvalid);
    EXPECT_NE(text.find("test.ini, line 4"), std::string::npos) << text;
}

TEST_F(VekComLibTest, AnIniFileOverTheSizeLimitIsToldAsTooLarge) {
    WriteText(dir.Path("big.ini"),
              "[Test]\nEmulator=1\n" + std::string(vekcom::IniFile::kMaxFileBytes, ';'));
    ChannelSetup setup;
    EXPECT_EQ(lib.VekRdChanSetupFromIni(dir.Path("big.ini").c_str(), "Test", setup),
              err::kIniReadFailed);
    const std::string text = lib.VekMessage(err::kIniReadFailed);
    EXPECT_NE(text.find("too large"), std::string::npos) << text;
    EXPECT_NE(text.find("big.ini"), std::string::npos) << text;
    // Too large and cannot be read are told apart: this message must not use the unreadable
    // wording.
    EXPECT_EQ(text.find("cannot be read"), std::string::npos) << text;
    // An unreadable file is still told as one.
    EXPECT_EQ(lib.VekRdChanSetupFromIni(dir.Path().c_str(), "Test", setup), err::kIniReadFailed);
    EXPECT_NE(lib.VekMessage(err::kIniReadFailed).find("cannot be read"), std::string::npos);
}

TEST_F(VekComLibTest, OnlyASectionWithEmulatorSelectsTheBuiltInController) {
    // A file or section the caller named must exist; a typing error in either must not send
    // the download anywhere. Without settings (no default file, or one of only comments) the
    // setup is the real default channel, never the built-in controller; a default file with
    // sections must have the one asked for.
    struct Case {
        // Labels the case in failure output.
        const char* name;
        const char* defaultFile;  // text of vekcom.ini, null: none
        const char* namedFile;    // text of test.ini, null: none
        // True reads test.ini with section "Typo"; false passes a null path to read vekcom.ini
        // with section "GoOnline".
        bool useNamedFile;
        int code;
        bool emulated;  // the built-in controller serves the setup read
    };
    const Case cases[] = {
        {"named file missing", nullptr, nullptr, true, err::kIniReadFailed, false},
        {"named section missing", nullptr, "[Other]\nEmulator=1\n", true, err::kIniSectionMissing,
         false},
        {"named section present", nullptr, "[typo]\nEmulator=1\n", true, err::kOk, true},
        {"default file missing", nullptr, nullptr, false, err::kOk, false},
        {"default file of comments", "; [GoOnline]\n# Emulator=1\n\n", nullptr, false, err::kOk,
         false},
        {"default section missing", "[Other]\nEmulator=1\n", nullptr, false,
         err::kIniSectionMissing, false},
        {"default section without Emulator", "[GoOnline]\nStation=3\n", nullptr, false, err::kOk,
         false},
        {"default section with Emulator", "[GoOnline]\nEmulator=1\n", nullptr, false, err::kOk,
         true},
    };
    for (const Case& c : cases) {
        // Both files are removed each time, so one case's files never affect the next.
        std::remove(dir.Path("vekcom.ini").c_str());
        std::remove(dir.Path("test.ini").c_str());
        if (c.defaultFile != nullptr) {
            WriteText(dir.Path("vekcom.ini"), c.defaultFile);
        }
        if (c.namedFile != nullptr) {
            WriteText(dir.Path("test.ini"), c.namedFile);
        }
        // A fresh library per case means no emulator, stored error or link carries over from an
        // earlier case.
        vekcom::VekComLib fresh(dir.Path("vekcom.ini"), clock);
        const std::string named = dir.Path("test.ini");
        const std::string read = c.useNamedFile ? named : dir.Path("vekcom.ini");
        ChannelSetup setup;
        // The named file holds "[typo]" while the read asks for "Typo", and the case expects kOk.
        // So the section lookup ignores case.
        EXPECT_EQ(fresh.VekRdChanSetupFromIni(c.useNamedFile ? named.c_str() : nullptr,
                                              c.useNamedFile ? "Typo" : "GoOnline", setup),
                  c.code)
            << c.name;
        EXPECT_EQ(fresh.ServesBuiltInEmulator(setup), c.emulated) << c.name;
        if (c.code != err::kOk) {
            VekHandle h = nullptr;
            EXPECT_EQ(fresh.VekConnectChannel(&h, setup, 17, nullptr), c.code) << c.name;
            EXPECT_EQ(h, nullptr) << c.name;
            // A null BuiltInEmulator shows the controller was never created for this library.
            EXPECT_EQ(fresh.BuiltInEmulator(), nullptr) << c.name << ": the emulator was reached";
            const std::string text = fresh.VekMessage(c.code);
            // The failure message must name both the file read and the section asked for.
            EXPECT_NE(text.find(read), std::string::npos) << text;
            EXPECT_NE(text.find(c.useNamedFile ? "[Typo]" : "[GoOnline]"), std::string::npos)
                << text;
        } else if (c.emulated) {
            VekHandle h = nullptr;
            EXPECT_EQ(fresh.VekConnectChannel(&h, setup, 17, nullptr), err::kOk) << c.name;
            EXPECT_NE(h, nullptr) << c.name;
            fresh.VekComClose(h, 0, nullptr);
        } else {
            // The real default channel: the serial line COM1 at 9600 baud, station 0.
            EXPECT_EQ(setup.channelType(), ChannelSetup::kSerial) << c.name;
            EXPECT_EQ(setup.comPort(), 1) << c.name;
            EXPECT_EQ(setup.baudRate(), 9600) << c.name;
        }
    }
}

TEST_F(VekComLibTest, SettingsFileThatIsNoRegularFileIsRefusedWithoutOpeningIt) {
    // A FIFO would block the open for ever, and a folder cannot be a settings file.
    const std::string fifo = dir.Path("fifo.ini");
    // A FIFO in the scratch directory; opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // dir.Path("") gives the folder itself, the second kind of path that is not a regular file.
    for (const std::string& path : {fifo, dir.Path("")}) {
        ChannelSetup setup;
        EXPECT_EQ(lib.VekRdChanSetupFromIni(path.c_str(), "GoOnline", setup), err::kIniReadFailed)
            << path;
        const std::string text = lib.VekMessage(err::kIniReadFailed);
        EXPECT_NE(text.find("not a regular file"), std::string::npos) << text;
        VekHandle h = nullptr;
        EXPECT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), err::kIniReadFailed);
    }
    // The same check applies when the FIFO is the default file, reached through a null path.
    vekcom::VekComLib withFifoAsDefault(fifo, clock);
    ChannelSetup setup;
    EXPECT_EQ(withFifoAsDefault.VekRdChanSetupFromIni(nullptr, "GoOnline", setup),
              err::kIniReadFailed);
}

TEST_F(VekComLibTest, OnlyTheBuiltInControllerIsReportedAsServingTheChannel) {
    EXPECT_FALSE(lib.ServesBuiltInEmulator(vekcom::DefaultSetup()));
    EXPECT_TRUE(lib.ServesBuiltInEmulator(SetupFrom("[Test]\nChannelType=5\nEmulator=1\n")));
    EXPECT_FALSE(lib.ServesBuiltInEmulator(SetupFrom("[Test]\nChannelType=5\nIpPort=9\n")));
    // A setup the ini marked as bad reaches nothing, the emulator included.
    EXPECT_FALSE(lib.ServesBuiltInEmulator(SetupFrom("[Test]\nEmulator=1\nStation=x\n")));
}

TEST_F(VekComLibTest, DefaultFileIsReadButNeverWritten) {
    WriteText(dir.Path("vekcom.ini"), "[GoOnline]\nChannelType=5\nIpPort=7000\n");
    ChannelSetup setup;
    ASSERT_EQ(lib.VekRdChanSetupFromIni(nullptr, "GoOnline", setup), 0);
    EXPECT_EQ(setup.ipPort(), 7000);
    // Writing with a null path, which would target the default file, is refused.
    EXPECT_EQ(lib.VekWrChanSetupToIni(nullptr, "GoOnline", setup), err::kBadArgument);
    // A null section is refused for reads too.
    EXPECT_EQ(lib.VekRdChanSetupFromIni(nullptr, nullptr, setup), err::kBadArgument);
}

TEST_F(VekComLibTest, WrittenSetupReadsBackWithItsEmulatorOptions) {
    const ChannelSetup first =
        SetupFrom("[Test]\nEmulator=1\nStation=4\nEmulatorEraseMs=700\nEmulatorEndError=40\n");
    ASSERT_EQ(readResult, 0);
    const std::string other = dir.Path("other.ini");
    // Existing content in the target file, which the write must keep.
    WriteText(other, "; settings\n[Keep]\nx=1\n");
    ASSERT_EQ(lib.VekWrChanSetupToIni(other.c_str(), "Saved", first), 0);
    ChannelSetup back;
    ASSERT_EQ(lib.VekRdChanSetupFromIni(other.c_str(), "Saved", back), 0);
    // The saved section reads back equal to the original, emulator keys included.
    EXPECT_EQ(back, first);
    EXPECT_EQ(lib.EmulatorConfigOf(back).eraseMs, 700u);
    EXPECT_EQ(lib.EmulatorConfigOf(back).endError, 40);
    const std::string text = ReadFile(other);
    // The kept text comes first in the file, and it has been rewritten with "\r\n" line endings.
    EXPECT_EQ(text.rfind("; settings\r\n[Keep]\r\nx=1\r\n", 0), 0u) << text;
    // A path in a directory that does not exist gives kIniWriteFailed.
    EXPECT_EQ(lib.VekWrChanSetupToIni("/nonexistent-dir/x.ini", "S", first), err::kIniWriteFailed);
}

TEST_F(VekComLibTest, UnloadClosesEveryLinkAndExitReleasesTheController) {
    ChannelSetup setup = SetupFrom("[Test]\nEmulator=1\nEmulatorImageDir=" + dir.Path() + "\n");
    VekHandle a = nullptr;
    VekHandle b = nullptr;
    // Both an open and a connect count as links, and each gets its own handle.
    ASSERT_EQ(lib.VekComOpen(&a, setup, 0, nullptr), 0);
    ASSERT_EQ(lib.VekConnectChannel(&b, setup, 17, nullptr), 0);
    EXPECT_NE(a, b);
    const uint8_t kind = 1;
    lib.VekFwDownload(b, 16, 1, &kind);
    lib.VekFwDownload(b, 4, 1, &kind);
    lib.VekFwDownloadData(b, 0x10, 1, &kind);
    EXPECT_EQ(lib.OpenLinks(), 2u);
    // Unloading closes both links. Closing b writes the flash image of kind 1, holding the one
    // byte sent at 0x10.
    EXPECT_EQ(lib.VekComUnloadDrv(1), 0);
    EXPECT_EQ(lib.OpenLinks(), 0u);
    EXPECT_EQ(lib.VekStop(b, 8), err::kLinkNotOpen);
    EXPECT_EQ(ReadFile(dir.Path("flash-1.txt")), "00000010 1 01\n");
    EXPECT_EQ(lib.VekExitInterface(), 0);
    // Exit releases the built-in controller, so BuiltInEmulator is null afterwards.
    EXPECT_EQ(lib.BuiltInEmulator(), nullptr);
}

TEST_F(VekComLibTest, DeadLineGivesTheTimeoutCode) {
    ChannelSetup setup = SetupFrom("[Test]\nEmulator=1\nEmulatorDeadAfter=1\n");
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    int32_t status = 77;
    // With EmulatorDeadAfter=1 the line stops answering after the connect, so the status read
    // times out.
    EXPECT_EQ(lib.VekRdStatus(h, 0, &status), vek_error::kTimeout);
    // On a timeout the output is left untouched.
    EXPECT_EQ(status, 77);
}

// Three chunks through the built-in controller that each ini fault key configures: the digest
// always answers the CRC of the flash image, and that differs from the CRC of the bytes sent
// exactly when a fault struck.
TEST_F(VekComLibTest, BuiltInDigestMatchesTheFlashImageAndShowsEachFault) {
    // Each case adds emulator fault keys. faulted says whether the kind-1 flash ends up different
    // from the bytes sent.
    const struct {
        const char* keys;
        bool faulted;
    } cases[] = {
        {"", false},
        {"EmulatorFlipBit=1:0x1234\n", true},
        {"EmulatorFlipBit=2:0x1234\n", false},  // another kind's flash
        {"EmulatorLoseChunk=2\n", true},
        {"EmulatorShiftChunk=2\n", true},
        {"EmulatorShiftChunk=3\n", true},
    };
    // 3 * 672 = 2016 bytes, sent as three full chunks.
    std::vector<uint8_t> sent(3 * 672);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    const uint32_t sentCrc = Crc32Of(sent.data(), sent.size());
    for (const auto& c : cases) {
        ChannelSetup setup = SetupFrom(std::string("[Test]\nEmulator=1\n") + c.keys);
        ASSERT_EQ(readResult, 0) << c.keys;
        VekHandle h = nullptr;
        ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
        bool can = false;
        ASSERT_EQ(lib.VekCanDigest(h, &can), 0);
        EXPECT_TRUE(can);
        const uint8_t kind = 1;
        ASSERT_EQ(lib.VekFwDownload(h, 16, 1, &kind), 0);
        ASSERT_EQ(lib.VekFwDownload(h, 4, 1, &kind), 1);
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(lib.VekFwDownloadData(h, 0x1000 + i * 672, 672, sent.data() + i * 672), 0)
                << c.keys;
        }
        uint32_t crc = 0;
        ASSERT_EQ(lib.VekFlashDigest(h, 1, 0x1000, 3 * 672, &crc), 0);
        // The digest always equals the CRC of the emulator's own kind-1 image over the same range,
        // whatever the fault.
        EXPECT_EQ(crc, ImageCrc(lib.BuiltInEmulator()->Image(1), 0x1000, 3 * 672)) << c.keys;
        // Only a fault that changed the image makes the digest differ from the CRC of the data
        // sent.
        EXPECT_EQ(crc != sentCrc, c.faulted) << c.keys;
        const uint8_t end[2] = {1, 0};
        EXPECT_EQ(lib.VekFwDownload(h, 18, 2, end), 0);
        EXPECT_EQ(lib.VekComClose(h, 0, nullptr), 0);
    }
}

TEST_F(VekComLibTest, ControllerWithoutTheDigestIsReportedAndNeverAsked) {
    ChannelSetup setup = SetupFrom("[Test]\nEmulator=1\nEmulatorNoDigest=1\n");
    ASSERT_EQ(readResult, 0);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    bool can = true;
    ASSERT_EQ(lib.VekCanDigest(h, &can), 0);
    EXPECT_FALSE(can);
    uint32_t crc = 9;
    // The digest is refused in the library and crc keeps its value of 9.
    EXPECT_EQ(lib.VekFlashDigest(h, 0, 0x1000, 16, &crc), vek_error::kDigestNotSupported);
    EXPECT_EQ(crc, 9u);
    EXPECT_EQ(lib.BuiltInEmulator()->Calls(), 1u);  // the connect only
    EXPECT_EQ(lib.VekMessage(vek_error::kDigestNotSupported),
              "controller cannot report the CRC of its flash");
}

TEST_F(VekComLibTest, DigestArgumentsAndHandlesAreCheckedBeforeAnythingIsSent) {
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, true);
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    uint32_t crc = 0;
    // Each entry breaks one rule: no output pointer, a kind outside 0..255, a zero length, or one
    // byte more than kMaxDigestBytes.
    const struct {
        int kind;
        uint32_t length;
        bool crcGiven;
    } bad[] = {
        {0, 16, false},
        {-1, 16, true},
        {256, 16, true},
        {0, 0, true},
        {0, kMaxDigestBytes + 1, true},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(lib.VekFlashDigest(h, b.kind, 0, b.length, b.crcGiven ? &crc : nullptr),
                  err::kBadArgument)
            << b.kind << " " << b.length;
    }
    EXPECT_EQ(lib.VekCanDigest(h, nullptr), err::kBadArgument);
    // All refused calls stopped before the controller, which has seen only the connect.
    EXPECT_EQ(lib.BuiltInEmulator()->Calls(), 1u);
    // The longest range is read.
    EXPECT_EQ(lib.VekFlashDigest(h, 255, 0, kMaxDigestBytes, &crc), 0);
    ASSERT_EQ(lib.VekComClose(h, 0, nullptr), 0);
    bool can = false;
    int foreign = 0;
    // After the close, h is as invalid as null or a foreign pointer, for both digest calls.
    for (VekHandle gone : {h, static_cast<VekHandle>(nullptr), static_cast<VekHandle>(&foreign)}) {
        EXPECT_EQ(lib.VekFlashDigest(gone, 0, 0, 16, &crc), err::kLinkNotOpen);
        EXPECT_EQ(lib.VekCanDigest(gone, &can), err::kLinkNotOpen);
    }
}

TEST_F(VekComLibTest, UnansweredDigestGivesTheTimeoutCode) {
    ChannelSetup setup = SetupFrom("[Test]\nEmulator=1\nEmulatorDeadAfter=1\n");
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    uint32_t crc = 77;
    // The dead line makes the digest request time out, and crc keeps its value of 77.
    EXPECT_EQ(lib.VekFlashDigest(h, 0, 0, 16, &crc), vek_error::kTimeout);
    EXPECT_EQ(crc, 77u);
}

TEST_F(VekComLibTest, AutoStationTakesTheStationTheControllerReports) {
    ChannelSetup setup =
        SetupFrom("[Test]\nEmulator=1\nAutoStation=1\nStation=3\nEmulatorStation=12\n");
    VekHandle h = nullptr;
    ASSERT_EQ(lib.VekConnectChannel(&h, setup, 17, nullptr), 0);
    EXPECT_EQ(setup.station(), 12);
    ChannelSetup fixed = SetupFrom("[Test]\nEmulator=1\nStation=3\nEmulatorStation=12\n");
    // h is reused; without AutoStation the configured station 3 is kept.
    ASSERT_EQ(lib.VekConnectChannel(&h, fixed, 17, nullptr), 0);
    EXPECT_EQ(fixed.station(), 3);
}

TEST_F(VekComLibTest, WithoutDialogsTheSettingsStayAsTheyWere) {
    ChannelSetup setup = vekcom::DefaultSetup();
    const ChannelSetup before = setup;
    // Without a dialog the call does not return 1, and the setup must come back unchanged.
    EXPECT_NE(lib.VekConnectionDialog(nullptr, setup), 1);
    EXPECT_EQ(setup, before);
    // No progress dialog is created, so the call returns null.
    EXPECT_EQ(lib.ZRDlgProgress(nullptr, 1, 0, 0, 0), nullptr);
}

}  // namespace
