/*
 * Checks TransferSegment, which sends the records of one segment of a block file to their
 * addresses in VekFwDownloadData chunks of at most 672 bytes, with a progress dialog and a
 * confirmed cancel. It also checks that the bytes sent are compared with the CRC taken before the
 * download. The TransferTest fixture opens a link, keeps files in memory and records a failed
 * transfer's code in exitCode. Chunks and Ending read the library's call log back as the chunks
 * sent and the calls after the last chunk. Every failing case shown ends with command 255 and
 * VekComClose, leaving the link closed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/PathDisplay.h"
#include "firmware/FirmwareFile.h"
#include "session/TransferSegment.h"
#include "resources/resource_ids.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/fakes/MemoryFileSystem.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

using block_bytes::Record;

// Byte i is seed + 7·i taken mod 256, so seed 3 gives 3, 10, 17, …. Neighbouring chunks therefore
// differ, and a chunk taken from the wrong place fails the comparison.
Bytes Counting(std::size_t length, uint8_t seed) {
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) {
        data[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return data;
}

// An information record at 0x00888888 with a 10-byte body. Record puts an 8-byte header before the
// body, so it is 18 bytes long.
const Bytes kInformation = Record(0x00888888u, {0, 0, 0, 7, 0, 0, 0, 2, 'X', 0});

class TransferTest : public LinkTest {
protected:
    TransferTest() { OpenLink(); }

    // The transfer's result as the run reads it: a failure's code becomes `exitCode`.
    bool Send(FirmwareFile& reader, const char* kind, uint32_t checkedCrc) {
        const int result = TransferSegment(reader, *link, owner.Steps(), kind, checkedCrc);
        if (result != 0) {
            // Only a failure writes exitCode, so after a success it still holds kUnset.
            exitCode = result;
        }
        return result == 0;
    }

    // Transfers the segment [offset, offset + length) of `path`.
    bool Transfer(const std::string& path, uint32_t offset, uint32_t length,
                  const char* kind = "Firmware") {
        FirmwareFile reader(path, offset, length, files);
        return Send(reader, kind, CheckedCrc(path, offset, length));
    }

    // The CRC-32 of the segment's bytes as the file holds them now, as the check before the
    // download took it; 0 for a segment past the file's end.
    uint32_t CheckedCrc(const std::string& path, uint32_t offset, uint32_t length) {
        FirmwareFile checker(path, offset, length, files);
        uint32_t crc = 0;
        return checker.ChecksumSegment(crc) ? crc : 0;
    }

    struct Chunk {
        uint32_t address;
        Bytes data;
    };
    std::vector<Chunk> Chunks() const {
        std::vector<Chunk> out;
        for (const auto& c : library.CallsNamed("VekFwDownloadData")) {
            // args[0] is the chunk's address and args[1] its length, which must equal the number
            // of bytes passed.
            EXPECT_EQ(c.args[1], static_cast<long long>(c.payload.size()));
            out.push_back({static_cast<uint32_t>(c.args[0]), c.payload});
        }
        return out;
    }

    // The calls after the last chunk, as names with the command or progress code.
    Strings Ending() const {
        Strings out;
        bool afterData = false;
        for (const auto& c : library.calls) {
            if (c.name == "VekFwDownloadData") {
                afterData = true;
                // Each data call restarts the list, so only the calls after the last chunk remain.
                // With no chunk at all, the list stays empty.
                out.clear();
                continue;
            }
            if (!afterData) {
                continue;
            }
            // A call without arguments is listed by name alone; the others as name and first
            // argument, such as "ZRDlgCallback 4".
            out.push_back(c.args.empty() ? c.name : c.name + " " + std::to_string(c.args[0]));
        }
        return out;
    }

    // A row of a table starts on a fresh link, with no message or code left from the last.
    void StartRow() {
        OpenLink();
        owner.messages.clear();
        exitCode = kUnset;
    }

    // A code no expected outcome in these tests uses, marking that no failure was recorded.
    static constexpr int kUnset = -12345;
    int exitCode = kUnset;  // the code of the last failed transfer
    MemoryFileSystem files;
};

// The 1500 data bytes split as 672 + 672 + 156. The length covers the 18-byte information record
// plus the data record's 8-byte header and 1500 bytes, so both records are sent.
TEST_F(TransferTest, A1500ByteRecordGoesOutIn672And672And156) {
    const Bytes data = Counting(1500, 3);
    files.Add("fw.blk", block_bytes::Join({kInformation, Record(0x20000, data)}));

    EXPECT_TRUE(Transfer("fw.blk", 0, static_cast<uint32_t>(kInformation.size() + 1508)));

    const auto chunks = Chunks();
    ASSERT_EQ(chunks.size(), 4u);
    // The information record is the segment's first record and goes out to its own address.
    EXPECT_EQ(chunks[0].address, 0x00888888u);
    // Only the body goes out; the record's first 8 bytes, its header, are not sent.
    EXPECT_EQ(chunks[0].data, Bytes(kInformation.begin() + 8, kInformation.end()));
    EXPECT_EQ(chunks[1].address, 0x20000u);
    EXPECT_EQ(chunks[2].address, 0x20000u + 672);
    EXPECT_EQ(chunks[3].address, 0x20000u + 1344);
    EXPECT_EQ(chunks[1].data, Bytes(data.begin(), data.begin() + 672));
    EXPECT_EQ(chunks[2].data, Bytes(data.begin() + 672, data.begin() + 1344));
    EXPECT_EQ(chunks[3].data, Bytes(data.begin() + 1344, data.end()));
    // A successful transfer leaves exitCode untouched and the link open.
    EXPECT_EQ(exitCode, kUnset);
    EXPECT_TRUE(link->IsOpen());
}

// Lengths run from 1344 to 2015 bytes at 0xFFFFF000. At 1344 there are exactly two chunks with no
// empty third; every other length adds a third chunk holding the remainder. The highest byte lands
// at 0xFFFFF000 + 2014, below 2^32, so addresses never wrap.
TEST_F(TransferTest, EveryRemainderOfTheLastChunk) {
    owner.app.m_bNoBar = true;
    for (uint32_t remainder = 0; remainder < 672; ++remainder) {
        library.calls.clear();
        const uint32_t length = 2 * 672 + remainder;
        const Bytes data = Counting(length, static_cast<uint8_t>(remainder));
        files.Add("fw.blk", Record(0xFFFFF000u, data));

        ASSERT_TRUE(Transfer("fw.blk", 0, length + 8)) << remainder;

        const auto chunks = Chunks();
        ASSERT_EQ(chunks.size(), remainder == 0 ? 2u : 3u) << remainder;
        Bytes joined;
        uint32_t expectedAddress = 0xFFFFF000u;
        // Each chunk must start where the previous one ended, and together they must rebuild the
        // record's data byte for byte.
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].address, expectedAddress) << remainder << " chunk " << i;
            EXPECT_EQ(chunks[i].data.size(), i < 2 ? 672u : remainder) << remainder;
            expectedAddress += static_cast<uint32_t>(chunks[i].data.size());
            joined.insert(joined.end(), chunks[i].data.begin(), chunks[i].data.end());
        }
        ASSERT_EQ(joined, data) << remainder;
    }
}

// The offset skips the 28-byte record before the segment. The length 18 + 8 + 13 = 39 covers the
// information, empty and 5-byte records, so the two records placed after the segment are never
// sent.
TEST_F(TransferTest, SendsOnlyTheSegmentsRecordsAndNoChunkSpansTwoRecords) {
    const Bytes before = Record(0x10, Counting(20, 1));  // belongs to no segment
    const Bytes empty = Record(0x500, {});
    const Bytes small = Record(0x600, Counting(5, 9));
    const Bytes after = block_bytes::Join({kInformation, Record(0x900, Counting(4, 2))});
    files.Add("fw.blk", block_bytes::Join({before, kInformation, empty, small, after}));
    const uint32_t offset = static_cast<uint32_t>(before.size());
    const uint32_t length =
        static_cast<uint32_t>(kInformation.size() + empty.size() + small.size());

    EXPECT_TRUE(Transfer("fw.blk", offset, length));

    const auto chunks = Chunks();
    ASSERT_EQ(chunks.size(), 2u);  // the empty record sends nothing
    EXPECT_EQ(chunks[0].address, 0x00888888u);
    EXPECT_EQ(chunks[1].address, 0x600u);
    // The 5-byte record goes out as a chunk of its own at its own address.
    EXPECT_EQ(chunks[1].data, Counting(5, 9));
}

// The 8-byte segment holds only the empty record's header; the 1-byte record after it lies
// outside. The dialog is still opened and closed once.
TEST_F(TransferTest, ASegmentOfOneEmptyRecordSendsNothingAndSucceeds) {
    files.Add("fw.blk", block_bytes::Join({Record(0x100, {}), Record(0x200, {1})}));
    EXPECT_TRUE(Transfer("fw.blk", 0, 8));
    EXPECT_TRUE(Chunks().empty());
    EXPECT_EQ(Progress(0).size(), 1u);
    EXPECT_EQ(Progress(4).size(), 1u);
    EXPECT_EQ(exitCode, kUnset);
}

// Only data bytes are counted, against the file's 2008 bytes including headers, so the last update
// shows 99 rather than 100. The chunks are 672 and 328 bytes of the first record, then 672 and 320
// of the second.
TEST_F(TransferTest, ProgressCountsDataBytesAgainstTheWholeFile) {
    const std::string path = "C:\\Projects\\Plant seven\\Firmware images\\release\\vek_main.blk";
    // 2008 bytes: data of 1000 and 992 bytes behind two headers.
    files.Add(path, block_bytes::Join(
                        {Record(0x0, Counting(1000, 0)), Record(0x4000, Counting(992, 1))}));

    EXPECT_TRUE(Transfer(path, 0, 2008, "Boot"));

    const auto heading = Progress(0);
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(heading[0].text, ShortenPath(path, 30));
    EXPECT_LE(heading[0].text.size(), 30u);
    EXPECT_EQ(Progress(5)[0].payload, (Bytes{0, 0, 0, 0}));  // command file as bare argument

    // 672/2008, 1000/2008, 1672/2008, 1992/2008, truncated.
    const std::vector<long long> percents = {33, 49, 83, 99};
    const auto updates = Progress(10);
    ASSERT_EQ(updates.size(), percents.size());
    for (std::size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].args[1], percents[i]);
        const std::string text =
            "Downloading Boot " + std::to_string(percents[i]) + " % please wait...";
        EXPECT_EQ(updates[i].text, text);
        // The third argument is the text's length including its NUL.
        EXPECT_EQ(updates[i].args[2], static_cast<long long>(text.size() + 1));
    }
    // Each update comes before its chunk; drains after the heading, each update and the close.
    EXPECT_EQ(library.Names()[0], "ZRDlgProgress");
    EXPECT_EQ(library.calls[3].name, "ZRDlgCallback");
    EXPECT_EQ(library.calls[4].name, "VekFwDownloadData");
    EXPECT_EQ(owner.pumps, 1 + 4 + 1);
    // On success only the dialog's close follows the last chunk, with no abort and no link close.
    EXPECT_EQ(Ending(), Strings{"ZRDlgCallback 4"});
}

// The two scripted Cancel presses are never read. Both chunks (672 and 28 bytes) go out, with no
// dialog, no drain and no question.
TEST_F(TransferTest, WithoutAProgressDialogNothingIsShownOrDrained) {
    owner.app.m_bNoBar = true;
    library.progressAnswers = {2, 2};
    files.Add("fw.blk", Record(0x0, Counting(700, 0)));

    EXPECT_TRUE(Transfer("fw.blk", 0, 708));
    EXPECT_EQ(Chunks().size(), 2u);
    EXPECT_TRUE(library.CallsNamed("ZRDlgProgress").empty());
    EXPECT_TRUE(library.CallsNamed("ZRDlgCallback").empty());
    EXPECT_EQ(owner.pumps, 0);
    EXPECT_TRUE(owner.messages.empty());
}

// The first update reads 1 and the second reads the Cancel press, so one 672-byte chunk has gone
// out when the question comes. Answering Cancel stops before the second chunk, even unattended.
// Answering OK sends all three chunks and closes only the dialog.
TEST_F(TransferTest, CancelAsksAndStopsOnlyWhenTheOperatorAbandons) {
    struct Case {
        const char* name;
        bool noGui;
        MessageAnswer answer;
        bool result;
        std::size_t chunks;
    };
    const Case cases[] = {
        {"abandoned", false, MessageAnswer::Cancel, false, 1},
        {"abandoned unattended", true, MessageAnswer::Cancel, false, 1},
        {"continued", false, MessageAnswer::Ok, true, 3},
    };
    files.Add("fw.blk", Record(0x0, Counting(1500, 0)));
    for (const Case& c : cases) {
        StartRow();
        owner.app.m_bNoGui = c.noGui;
        owner.answers = {c.answer};
        library.progressAnswers = {1, 2};  // Cancel pressed while the first chunk went out

        EXPECT_EQ(Transfer("fw.blk", 0, 1508), c.result) << c.name;
        EXPECT_EQ(Chunks().size(), c.chunks) << c.name;
        ASSERT_EQ(owner.messages.size(), 1u) << c.name;
        EXPECT_EQ(owner.messages[0].text, BuiltInStrings().Text(IDS_CANCEL_QUESTION));
        EXPECT_EQ(owner.messages[0].buttons, MessageButtons::OkCancel);
        EXPECT_EQ(owner.messages[0].caption, "");
        if (c.result) {
            EXPECT_EQ(exitCode, kUnset) << c.name;
            EXPECT_EQ(Ending(), Strings{"ZRDlgCallback 4"}) << c.name;
            EXPECT_TRUE(link->IsOpen()) << c.name;
        } else {
            EXPECT_EQ(exitCode, exit_code::kTransferCancelled) << c.name;
            // After the stopping update (code 10), the dialog closes, command 255 goes out and the
            // link is closed.
            EXPECT_EQ(Ending(), (Strings{"ZRDlgCallback 10", "ZRDlgCallback 4", "VekFwDownload 255",
                                         "VekComClose 0"}))
                << c.name;
            EXPECT_FALSE(link->IsOpen()) << c.name;
        }
    }
}

// The second chunk returns 19. The transfer stops with that code, sends no third chunk, closes the
// dialog, sends 255 and closes the link. With a GUI, one OK message shows the library's text for
// the code under the application's caption.
TEST_F(TransferTest, ARefusedChunkAbortsWithTheLibraryCode) {
    files.Add("fw.blk", Record(0x0, Counting(1500, 0)));
    for (const bool noGui : {false, true}) {
        OpenLink();
        owner.messages.clear();
        owner.app.m_bNoGui = noGui;
        library.dataResults = {0, 19};

        EXPECT_FALSE(Transfer("fw.blk", 0, 1508)) << noGui;
        EXPECT_EQ(exitCode, 19) << noGui;
        EXPECT_EQ(Chunks().size(), 2u) << noGui;  // the third is never sent
        EXPECT_EQ(Ending(), (Strings{"ZRDlgCallback 4", "VekFwDownload 255", "VekComClose 0"}))
            << noGui;
        EXPECT_FALSE(link->IsOpen()) << noGui;
        if (noGui) {
            EXPECT_TRUE(owner.messages.empty());
        } else {
            ASSERT_EQ(owner.messages.size(), 1u);
            EXPECT_EQ(owner.messages[0].text, "Download failure\nError: library text 19");
            EXPECT_EQ(owner.messages[0].caption, "Kestrel");
            EXPECT_EQ(owner.messages[0].buttons, MessageButtons::Ok);
        }
    }
}

// Each way the file stops yielding the segment's bytes ends with kFileUnreadable after the chunks
// already sent, with or without a GUI. The error message naming the path appears only with a GUI.
TEST_F(TransferTest, AFileThatCanNoLongerBeReadAbortsWith111) {
    struct Case {
        const char* name;
        uint32_t segmentLength;
        bool seekFails;
        std::size_t truncateTo;  // bytes left once the reader has opened the file; 0 keeps all
        std::size_t chunksSent;
    };
    // Two records: 8 + 700 and 8 + 100 bytes, 816 in all.
    const Case cases[] = {
        {"positioning fails", 816, true, 0, 0},
        {"file cut short in the middle of the segment", 816, false, 750, 2},
        {"segment longer than its records", 900, false, 0, 3},
        {"record running past the segment's end", 716, false, 0, 2},
        {"a few bytes left, less than a header", 711, false, 0, 2},
    };
    const std::string path = "D:\\fw\\main%d.blk";  // shown as it stands
    // The file is 708 + 108 = 816 bytes. Cut to 750, the second header is whole but only 34 of its
    // 100 bytes remain. At 900 the segment asks for 84 bytes past both records. At 716 the second
    // header claims 100 bytes beyond the segment's end. At 711 only 3 bytes follow the first
    // record. The first record's 672 + 28 bytes go out in every case except the seek failure, and
    // at 900 the second record's chunk goes out too.
    const Bytes bytes =
        block_bytes::Join({Record(0x0, Counting(700, 0)), Record(0x800, Counting(100, 5))});
    for (const bool noGui : {false, true}) {
        for (const Case& c : cases) {
            const std::string row = std::string(c.name) + (noGui ? " unattended" : "");
            StartRow();
            owner.app.m_bNoGui = noGui;
            files.Add(path, bytes);
            // Clears the seek fault left by the previous row.
            files.faults.seeksFail = false;

            const uint32_t checked = CheckedCrc(path, 0, c.segmentLength);
            FirmwareFile reader(path, 0, c.segmentLength, files);
            // The fault and the truncation come after the checksum and after the reader opened the
            // file, so only the transfer's own reads meet them.
            files.faults.seeksFail = c.seekFails;
            if (c.truncateTo != 0) {
                files.files[path].bytes.resize(c.truncateTo);
            }
            EXPECT_FALSE(Send(reader, "Firmware", checked)) << row;

            EXPECT_EQ(exitCode, exit_code::kFileUnreadable) << row;
            EXPECT_EQ(Chunks().size(), c.chunksSent) << row;
            const Strings commands = library.Commands();
            ASSERT_FALSE(commands.empty()) << row;
            EXPECT_EQ(commands.back(), "255:") << row;
            EXPECT_EQ(library.Names().back(), "VekComClose") << row;
            EXPECT_FALSE(link->IsOpen()) << row;
            // The dialog is closed once, whatever stopped the transfer.
            EXPECT_EQ(Progress(4).size(), 1u) << row;
            if (noGui) {
                EXPECT_TRUE(owner.messages.empty()) << row;
            } else {
                ASSERT_EQ(owner.messages.size(), 1u) << row;
                EXPECT_EQ(owner.messages[0].text,
                          "Cannot read D:\\fw\\main%d.blk\n\nFirmware update aborted")
                    << row;
                EXPECT_EQ(owner.messages[0].caption, "Kestrel") << row;
                EXPECT_EQ(owner.messages[0].buttons, MessageButtons::Ok) << row;
                EXPECT_EQ(owner.messages[0].icon, MessageIcon::Error) << row;
            }
        }
    }
}

// The bytes sent are compared with those checked before the end command: bytes that changed
// in the file before they were read for sending fail the segment (abort, close, 111); bytes
// that changed only after they went out do not, since the controller got the checked ones.
TEST_F(TransferTest, BytesThatChangedBeforeTheyWereSentFailTheSegmentWith111) {
    struct Case {
        const char* name;
        std::size_t offset;  // the byte of the file that changes after the first chunk
        bool fails;
    };
    // Two records: 8 + 700 and 8 + 100 bytes; the first record is read whole before its two
    // chunks go out.
    const Case cases[] = {
        {"data of the record not yet read", 716 + 50, true},
        {"address of the record not yet read", 708, true},
        {"length of the record not yet read, same size in all", 712, true},
        {"data of the record already read", 100, false},
    };
    const std::string path = "fw.blk";
    const Bytes bytes =
        block_bytes::Join({Record(0x0, Counting(700, 0)), Record(0x800, Counting(100, 5))});
    for (const Case& c : cases) {
        StartRow();
        files.Add(path, bytes);
        const uint32_t checked = CheckedCrc(path, 0, 816);
        int chunks = 0;
        library.onCall = [&](const VekLibraryFake::Call& call) {
            if (call.name == "VekFwDownloadData" && ++chunks == 1) {
                // XOR with 1 changes the byte at the first chunk's send. Offsets 708 and 712 are
                // the second record's address and length fields, and 766 is its data, all read
                // after this point. Offset 100 lies in the first record, which was already read
                // whole, so the bytes sent still match the check.
                files.files[path].bytes[c.offset] ^= 0x01;
            }
        };
        FirmwareFile reader(path, 0, 816, files);
        const bool sent = Send(reader, "Firmware", checked);
        // Cleared inside the row, since the handler refers to this row's locals.
        library.onCall = nullptr;

        EXPECT_EQ(sent, !c.fails) << c.name;
        if (c.fails) {
            EXPECT_EQ(exitCode, exit_code::kFileUnreadable) << c.name;
            // The abort is the only command sent; the link close follows it.
            EXPECT_EQ(library.Commands(), Strings{"255:"}) << c.name;
            EXPECT_EQ(library.Names().back(), "VekComClose") << c.name;
            ASSERT_EQ(owner.messages.size(), 1u) << c.name;
            EXPECT_EQ(owner.messages[0].text, "Cannot read fw.blk\n\nFirmware update aborted")
                << c.name;
        } else {
            EXPECT_EQ(exitCode, kUnset) << c.name;
            // A transfer that succeeds sends no command after its chunks.
            EXPECT_TRUE(library.Commands().empty()) << c.name;
            EXPECT_TRUE(link->IsOpen()) << c.name;
        }
    }
}

// A cancel that cuts a chunk's call short is asked about at once. Confirmed: the abort and the
// close follow, each made under the cancel's limit (one short attempt), and the outcome is
// 109. Declined: the calls wait as configured again and the chunk goes out again.
TEST_F(TransferTest, ACancelThatCutsAChunkShortIsAskedAtOnce) {
    const Bytes bytes = Record(0x100, Counting(1500, 0));
    files.Add("fw.blk", bytes);
    for (const bool confirmed : {true, false}) {
        StartRow();
        // Calls start unlimited. The handler switches the library to the cancel limit during the
        // second chunk, which then returns 22.
        library.limit = CallLimit::kNone;
        library.limitsSet.clear();
        library.dataResults = {0, 22};
        int chunks = 0;
        library.onCall = [&](const VekLibraryFake::Call& call) {
            if (call.name == "VekFwDownloadData" && ++chunks == 2) {
                library.limit = CallLimit::kCancel;
            }
        };
        owner.answers = {confirmed ? MessageAnswer::Cancel : MessageAnswer::Ok};
        const bool sent = Transfer("fw.blk", 0, static_cast<uint32_t>(bytes.size()));
        library.onCall = nullptr;

        ASSERT_EQ(owner.messages.size(), 1u) << confirmed;
        EXPECT_EQ(owner.messages[0].buttons, MessageButtons::OkCancel) << confirmed;
        if (confirmed) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(exitCode, exit_code::kTransferCancelled);
            // The abort and the close are recorded under a different limit from the two chunks.
            EXPECT_EQ(library.Limits(), (Strings{"VekFwDownloadData@0", "VekFwDownloadData@0",
                                                 "VekFwDownload 255@1", "VekComClose@1"}));
        } else {
            EXPECT_TRUE(sent);
            // The only limit the transfer sets is kNone, putting back the configured wait.
            EXPECT_EQ(library.limitsSet, std::vector<CallLimit>{CallLimit::kNone});
            const std::vector<Chunk> out = Chunks();
            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(out[1].address, out[2].address) << "the cut chunk goes out again";
            EXPECT_EQ(out[1].data, out[2].data);
            // The 156-byte tail follows at 0x100 + 1344, after the repeated chunk.
            EXPECT_EQ(out[3].address, 0x100u + 672 + 672);
        }
    }
    library.limit = CallLimit::kNone;
}

// When the reader's file never opened, the transfer sends no chunk, sends only the abort command
// 255 and closes the link.
TEST_F(TransferTest, AReaderWhoseFileDidNotOpenFailsWithoutTouchingTheFile) {
    FirmwareFile reader("missing.blk", 0, 100, files);
    ASSERT_FALSE(reader.IsOpen());
    EXPECT_FALSE(Send(reader, "Firmware", 0));
    EXPECT_TRUE(Chunks().empty());
    EXPECT_EQ(library.Commands(), Strings{"255:"});
    EXPECT_FALSE(link->IsOpen());
}

}  // namespace
