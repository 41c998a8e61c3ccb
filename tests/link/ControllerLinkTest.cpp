/*
 * Tests ControllerLink against VekLibraryFake through the LinkTest fixture, which provides the
 * owner's app settings, MakeLink and OpenLink. The fake records each library call (its name,
 * integer args, text and a byte payload), and the tests check those records. The tests follow two
 * channel setups: the saved setup, read from the ini file and changed only when the settings
 * dialog is accepted, and the working setup, which Open, Connect and RaiseLineSpeed change during
 * a run. Other tests cover how download commands are encoded, the flash digest, and how each
 * operation stores the library result in m_nLastError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "link/ControllerLink.h"
#include "resources/resource_ids.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// --- Construction and the Settings command -------------------------------------------------

TEST_F(LinkTest, ConstructionReadsTheNamedSectionOnlyWhenBothSwitchesAreGiven) {
    // Each row expects one setup read. The fake records it as "<null>|GoOnline" unless both the
    // ini name and the section are set, and as "ini|section" when they are.
    struct Case {
        const char* ini;
        const char* section;
        const char* read;
    };
    const Case cases[] = {
        {"", "", "<null>|GoOnline"},
        {"plant.ini", "", "<null>|GoOnline"},
        {"", "Line2", "<null>|GoOnline"},
        {"plant.ini", "Line2", "plant.ini|Line2"},
    };
    library.iniSetup.setChannelType(ChannelSetup::kUdp);
    // An unnamed byte in the 512-byte setup lets the equality checks show that the whole block is
    // copied, not just the fields the link knows.
    library.iniSetup.Data()[500] = 0xA5;  // a byte only the library knows
    for (const Case& c : cases) {
        library.calls.clear();
        owner.app.m_strChannelIni = c.ini;
        owner.app.m_strChannelSection = c.section;
        // The link is rebuilt for each row so that construction, and with it the setup read, runs
        // again.
        MakeLink();
        const auto reads = library.CallsNamed("VekRdChanSetupFromIni");
        ASSERT_EQ(reads.size(), 1u) << c.read;
        EXPECT_EQ(reads[0].text, c.read);
        EXPECT_EQ(link->m_workingSetup, library.iniSetup) << c.read;
        EXPECT_EQ(link->m_savedSetup, library.iniSetup) << c.read;
        EXPECT_FALSE(link->IsOpen());
    }
}

TEST_F(LinkTest, EditSettingsAdoptsAnAcceptedSetupAndWritesOnlyANamedSection) {
    struct Case {
        const char* ini;
        const char* section;
        int dialogResult;
        bool written;
        bool adopted;
    };
    // Only a dialog result of 1 adopts the edit; 0 and 2 neither adopt nor write. A write also
    // needs both the ini name and the section.
    const Case cases[] = {
        {"", "", 1, false, true},
        {"plant.ini", "", 1, false, true},
        {"plant.ini", "Line2", 1, true, true},
        {"plant.ini", "Line2", 0, false, false},
        {"plant.ini", "Line2", 2, false, false},
    };
    library.iniSetup = ChannelSetup();
    library.iniSetup.setKymMode(1);
    library.iniSetup.setComPort(1);
    library.iniSetup.Data()[500] = 0xA5;
    for (const Case& c : cases) {
        owner.app.m_strChannelIni = c.ini;
        owner.app.m_strChannelSection = c.section;
        MakeLink();
        library.calls.clear();
        // The sentinel 99 shows the dialog ran; it must then see kym mode 0 even though the ini
        // setup has kym mode 1.
        uint32_t kymSeenByDialog = 99;
        library.connectionDialogResult = c.dialogResult;
        library.connectionDialogEdit = [&](ChannelSetup& s) {
            kymSeenByDialog = s.kymMode();
            s.setComPort(4);
        };
        link->EditSettings();

        const std::string row =
            std::string(c.ini) + "|" + c.section + " result " + std::to_string(c.dialogResult);
        EXPECT_EQ(kymSeenByDialog, 0u) << row;
        EXPECT_EQ(link->m_workingSetup.comPort(), 4) << row;  // the dialog's edit stays
        EXPECT_EQ(link->m_workingSetup.Data()[500], 0xA5) << row;
        const auto writes = library.CallsNamed("VekWrChanSetupToIni");
        ASSERT_EQ(writes.size(), c.written ? 1u : 0u) << row;
        if (c.written) {
            EXPECT_EQ(writes[0].text, "plant.ini|Line2");
            // The written block carries the dialog's COM port 4 at its offset.
            EXPECT_EQ(writes[0].payload[ChannelSetup::kComPortOffset], 4);
        }
        if (c.adopted) {
            EXPECT_EQ(link->m_savedSetup, link->m_workingSetup) << row;
        } else {
            // On a rejected edit the saved setup stays exactly as read, kym mode 1 included.
            EXPECT_EQ(link->m_savedSetup, library.iniSetup) << row;
        }
    }
}

TEST_F(LinkTest, SettingsStartFromTheConfiguredChannelNotFromWhatTheLastRunNegotiated) {
    // A serial channel configured at 9600 baud, kept open by the modem option: a run raises
    // the line to 115200 and clears Don't close in the working setup.
    owner.app.m_strChannelIni = "plant.ini";
    owner.app.m_strChannelSection = "Line2";
    library.iniSetup = ChannelSetup();
    library.iniSetup.setBaudRate(9600);
    library.iniSetup.setDontClose(1);
    library.iniSetup.setStation(3);
    MakeLink();
    library.connectEdit = [](ChannelSetup& s) { s.setConnected(1); };
    ASSERT_EQ(link->Connect(), 0);
    // The fake's default answer accepts the first rate tried, so the line goes straight from 9600
    // to 115200.
    ASSERT_EQ(link->RaiseLineSpeed(), 0);
    ASSERT_EQ(link->m_workingSetup.baudRate(), 115200);

    ChannelSetup seenByDialog;
    library.connectionDialogEdit = [&](ChannelSetup& s) { seenByDialog = s; };
    library.calls.clear();
    link->EditSettings();  // accepted without a change

    // The dialog sees the configured 9600 baud, Don't close still set and connected clear, so it
    // was given the saved setup and not the working one.
    EXPECT_EQ(seenByDialog.baudRate(), 9600);
    EXPECT_EQ(seenByDialog.dontClose(), 1u);
    EXPECT_EQ(seenByDialog.connected(), 0u);
    const auto writes = library.CallsNamed("VekWrChanSetupToIni");
    ASSERT_EQ(writes.size(), 1u);
    // The recorded payload is copied back into a ChannelSetup so that the whole block can be
    // compared with the configured one.
    ChannelSetup written;
    std::copy(writes[0].payload.begin(), writes[0].payload.end(), written.Data());
    EXPECT_EQ(written, library.iniSetup);
    EXPECT_EQ(link->m_savedSetup, library.iniSetup);

    // The next run starts at the configured speed again, so the speed is negotiated anew.
    library.calls.clear();
    ASSERT_EQ(link->Connect(), 0);
    const auto connects = library.CallsNamed("VekConnectChannel");
    ASSERT_EQ(connects.size(), 1u);
    ChannelSetup connected;
    std::copy(connects[0].payload.begin(), connects[0].payload.end(), connected.Data());
    EXPECT_EQ(connected.baudRate(), 9600);
}

// --- Opening and connecting ----------------------------------------------------------------

TEST_F(LinkTest, OpenWritesTheProbeValuesIntoTheWorkingSetupOnly) {
    // The saved and working setups get different COM ports to show which one Open uses.
    link->m_savedSetup.setComPort(3);
    link->m_workingSetup.setComPort(5);
    link->m_workingSetup.setKymMode(1);
    link->m_workingSetup.setDontClose(1);
    link->m_workingSetup.setBaudRate(115200);
    link->m_workingSetup.setStation(17);
    link->m_workingSetup.Data()[300] = 0x5A;

    EXPECT_EQ(link->Open(), 0);

    const auto opens = library.CallsNamed("VekComOpen");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].args, std::vector<long long>{0});
    // Open keeps the working COM port and unnamed bytes, and sets setting A 2, setting B 1, 9600
    // baud and station 254. Kym mode and Don't close go back to their default-constructed values,
    // and the library receives this same block.
    ChannelSetup expected;
    expected.setComPort(5);  // not copied from the saved setup
    expected.setSettingA(2);
    expected.setSettingB(1);
    expected.setBaudRate(9600);
    expected.setStation(254);
    expected.Data()[300] = 0x5A;
    EXPECT_EQ(std::vector<uint8_t>(expected.Data(), expected.Data() + 512), opens[0].payload);
    EXPECT_EQ(link->m_workingSetup, expected);
    EXPECT_TRUE(link->IsOpen());
}

// The working COM port 9 is overwritten because Connect copies the whole saved setup, whose COM
// port is the default 0.
TEST_F(LinkTest, ConnectStartsFromTheSavedSetupWithDontCloseCleared) {
    link->m_savedSetup.setChannelType(ChannelSetup::kModem);
    link->m_savedSetup.setDontClose(1);
    link->m_savedSetup.Data()[300] = 0x5A;
    link->m_workingSetup.setComPort(9);
    library.connectEdit = [](ChannelSetup& s) { s.setConnected(1); };

    EXPECT_EQ(link->Connect(), 0);

    const auto connects = library.CallsNamed("VekConnectChannel");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].args, std::vector<long long>{17});
    // Don't close is cleared only in the copy sent to the library.
    EXPECT_EQ(connects[0].payload[ChannelSetup::kDontCloseOffset], 0);
    EXPECT_EQ(connects[0].payload[300], 0x5A);
    EXPECT_EQ(link->m_workingSetup.comPort(), 0);
    EXPECT_EQ(link->m_workingSetup.connected(), 1u);  // what the library reported stays
    EXPECT_EQ(link->m_savedSetup.dontClose(), 1u);    // the configured channel is untouched
    EXPECT_EQ(link->m_savedSetup.connected(), 0u);
}

TEST_F(LinkTest, EveryOperationStoresTheLibraryResult) {
    struct Case {
        const char* name;
        std::function<void(VekLibraryFake&)> script;
        std::function<int(ControllerLink&)> operation;
    };
    // Each row scripts a single answer of 41. commandResults is keyed by the command number, the
    // same numbers that appear in the command strings of the download test.
    const Case cases[] = {
        {"open", [](VekLibraryFake& l) { l.openResults = {41}; },
         [](ControllerLink& k) { return k.Open(); }},
        {"connect", [](VekLibraryFake& l) { l.connectResults = {41}; },
         [](ControllerLink& k) { return k.Connect(); }},
        {"status", [](VekLibraryFake& l) { l.statusResults = {41}; },
         [](ControllerLink& k) {
             int32_t status = 0;
             return k.ReadStatus(status);
         }},
        {"stop", [](VekLibraryFake& l) { l.stopResults = {41}; },
         [](ControllerLink& k) { return k.Stop(); }},
        {"start", [](VekLibraryFake& l) { l.commandResults[16] = {41}; },
         [](ControllerLink& k) { return k.StartDownload(TargetKind::Boot); }},
        {"plain start", [](VekLibraryFake& l) { l.commandResults[0] = {41}; },
         [](ControllerLink& k) { return k.StartDownloadPlain(); }},
        {"end", [](VekLibraryFake& l) { l.commandResults[2] = {41}; },
         [](ControllerLink& k) { return k.EndDownload(TargetKind::Boot); }},
        {"extended end", [](VekLibraryFake& l) { l.commandResults[18] = {41}; },
         [](ControllerLink& k) { return k.EndDownloadExtended(TargetKind::Boot, 0); }},
        {"abort", [](VekLibraryFake& l) { l.commandResults[255] = {41}; },
         [](ControllerLink& k) { return k.AbortDownload(); }},
        {"chunk", [](VekLibraryFake& l) { l.dataResults = {41}; },
         [](ControllerLink& k) {
             const uint8_t data[3] = {1, 2, 3};
             return k.SendChunk(0x1000, 3, data);
         }},
        {"digest", [](VekLibraryFake& l) { l.digestResults = {41}; },
         [](ControllerLink& k) {
             uint32_t crc = 0;
             return k.FlashDigest(TargetKind::Boot, 0x1000, 672, crc);
         }},
    };
    for (const Case& c : cases) {
        c.script(library);
        // Resetting to 0 before each call shows that the operation itself stored 41.
        link->m_nLastError = 0;
        EXPECT_EQ(c.operation(*link), 41) << c.name;
        EXPECT_EQ(link->m_nLastError, 41) << c.name;
    }
}

TEST_F(LinkTest, CloseForgetsTheHandleAndPassesTheWindow) {
    OpenLink();
    ASSERT_TRUE(link->IsOpen());
    link->m_nLastError = 7;
    // Close returns 0 and clears m_nLastError as well as the handle.
    EXPECT_EQ(link->Close(), 0);
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(link->m_nLastError, 0);
    EXPECT_EQ(library.Names(), Strings{"VekComClose"});
    EXPECT_EQ(library.calls[0].args, std::vector<long long>{0});
}

TEST_F(LinkTest, StatusAndStopUseTheirModes) {
    OpenLink();
    library.statusValues = {9};
    int32_t status = -1;
    link->ReadStatus(status);
    link->Stop();
    EXPECT_EQ(status, 9);
    // The status read passes 0 and Stop passes 8 as their single argument.
    EXPECT_EQ(library.calls[0].args, std::vector<long long>{0});
    EXPECT_EQ(library.calls[1].args, std::vector<long long>{8});
}

// --- Download commands -----------------------------------------------------------------------

TEST_F(LinkTest, DownloadCommandsCarryTheKindByteAndTheMultiflashcardFlag) {
    struct Case {
        const char* name;
        std::function<void(ControllerLink&, DownloadObserverFake&)> operation;
        // Written as the command number, then a colon, then the payload bytes in hex.
        const char* plain;    // command:payload without multiflashcard
        const char* flagged;  // with multiflashcard
        bool nullPayload;
    };
    // Multiflashcard sets bit 0x80 of the kind byte only for start (16) and extended end (18). End
    // (2) and erase poll (4) keep the plain byte, and plain start (0) and abort (255) send no
    // payload at all.
    const Case cases[] = {
        {"start",
         [](ControllerLink& k, DownloadObserverFake&) { k.StartDownload(TargetKind::Flashcard); },
         "16:02", "16:82", false},
        {"start firmware",
         [](ControllerLink& k, DownloadObserverFake&) { k.StartDownload(TargetKind::Firmware); },
         "16:00", "16:80", false},
        {"plain start", [](ControllerLink& k, DownloadObserverFake&) { k.StartDownloadPlain(); },
         "0:", "0:", true},
        {"end",
         [](ControllerLink& k, DownloadObserverFake&) { k.EndDownload(TargetKind::Flashcard); },
         "2:02", "2:02", false},
        {"extended end",
         [](ControllerLink& k, DownloadObserverFake&) {
             k.EndDownloadExtended(TargetKind::Flashcard, 1);
         },
         "18:0201", "18:8201", false},
        {"extended last end",
         [](ControllerLink& k, DownloadObserverFake&) {
             k.EndDownloadExtended(TargetKind::FwFlashcard, 0);
         },
         "18:0300", "18:8300", false},
        {"abort", [](ControllerLink& k, DownloadObserverFake&) { k.AbortDownload(); },
         "255:", "255:", true},
        {"erase poll",
         [](ControllerLink& k, DownloadObserverFake&) { k.PollErase(TargetKind::Flashcard); },
         "4:02", "4:02", false},
    };
    for (const bool multi : {false, true}) {
        owner.app.m_bMultiFlashcard = multi;
        owner.app.m_bNoBar = true;
        MakeLink();
        for (const Case& c : cases) {
            library.calls.clear();
            c.operation(*link, owner);
            ASSERT_EQ(library.Commands(), Strings{multi ? c.flagged : c.plain})
                << c.name << (multi ? " with multiflashcard" : "");
            const auto& call = library.calls[0];
            // The second argument is the payload length and the third is 1 when a payload is
            // passed and 0 when it is null.
            EXPECT_EQ(call.args[1], static_cast<long long>(call.payload.size())) << c.name;
            EXPECT_EQ(call.args[2], c.nullPayload ? 0 : 1) << c.name;
        }
    }
}

TEST_F(LinkTest, SendChunkPassesAddressCountAndBytes) {
    OpenLink();
    const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Address 0xFFFFFFF0 must reach the library as a positive value, not sign-extended.
    EXPECT_EQ(link->SendChunk(0xFFFFFFF0u, 4, data), 0);
    const auto sent = library.CallsNamed("VekFwDownloadData");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<long long>{0xFFFFFFF0LL, 4}));
    EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

// --- Flash digest ---------------------------------------------------------------------------

TEST_F(LinkTest, FlashDigestAsksForTheKindsRangeAndGivesTheCrc) {
    OpenLink();
    // XOR of kind, address and length makes the returned CRC depend on all three. FwFlashcard
    // gives 3 ^ 0x12000 ^ 0x2A0.
    library.digestOf = [](int kind, uint32_t address, uint32_t length) {
        return static_cast<uint32_t>(kind) ^ address ^ length;
    };
    uint32_t crc = 0;
    EXPECT_EQ(link->FlashDigest(TargetKind::FwFlashcard, 0x00012000, 0x2A0, crc), 0);
    EXPECT_EQ(crc, 3u ^ 0x00012000u ^ 0x2A0u);
    EXPECT_EQ(link->m_nLastError, 0);
    // A refusal leaves the CRC as it was: the caller never compares a CRC it did not get.
    library.digestResults = {vek_error::kTimeout};
    crc = 0xABCD;
    EXPECT_EQ(link->FlashDigest(TargetKind::Boot, 0xFFFFFFF0u, 16, crc), vek_error::kTimeout);
    EXPECT_EQ(crc, 0xABCDu);
    const auto asked = library.CallsNamed("VekFlashDigest");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].args, (std::vector<long long>{3, 0x00012000, 0x2A0}));
    // Boot is passed as kind 1; the high address again arrives unsigned.
    EXPECT_EQ(asked[1].args, (std::vector<long long>{1, 0xFFFFFFF0LL, 16}));
}

TEST_F(LinkTest, CanDigestReportsTheOpenLinksControllerAndKeepsTheLastResult) {
    // Without an open link the answer is false.
    EXPECT_FALSE(link->CanDigest());  // no link open
    OpenLink();
    link->m_nLastError = 7;
    library.canDigest = true;
    EXPECT_TRUE(link->CanDigest());
    library.canDigest = false;
    EXPECT_FALSE(link->CanDigest());
    // CanDigest neither changes m_nLastError nor asks for a digest.
    EXPECT_EQ(link->m_nLastError, 7);
    EXPECT_TRUE(library.CallsNamed("VekFlashDigest").empty());
}

// --- Line speed -----------------------------------------------------------------------------

TEST_F(LinkTest, RaiseLineSpeedTriesFasterRatesOnlyFrom9600) {
    struct Case {
        int32_t baud;
        std::deque<int> answers;
        Strings commands;
        int32_t finalBaud;
        int result;
    };
    // Only exactly 9600 starts a change. 115200 (0x0001C200) is tried first and then 38400
    // (0x9600), each sent as four big-endian bytes in command 3. The rate stays 9600 and the last
    // answer is returned when both are refused, and answer 22 stops after the first try.
    const Case cases[] = {
        {19200, {}, {}, 19200, 0},
        {9601, {}, {}, 9601, 0},
        {115200, {}, {}, 115200, 0},
        {9600, {0}, {"3:0001c200"}, 115200, 0},
        {9600, {5, 0}, {"3:0001c200", "3:00009600"}, 38400, 0},
        {9600, {5, 6}, {"3:0001c200", "3:00009600"}, 9600, 6},
        {9600, {22}, {"3:0001c200"}, 9600, 22},  // a dead line: no other rate tried
    };
    for (const Case& c : cases) {
        library.calls.clear();
        library.commandResults[3] = c.answers;
        link->m_workingSetup.setBaudRate(c.baud);
        // The sentinel 55 shows whether any command overwrote the stored result.
        link->m_nLastError = 55;
        const int result = link->RaiseLineSpeed();
        EXPECT_EQ(library.Commands(), c.commands) << c.baud;
        EXPECT_EQ(link->m_workingSetup.baudRate(), c.finalBaud) << c.baud;
        EXPECT_EQ(result, c.result) << c.baud;
        // Untouched when nothing was sent; the last command's answer otherwise.
        EXPECT_EQ(link->m_nLastError, c.commands.empty() ? 55 : c.result) << c.baud;
    }
}

TEST_F(LinkTest, RaiseLineSpeedIsNotRepeatedAfterASuccessfulChange) {
    link->m_workingSetup.setBaudRate(9600);
    link->RaiseLineSpeed();
    link->RaiseLineSpeed();
    // The second call sees 115200, not 9600, so it sends nothing.
    EXPECT_EQ(library.Commands(), Strings{"3:0001c200"});
    EXPECT_EQ(link->m_savedSetup.baudRate(), 0);  // only the working setup records it
}

// --- Erase wait -----------------------------------------------------------------------------

}  // namespace
