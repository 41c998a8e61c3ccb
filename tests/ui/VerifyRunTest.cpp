// The check of the controller's flash: after every segment a download asks the controller
// for the CRC-32 of what it wrote and compares it before the end command; /VERIFY audits a
// controller without writing. Against the scripted library, whose flash is what the data
// calls wrote, damaged here by a digest that reads one flipped bit.
#include <algorithm>
#include <cstdio>

#include "app/ExitCodes.h"
#include "app/RunJournal.h"
#include "vekcommon/Crc32.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"

namespace {

using block_bytes::Data;
using block_bytes::Info;
using block_bytes::Join;
using block_bytes::Record;

const char* const kFile = "C:\\fw\\main.blk";

// Formats as 0x and eight uppercase hex digits, the form the expected messages use; the ten
// characters and the terminator fit the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// CRC-32 of the whole vector, computed with the same Crc32 class, used to build the expected CRCs.
uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
    Crc32 crc;
    crc.Update(bytes.data(), bytes.size());
    return crc.Value();
}

// Adds to DialogBench the helpers that shape the fake library's flash and read back the calls it
// recorded.
struct VerifyBench : DialogBench {
    void Start() { dialog->OnCommand(IDC_START, true); }

    // The controller's flash reads bit 0 of `address` flipped, as a cell that did not
    // program; every other byte is what the data calls wrote.
    void FlipBit(uint32_t address) {
        // Replaces the fake's digest. Each byte in from..from+length-1 is read from written at
        // call time, or 0xFF where nothing was written, so the result reflects every data call
        // made before the digest. The target argument is ignored.
        library.digestOf = [this, address](int, uint32_t from, uint32_t length) {
            Crc32 crc;
            for (uint32_t i = 0; i < length; ++i) {
                const auto at = library.written.find(from + i);
                uint8_t byte = at != library.written.end() ? at->second : 0xFF;
                if (from + i == address) {
                    byte ^= 1;
                }
                crc.Update(&byte, 1);
            }
            return crc.Value();
        };
    }

    // The flash holds `bytes` at `base` (an audit writes nothing), one bit flipped at `flip`
    // unless it is 0.
    void FlashHolds(uint32_t base, const std::vector<uint8_t>& bytes, uint32_t flip = 0) {
        // Stores the bytes straight into written, where the digest reads them, so an audit that
        // sends no data still finds them.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            library.written[base + static_cast<uint32_t>(i)] = bytes[i];
        }
        // Zero means no flip, so this helper cannot damage address 0; an address outside the bytes
        // is inserted as 0 and then reads 1.
        if (flip != 0) {
            library.written[flip] ^= 1;
        }
    }

    // Arguments of each VekFlashDigest call, in call order. In these tests they read target,
    // address, length, with 0 for the Firmware segment and 2 for the Flashcard.
    std::vector<std::vector<long long>> Digests() const {
        std::vector<std::vector<long long>> out;
        for (const auto& call : library.CallsNamed("VekFlashDigest")) {
            out.push_back(call.args);
        }
        return out;
    }

    // Only commands starting with 2: or 18: count as an end command; the abort's 255: does not.
    bool EndSent() const {
        for (const std::string& c : library.Commands()) {
            if (c.rfind("2:", 0) == 0 || c.rfind("18:", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // The calls from the last digest on.
    std::vector<std::string> NamesAfterLastDigest() const {
        const std::vector<std::string> names = library.Names();
        // Searching from the back finds the last digest. base() - 1 turns that reverse iterator
        // into the forward position of the digest itself, so the result starts with it. At least
        // one digest call is needed.
        const auto last = std::find(names.rbegin(), names.rend(), "VekFlashDigest");
        return std::vector<std::string>(last.base() - 1, names.end());
    }
};

class VerifyRunTest : public ::testing::Test, public VerifyBench {};

TEST_F(VerifyRunTest, BisectionNamesTheFirstBadChunkOfSegmentsOfOneToAThousandChunks) {
    const uint32_t kBase = 0x10000;
    // The rows cross segments of 1, 2, 3 and 1000 chunks with the bad chunk placed first, in the
    // middle and last.
    for (const std::size_t chunks :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
        for (const std::size_t bad : {std::size_t{0}, chunks / 2, chunks - 1}) {
            const std::string row = std::to_string(chunks) + " chunks, bad " + std::to_string(bad);
            // Each row starts from a fresh library, view and dialog, so calls and messages from
            // the previous row cannot match.
            library = VekLibraryFake();
            view = DialogViewFake();
            dialog.reset();
            // The segment is made of whole chunks; the expected detail below assumes chunks of 672
            // bytes.
            const std::vector<uint8_t> data = Data(chunks * kMaxChunkBytes, 7);
            files.Add(kFile, Join({Info("VEK"), Record(kBase, data)}));
            // The flipped bit sits 100 bytes into chunk bad. For 3 chunks with bad 1, badAddress
            // is 0x10000 + 672 = 0x102A0 and the flip is at 0x10304.
            const uint32_t badAddress = kBase + static_cast<uint32_t>(bad * kMaxChunkBytes);
            FlipBit(badAddress + 100);
            List({kFile});
            Start();

            EXPECT_EQ(dialog->ExitCode(), exit_code::kVerifyFailed) << row;
            // The chunk's CRC as sent and as the controller reads it.
            std::vector<uint8_t> chunk(
                data.begin() + static_cast<long>(bad * kMaxChunkBytes),
                data.begin() + static_cast<long>((bad + 1) * kMaxChunkBytes));
            // The CRC as sent, then, with bit 0 of byte 100 flipped, the CRC the controller's
            // digest reads for that chunk.
            const uint32_t sent = CrcOf(chunk);
            chunk[100] ^= 1;
            const std::string detail = std::string("file ") + kFile + ", target Firmware, chunk " +
                                       Hex(badAddress) + "-" + Hex(badAddress + 671) +
                                       " (672 bytes), expected CRC " + Hex(sent) +
                                       ", controller CRC " + Hex(CrcOf(chunk));
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(IDS_VERIFY_FAILED, detail)})
                << row;
            EXPECT_EQ(view.messages.back().icon, MessageIcon::Error) << row;
            // The first digest covers the whole segment; the halves follow, at most one
            // more than log2 of the chunks.
            const auto digests = Digests();
            ASSERT_FALSE(digests.empty()) << row;
            EXPECT_EQ(digests[0],
                      (std::vector<long long>{0, kBase, static_cast<long long>(data.size())}))
                << row;
            // The bound is two plus the number of doublings needed to reach chunks: 1 chunk gives
            // 2, 3 chunks give 4, and 1000 chunks give 12.
            std::size_t bound = 2;
            for (std::size_t n = 1; n < chunks; n *= 2) {
                ++bound;
            }
            EXPECT_LE(digests.size(), bound) << row;
            // Never the end command: abort and close follow the last digest.
            EXPECT_FALSE(EndSent()) << row;
            EXPECT_EQ(NamesAfterLastDigest(),
                      (std::vector<std::string>{"VekFlashDigest", "VekFwDownload", "VekComClose"}))
                << row;
            EXPECT_EQ(library.Commands().back(), "255:") << row;
        }
    }
}

TEST_F(VerifyRunTest, AMatchingFlashChecksEachContiguousRunOfDataRecordsBeforeTheEnd) {
    // Two records that continue each other, then one after a gap; the information record
    // is sent but is no flash content.
    files.Add(kFile, Join({Info("VEK"), Record(0x1000, Data(700, 1)),
                           Record(0x1000 + 700, Data(30, 2)), Record(0x4000, Data(5, 3))}));
    List({kFile});
    Start();
    EXPECT_EQ(dialog->ExitCode(), 0);
    // The records at 0x1000 (700 bytes) and 0x1000 + 700 (30 bytes) touch, so one digest covers
    // 730 bytes; the record at 0x4000 starts a second.
    EXPECT_EQ(Digests(), (std::vector<std::vector<long long>>{{0, 0x1000, 730}, {0, 0x4000, 5}}));
    // Both digests come after the last data call and before the end command.
    const std::vector<std::string> names = library.Names();
    const auto firstDigest = std::find(names.begin(), names.end(), "VekFlashDigest");
    EXPECT_EQ(std::find(firstDigest, names.end(), "VekFwDownloadData"), names.end());
    EXPECT_EQ(NamesAfterLastDigest(),
              (std::vector<std::string>{"VekFlashDigest", "VekFwDownload", "VekComClose"}));
    // The end command, which the failed and cancelled runs never send.
    EXPECT_EQ(library.Commands().back().substr(0, 3), "18:");
    EXPECT_EQ(view.messages.back().text, "Download of\nC:\\fw\\main.blk\nSucceeded.");
}

TEST_F(VerifyRunTest, AControllerThatCannotDigestIsNeverAskedAndTheRunSaysNotVerified) {
    // Even a flash that would read wrong: nothing can tell, and the run says so.
    for (const bool noGui : {false, true}) {
        library = VekLibraryFake();
        library.canDigest = false;
        // The flash is damaged, but with canDigest false no digest is called, so the run still
        // succeeds.
        FlipBit(0x1000);
        view = DialogViewFake();
        dialog.reset();
        app.m_bNoGui = noGui;
        files.Add(kFile, Join({Info("VEK"), Record(0x1000, Data(700, 1))}));
        List({kFile});
        Start();
        EXPECT_EQ(dialog->ExitCode(), 0) << noGui;
        EXPECT_TRUE(Digests().empty()) << noGui;
        EXPECT_TRUE(EndSent()) << noGui;
        // Unattended runs show no message, so the text is checked only with the GUI.
        if (!noGui) {
            EXPECT_EQ(MessageTexts(),
                      std::vector<std::string>{"Download of\nC:\\fw\\main.blk\nSucceeded.\n" +
                                               std::string(kNotVerifiedNote)});
        }
    }
}

TEST_F(VerifyRunTest, ADigestRefusedOrUnansweredEndsWithTheLibrarysCodeAndNoEnd) {
    struct Case {
        const char* name;
        std::deque<int> results;
        bool damaged;  // the refusal comes during the bisection
        int code;
    };
    const Case cases[] = {
        {"no answer", {22}, false, 22},
        {"refused", {33}, false, 33},
        {"refused as not running", {23}, false, 23},
        {"no link", {21}, false, 21},
        {"no answer while bisecting", {0, 22}, true, 22},
    };
    for (const Case& c : cases) {
        library = VekLibraryFake();
        // The results are used in order. In the last row the whole-segment digest answers 0, the
        // damaged flash makes it mismatch, and the 22 arrives during bisection.
        library.digestResults = c.results;
        if (c.damaged) {
            // The flip is 700 bytes into a 2000-byte segment, so the digest of the whole segment
            // mismatches.
            FlipBit(0x1000 + 700);
        }
        view = DialogViewFake();
        dialog.reset();
        app.m_bNoGui = false;
        files.Add(kFile, Join({Info("VEK"), Record(0x1000, Data(2000, 1))}));
        List({kFile});
        Start();
        EXPECT_EQ(dialog->ExitCode(), c.code) << c.name;
        EXPECT_NE(dialog->ExitCode(), 0) << c.name;
        // The message carries the library text for the failing code, which the fake forms as
        // "library text" plus the code.
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(
                                      IDS_CANNOT_VERIFY, "library text " + std::to_string(c.code))})
            << c.name;
        EXPECT_FALSE(EndSent()) << c.name;
        EXPECT_EQ(NamesAfterLastDigest(),
                  (std::vector<std::string>{"VekFlashDigest", "VekFwDownload", "VekComClose"}))
            << c.name;
        EXPECT_EQ(library.Commands().back(), "255:") << c.name;
    }
}

TEST_F(VerifyRunTest, ACancelThatCutsTheDigestShortEnds109WithoutTheEnd) {
    library.digestResults = {22};
    // The limit is set to cancel during the digest, which also gets no answer (22). The run then
    // ends as cancelled: exit 109, no message and no end command.
    library.onCall = [this](const VekLibraryFake::Call& call) {
        if (call.name == "VekFlashDigest") {
            library.limit = CallLimit::kCancel;
        }
    };
    files.Add(kFile, Join({Info("VEK"), Record(0x1000, Data(700, 1))}));
    List({kFile});
    Start();
    EXPECT_EQ(dialog->ExitCode(), exit_code::kTransferCancelled);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(EndSent());
    EXPECT_EQ(NamesAfterLastDigest(),
              (std::vector<std::string>{"VekFlashDigest", "VekFwDownload", "VekComClose"}));
}

// /VERIFY: the listed files against the flash, nothing written.
class AuditTest : public ::testing::Test, public VerifyBench {
protected:
    // 1500 bytes span three chunks of 672, the last one 156 bytes long.
    const std::vector<uint8_t> firmware = Data(1500, 1);
    const std::vector<uint8_t> flashcard = Data(10, 0x40);
    void SetUp() override {
        files.Add(kFile, Join({Info("VEK"), Record(0x1000, firmware)}));
        files.Add("C:\\fw\\bacnet.blk", Join({Info("BacNet"), Record(0x8000, flashcard)}));
        // Start now audits: there is no stop, no download and no data call, only digests.
        app.m_bVerify = true;
        List({kFile, "C:\\fw\\bacnet.blk"});
    }
};

TEST_F(AuditTest, AGoodFlashIsConnectStatusOneDigestPerSegmentAndClose) {
    // The flash already holds both files exactly, as if an earlier download had written them.
    FlashHolds(0x1000, firmware);
    FlashHolds(0x8000, flashcard);
    Start();
    EXPECT_EQ(dialog->ExitCode(), 0);
    // The dialog says that Start audits.
    EXPECT_NE(view.statusText.find("Options: VERIFY (audit only, nothing is written)"),
              std::string::npos)
        << view.statusText;
    EXPECT_EQ(library.Names(),
              (std::vector<std::string>{"VekRdChanSetupFromIni", "VekConnectChannel", "VekRdStatus",
                                        "VekFlashDigest", "VekFlashDigest", "VekComClose"}));
    EXPECT_EQ(Digests(), (std::vector<std::vector<long long>>{{0, 0x1000, 1500}, {2, 0x8000, 10}}));
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{Text(IDS_VERIFY_SUCCEEDED, "C:\\fw\\bacnet.blk")});
}

TEST_F(AuditTest, EveryDifferingSegmentIsNamedAndNothingIsWritten) {
    // The flip at 0x1000 + 1400 = 0x1578 falls in the third chunk, 0x1540 (0x1000 + 2 × 672) to
    // 0x15DB, which is 156 bytes; the 10-byte Flashcard segment is a single chunk.
    FlashHolds(0x1000, firmware, 0x1000 + 1400);
    FlashHolds(0x8000, flashcard, 0x8003);
    Start();
    EXPECT_EQ(dialog->ExitCode(), exit_code::kVerifyFailed);
    // Both differing segments are named in a single message.
    ASSERT_EQ(view.messages.size(), 1u);
    const std::string& text = view.messages[0].text;
    EXPECT_NE(text.find("target Firmware, chunk 0x00001540-0x000015DB (156 bytes)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("target Flashcard, chunk 0x00008000-0x00008009 (10 bytes)"),
              std::string::npos)
        << text;
    for (const char* writing : {"VekStop", "VekFwDownload", "VekFwDownloadData"}) {
        EXPECT_TRUE(library.CallsNamed(writing).empty()) << writing;
    }
    EXPECT_EQ(library.Names().back(), "VekComClose");
}

TEST_F(AuditTest, FilesWithoutFlashDataAreNotPassedAsAMatch) {
    // The same paths now hold only information records, so no segment has flash content to
    // compare.
    files.Add(kFile, Join({Info("VEK")}));
    files.Add("C:\\fw\\bacnet.blk", Join({Info("BacNet")}));
    Start();
    // No digest is requested, and the run ends with kFileMissing instead of reporting a match.
    EXPECT_EQ(dialog->ExitCode(), exit_code::kFileMissing);
    EXPECT_TRUE(Digests().empty());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(IDS_NOTHING_TO_VERIFY, "")});
    EXPECT_EQ(library.Names().back(), "VekComClose");
}

TEST_F(AuditTest, RunningControllerIsAuditedAsItIsAndNoCapabilityGivesTheLibrarysCode) {
    // A running controller is not stopped for an audit; the missing capability ends the run with
    // the library's code before any digest.
    library.statusValues = {1};  // running
    library.canDigest = false;
    Start();
    EXPECT_EQ(dialog->ExitCode(), vek_error::kDigestNotSupported);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(IDS_CANNOT_VERIFY, "library text 37")});
    // The call list shows no stop and no digest, only setup, connect, status and close.
    EXPECT_EQ(library.Names(),
              (std::vector<std::string>{"VekRdChanSetupFromIni", "VekConnectChannel", "VekRdStatus",
                                        "VekComClose"}));
}

}  // namespace
