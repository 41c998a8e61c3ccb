#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekcommon/Crc32.h"
#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/BlockFileBuilder.h"

namespace {

using Bytes = BlockFileBuilder::Bytes;
using Marker = BlockFileBuilder::Marker;

struct ExpectedSegment {
    uint32_t offset;
    uint32_t length;
    TargetKind kind;
};

bool operator==(const ExpectedSegment& a, const ExpectedSegment& b) {
    return a.offset == b.offset && a.length == b.length && a.kind == b.kind;
}

std::ostream& operator<<(std::ostream& out, const ExpectedSegment& s) {
    return out << "{offset " << s.offset << ", length " << s.length << ", kind "
               << int{static_cast<uint8_t>(s.kind)} << "}";
}

std::vector<ExpectedSegment> SegmentsOf(const SegmentList& plan, const std::string& path) {
    std::vector<ExpectedSegment> segments;
    for (int i = 0; i < plan.Count(); ++i) {
        const FirmwareSegment* s = plan.At(i);
        EXPECT_EQ(s->path, path);
        segments.push_back({s->offset, s->length, s->kind});
    }
    return segments;
}

constexpr TargetKind kFw = TargetKind::Firmware;
constexpr TargetKind kFc = TargetKind::Flashcard;

class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Ok()); }

    std::string Write(const Bytes& bytes, const std::string& name = "fw.blk") {
        const std::string path = m_folder.Path(name);
        BlockFileBuilder file;
        file.Raw(bytes);
        EXPECT_TRUE(file.WriteTo(path));
        return path;
    }

    // Validates and, when valid, parses like the download run does; then checks that the
    // position is back at offset 0 by reading the first record. A valid file is parsed a
    // second time by a reader that did not validate it first, which walks every header
    // instead of using what Validate found: both must give the same segments.
    void Check(const Bytes& bytes, bool valid, const std::vector<ExpectedSegment>& expected) {
        const std::string path = Write(bytes);
        {
            FirmwareFile reader(path, 0, 0);
            ASSERT_TRUE(reader.IsOpen());
            EXPECT_EQ(reader.FileLength(), bytes.size());
            ASSERT_EQ(reader.Validate(), valid);
            ExpectFirstRecordNext(reader, bytes);
            if (!valid) {
                return;
            }
            SegmentList plan;
            reader.ParseSegments(plan);
            EXPECT_TRUE(reader.ParseReachedEnd());
            EXPECT_EQ(SegmentsOf(plan, path), expected);
            ExpectFirstRecordNext(reader, bytes);
        }
        FirmwareFile walker(path, 0, 0);
        SegmentList plan;
        walker.ParseSegments(plan);
        EXPECT_TRUE(walker.ParseReachedEnd());
        EXPECT_EQ(SegmentsOf(plan, path), expected) << "without Validate";
        ExpectFirstRecordNext(walker, bytes);
    }

    static void ExpectFirstRecordNext(FirmwareFile& reader, const Bytes& bytes) {
        const std::vector<uint8_t>* record = reader.ReadRecord();
        if (bytes.size() < 8) {
            EXPECT_EQ(record, nullptr);
        } else {
            const uint32_t address =
                bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
            EXPECT_EQ(reader.RecordAddress(), address);
            if (record != nullptr) {
                ASSERT_LE(8 + record->size(), bytes.size());
                EXPECT_EQ(*record, Bytes(bytes.begin() + 8, bytes.begin() + 8 + record->size()));
            }
        }
        EXPECT_TRUE(reader.SeekTo(0));
    }

    TempFolder m_folder;
};

TEST_F(FirmwareFileTest, The35ByteExampleIsOneFlashcardSegment) {
    const Bytes bytes = {0x88, 0x88, 0x88, 0x00, 0x0F, 0x00, 0x00, 0x00,  // information, N 15
                         0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x07,  // tag 7, M 7
                         'B',  'a',  'c',  'N',  'e',  't',  0x00,        //
                         0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // address 256, N 4
                         0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(bytes.size(), 35u);
    Check(bytes, true, {{0, 35, kFc}});
}

struct LayoutCase {
    const char* name;
    BlockFileBuilder file;
    bool valid;
    std::vector<ExpectedSegment> segments;
};

std::vector<LayoutCase> LayoutCases() {
    std::vector<LayoutCase> cases;
    { cases.push_back({"empty file", BlockFileBuilder(), true, {{0, 0, kFw}}}); }
    for (std::size_t extra = 1; extra <= 7; ++extra) {
        BlockFileBuilder f;
        f.Information("BacNet").Data(0x100, 4).Raw(Bytes(extra, 0));
        cases.push_back({"trailing bytes", f, false, {}});
    }
    {
        BlockFileBuilder f;
        f.Data(0x100, 16).Record(BlockFileBuilder::LeBytes(0x200), 9, Bytes(8, 1));
        cases.push_back({"last record runs past the end by one byte", f, false, {}});
    }
    {
        BlockFileBuilder f;
        f.Data(0x100, 16).Record(BlockFileBuilder::LeBytes(0x200), 0xFFFFFFFFu, Bytes(3, 1));
        cases.push_back({"last record claims 4 GiB", f, false, {}});
    }
    {
        BlockFileBuilder f;
        f.Data(0x100, 16).Data(0x110, 0).Data(0x110, 300);
        cases.push_back({"data records only", f, true, {{0, f.Offset(), kFw}}});
    }
    {
        BlockFileBuilder f;
        f.Data(0, 0);
        cases.push_back({"one data record with N = 0", f, true, {{0, 8, kFw}}});
    }
    {
        BlockFileBuilder f;
        f.Information("Main").Data(0x100, 16).Data(0x110, 16);
        cases.push_back({"information record first", f, true, {{0, f.Offset(), kFw}}});
    }
    {
        BlockFileBuilder f;
        f.Data(0x100, 16).Data(0x110, 5);
        const uint32_t start = f.Offset();
        f.Information("bacnet").Data(0x200, 7);
        cases.push_back({"leading data records", f, true, {{start, f.Offset() - start, kFc}}});
    }
    {
        BlockFileBuilder f;
        f.Information("BacNet").Data(0x100, 16);
        const uint32_t second = f.Offset();
        f.Information("Main").Data(0x200, 3).Data(0x203, 3);
        cases.push_back({"two information records",
                         f,
                         true,
                         {{0, second, kFc}, {second, f.Offset() - second, kFw}}});
    }
    {
        BlockFileBuilder f;
        f.Information("Main");
        const uint32_t second = f.Offset();
        f.Information("BACNET").Data(0x100, 16);
        cases.push_back({"information records back to back",
                         f,
                         true,
                         {{0, second, kFw}, {second, f.Offset() - second, kFc}}});
    }
    {
        BlockFileBuilder f;
        f.Information("A");
        const uint32_t second = f.Offset();
        f.Information("BacNet");
        cases.push_back({"information records only",
                         f,
                         true,
                         {{0, second, kFw}, {second, f.Offset() - second, kFc}}});
    }
    return cases;
}

TEST_F(FirmwareFileTest, LayoutsValidateAndParseIntoTheirSegments) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        Check(c.file.Content(), c.valid, c.segments);
    }
}

// The kind of a file made of one data record, then an information record with the given
// data, then a data record for address 0x74, whose header bytes 74 00 ("t", NUL) would
// complete a name "BacNe" if the walk read past the information record's data.
struct KindCase {
    const char* name;
    Bytes informationData;
    TargetKind kind;
};

Bytes Sub(uint32_t tag, const Bytes& data) {
    return BlockFileBuilder::SubRecordBytes(tag, data);
}
Bytes Name(const std::string& text) {
    return BlockFileBuilder::Name(text);
}
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
Bytes Join(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
// A sub-record header claiming `length` data bytes, without the data.
Bytes SubHeader(uint32_t tag, uint32_t length) {
    Bytes header;
    BlockFileBuilder::PutBe32(header, tag);
    BlockFileBuilder::PutBe32(header, length);
    return header;
}

TEST_F(FirmwareFileTest, InformationRecordsGiveTheirSegmentsKind) {
    const KindCase cases[] = {
        {"BacNet", Sub(7, Name("BacNet")), kFc},
        {"BACNET", Sub(7, Name("BACNET")), kFc},
        {"bacnet", Sub(7, Name("bacnet")), kFc},
        {"bAcNeT", Sub(7, Name("bAcNeT")), kFc},
        {"name that begins with BacNet", Sub(7, Name("BacNet2")), kFw},
        {"prefix of BacNet", Sub(7, Name("BacNe")), kFw},
        {"other name", Sub(7, Name("Main")), kFw},
        {"empty name", Sub(7, Name("")), kFw},
        {"zero-length tag-7 data", Sub(7, {}), kFw},
        {"NUL inside the data ends the name", Sub(7, Join({Name("BacNet"), Text("xyz")})), kFc},
        {"N = 0", {}, kFw},
        {"no tag-7 sub-record", Join({Sub(1, Text("BacNet")), Sub(8, Name("BacNet"))}), kFw},
        {"name after other sub-records", Join({Sub(1, Text("abc")), Sub(7, Name("BacNet"))}), kFc},
        {"last name decides: BacNet, Main", Join({Sub(7, Name("BacNet")), Sub(7, Name("Main"))}),
         kFw},
        {"last name decides: Main, BacNet", Join({Sub(7, Name("Main")), Sub(7, Name("BacNet"))}),
         kFc},
        // The name ends at the end of its sub-record's data, NUL or not.
        {"name without NUL", Join({Sub(7, Text("BacNet")), Sub(9, Text("Xtra"))}), kFc},
        {"tag 7 big-endian only", Sub(0x07000000u, Name("BacNet")), kFw},
        // Fewer than 8 bytes left after a sub-record end the walk; the name seen stands.
        {"short tail after the name", Join({Sub(7, Name("BacNet")), Bytes{0, 0, 0, 7, 0}}), kFc},
        {"data shorter than a sub-record header", Bytes{0, 0, 0, 7, 0, 0, 0}, kFw},
        // A name whose sub-record claims more than the record holds ends at the record's end.
        {"name cut by the record's end", Join({SubHeader(7, 100), Text("BacNe")}), kFw},
        {"name reaching the record's end", Join({SubHeader(7, 100), Text("BacNet")}), kFc},
        // Lengths that carry the sub-offset past 32 bits end the walk instead of wrapping
        // round to an earlier sub-record.
        {"length wrapping to offset 0", Join({Sub(7, Name("BacNet")), SubHeader(9, 0xFFFFFFE9u)}),
         kFc},
        {"largest length", Join({SubHeader(9, 0xFFFFFFFFu), Name("BacNet")}), kFw},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockFileBuilder f;
        f.Data(0x100, 4);
        const uint32_t start = f.Offset();
        f.InformationData(c.informationData).Data(0x74, Bytes{'Q', 'Q'});
        Check(f.Content(), true, {{start, f.Offset() - start, c.kind}});
    }
}

TEST_F(FirmwareFileTest, AddressWordMarksInformationRecordsInItsThreeForms) {
    const struct {
        const char* name;
        Bytes addressBytes;
        bool information;
    } cases[] = {
        {"0x00888888 little-endian", {0x88, 0x88, 0x88, 0x00}, true},
        {"VORN", Text("VORN"), true},
        {"VORN reversed", Text("NROV"), true},
        {"0x00888888 big-endian", {0x00, 0x88, 0x88, 0x88}, false},
        {"lower-case vorn", Text("vorn"), false},
        {"other order", Text("ORNV"), false},
        {"0x88888888", {0x88, 0x88, 0x88, 0x88}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockFileBuilder f;
        f.Data(0x100, 12);
        const uint32_t start = f.Offset();
        const Bytes data = Sub(7, Name("BacNet"));
        f.Record(c.addressBytes, static_cast<uint32_t>(data.size()), data).Data(0x200, 6);
        const std::vector<ExpectedSegment> expected =
            c.information ? std::vector<ExpectedSegment>{{start, f.Offset() - start, kFc}}
                          : std::vector<ExpectedSegment>{{0, f.Offset(), kFw}};
        Check(f.Content(), true, expected);

        // A transfer reading the record tells it the same way as the plan did.
        FirmwareFile reader(Write(f.Content()), 0, 0);
        ASSERT_NE(reader.ReadRecord(), nullptr);
        EXPECT_FALSE(reader.RecordIsInformation());
        ASSERT_NE(reader.ReadRecord(), nullptr);
        EXPECT_EQ(reader.RecordIsInformation(), c.information);
        ASSERT_NE(reader.ReadRecord(), nullptr);
        EXPECT_FALSE(reader.RecordIsInformation());
    }
}

TEST_F(FirmwareFileTest, BuilderMarkersAreRecognised) {
    for (Marker marker : {Marker::Numeric, Marker::Text, Marker::ReversedText}) {
        BlockFileBuilder f;
        f.Information("Main", marker).Data(0x10, 3);
        const uint32_t second = f.Offset();
        f.Information("BacNet", marker).Data(0x20, 3);
        Check(f.Content(), true, {{0, second, kFw}, {second, f.Offset() - second, kFc}});
    }
}

TEST_F(FirmwareFileTest, ReadRecordWalksTheRecordsFromASegmentStart) {
    BlockFileBuilder f;
    f.Data(0x100, Bytes{1, 2, 3});
    const uint32_t start = f.Offset();
    f.Information("BacNet").Data(0x200, Bytes{}).Data(0x300, Bytes{9, 8});
    FirmwareFile reader(Write(f.Content()), start, f.Offset() - start);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.SegmentOffset(), start);
    EXPECT_EQ(reader.SegmentLength(), f.Offset() - start);

    ASSERT_TRUE(reader.SeekTo(start));
    const std::vector<uint8_t>* record = reader.ReadRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reader.RecordAddress(), 0x00888888u);
    EXPECT_EQ(*record, Sub(7, Name("BacNet")));
    EXPECT_EQ(reader.RecordLength(), record->size());

    record = reader.ReadRecord();  // N = 0 gives an empty buffer, not none
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->empty());
    EXPECT_EQ(reader.RecordAddress(), 0x200u);
    EXPECT_EQ(reader.RecordLength(), 0u);

    record = reader.ReadRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*record, (Bytes{9, 8}));
    EXPECT_EQ(reader.RecordAddress(), 0x300u);

    EXPECT_EQ(reader.ReadRecord(), nullptr);  // end of the file
    EXPECT_EQ(reader.RecordAddress(), 0u);
    EXPECT_EQ(reader.RecordLength(), 0u);

    // Positioning beyond the end is no error; the read that follows comes up short.
    EXPECT_TRUE(reader.SeekTo(f.Offset() + 100));
    EXPECT_EQ(reader.ReadRecord(), nullptr);
}

TEST_F(FirmwareFileTest, ReadRecordGivesNoneForARecordRunningPastTheEnd) {
    BlockFileBuilder f;
    f.Data(0x100, Bytes{1, 2}).Record(BlockFileBuilder::LeBytes(0x200), 0xFFFFFFF0u, Bytes(20));
    FirmwareFile reader(Write(f.Content()), 0, 0);
    ASSERT_NE(reader.ReadRecord(), nullptr);
    EXPECT_EQ(reader.ReadRecord(), nullptr);
    EXPECT_EQ(reader.RecordAddress(), 0x200u);
    EXPECT_EQ(reader.RecordLength(), 0xFFFFFFF0u);
}

// A segment's records are read against the bytes left of it: a record (8-byte header and its
// data) that does not lie whole within them means the file is not what was checked.
TEST_F(FirmwareFileTest, SegmentRecordsMustLieWithinTheBytesLeftOfTheirSegment) {
    BlockFileBuilder f;
    f.Data(0x100, Bytes{1, 2, 3, 4});  // one record of 8 + 4 bytes
    const std::string path = Write(f.Content());
    struct Case {
        uint32_t remaining;
        bool read;
        uint32_t left;
    };
    const Case cases[] = {{12, true, 0}, {11, false, 11}, {40, true, 28}, {0, false, 0}};
    for (const Case& c : cases) {
        FirmwareFile reader(path, 0, 0);
        ASSERT_TRUE(reader.SeekTo(0));
        uint32_t remaining = c.remaining;
        const std::vector<uint8_t>* record = reader.ReadSegmentRecord(remaining);
        EXPECT_EQ(record != nullptr, c.read) << c.remaining;
        if (record != nullptr) {
            EXPECT_EQ(*record, (Bytes{1, 2, 3, 4}));
        }
        EXPECT_EQ(remaining, c.left) << c.remaining;
    }
}

// The checksum of a segment as checked, and that of the records read for sending: equal over
// the same bytes, whatever the segment's place in the file; a segment reaching past the end
// has no checksum.
TEST_F(FirmwareFileTest, SegmentChecksumEqualsThatOfTheRecordsReadForIt) {
    BlockFileBuilder f;
    f.Data(0x100, Bytes(700, 0x11)).Data(0x400, Bytes{1, 2, 3}).Data(0x800, Bytes(70000, 0x5A));
    const Bytes content = f.Content();
    const std::string path = Write(content);
    struct Case {
        uint32_t offset;
        uint32_t length;
        int records;
    };
    const Case cases[] = {{0, 708, 1}, {708, 11, 1}, {0, 719, 2}, {719, 70008, 1}, {0, 70727, 3}};
    for (const Case& c : cases) {
        Crc32 expected;
        expected.Update(content.data() + c.offset, c.length);
        FirmwareFile reader(path, c.offset, c.length);
        uint32_t checked = 0;
        ASSERT_TRUE(reader.ChecksumSegment(checked)) << c.offset;
        EXPECT_EQ(checked, expected.Value()) << c.offset;
        ASSERT_TRUE(reader.SeekTo(c.offset));
        for (int i = 0; i < c.records; ++i) {
            ASSERT_NE(reader.ReadRecord(), nullptr) << c.offset;
        }
        EXPECT_EQ(reader.RecordsCrc(), checked) << c.offset;
        // Positioning starts the sum of the bytes read afresh.
        ASSERT_TRUE(reader.SeekTo(c.offset));
        EXPECT_EQ(reader.RecordsCrc(), Crc32().Value()) << c.offset;
    }
    FirmwareFile pastTheEnd(path, 708, static_cast<uint32_t>(content.size()));
    uint32_t crc = 0;
    EXPECT_FALSE(pastTheEnd.ChecksumSegment(crc));
}

TEST_F(FirmwareFileTest, MissingFileIsNotOpenAndGivesNothing) {
    FirmwareFile reader(m_folder.Path("missing.blk"), 0, 0);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.FileLength(), 0u);
    EXPECT_FALSE(reader.Validate());  // not "valid and empty"
    SegmentList plan;
    reader.ParseSegments(plan);
    EXPECT_EQ(plan.Count(), 0);
    EXPECT_FALSE(reader.SeekTo(0));
    EXPECT_EQ(reader.ReadRecord(), nullptr);
}

TEST_F(FirmwareFileTest, ParseAfterTheFileChangedStaysInsideTheFile) {
    // Parsing a file whose last record now claims more than is there (as if it had changed
    // since it was validated): the record is not counted and the walk reports its early end.
    BlockFileBuilder f;
    f.Information("BacNet").Data(0x100, 8);
    const uint32_t cut = f.Offset();
    f.Information("Main").Record(BlockFileBuilder::LeBytes(0x200), 1000, Bytes(10));
    FirmwareFile reader(Write(f.Content()), 0, 0);
    SegmentList plan;
    reader.ParseSegments(plan);
    EXPECT_FALSE(reader.ParseReachedEnd());
    const std::vector<ExpectedSegment> expected = {{0, cut, kFc}, {cut, 21, kFw}};
    EXPECT_EQ(SegmentsOf(plan, reader.Path()), expected);
}

TEST_F(FirmwareFileTest, InformationRecordClaimingMoreThanTheFileAppendsTheWalkReached) {
    BlockFileBuilder f;
    f.Data(0x100, 8).InformationData(Join({SubHeader(7, 7), Name("BacNet")}));
    Bytes bytes = f.Content();
    bytes[16 + 4] = 0xFF;  // the information record's N now claims far more than is there
    FirmwareFile reader(Write(bytes), 0, 0);
    SegmentList plan;
    reader.ParseSegments(plan);
    EXPECT_FALSE(reader.ParseReachedEnd());
    EXPECT_EQ(SegmentsOf(plan, reader.Path()), (std::vector<ExpectedSegment>{{0, 16, kFw}}));
}

// Many records of mixed sizes, some large enough that the header walk switches from reading
// whole windows to reading single headers, with headers straddling window boundaries.
TEST_F(FirmwareFileTest, LargeMixedFileParsesIntoTheSegmentsItWasBuiltWith) {
    BlockFileBuilder f;
    std::vector<ExpectedSegment> expected;
    std::vector<std::pair<uint32_t, uint32_t>> records;  // address, length
    uint32_t state = 7;
    auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    f.Data(0x10, 100);  // leading data record in no segment
    records.push_back({0x10, 100});
    for (int segment = 0; segment < 40; ++segment) {
        const bool flashcard = next(2) == 0;
        if (!expected.empty()) {
            expected.back().length = f.Offset() - expected.back().offset;
        }
        expected.push_back({f.Offset(), 0, flashcard ? kFc : kFw});
        const std::string name = flashcard ? "BacNet" : "Main";
        f.Information({{1, Bytes(next(40))}, {7, Name(name)}, {3, Bytes(next(9))}},
                      static_cast<Marker>(next(3)));
        records.push_back({0x00888888u, 0});
        const uint32_t count = next(120);
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t length = next(8) == 0 ? 4000 + next(30000) : next(300);
            const uint32_t address = 0x1000 + r * 16;
            f.Data(address, length, static_cast<uint8_t>(r));
            records.push_back({address, length});
        }
    }
    expected.back().length = f.Offset() - expected.back().offset;
    ASSERT_GT(f.Offset(), 3u * 128 * 1024);
    Check(f.Content(), true, expected);

    FirmwareFile reader(Write(f.Content(), "again.blk"), 0, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::vector<uint8_t>* record = reader.ReadRecord();
        ASSERT_NE(record, nullptr) << "record " << i;
        if (records[i].first != 0x00888888u) {
            EXPECT_EQ(reader.RecordAddress(), records[i].first) << "record " << i;
            EXPECT_EQ(record->size(), records[i].second) << "record " << i;
        }
    }
    EXPECT_EQ(reader.ReadRecord(), nullptr);
}

}  // namespace
