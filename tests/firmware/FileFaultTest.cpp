// Device errors while reading or positioning: every one gives false or none, never a crash,
// and never a result that looks like success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "tests/fakes/MemoryFileSystem.h"
#include "tests/fakes/BlockFileBuilder.h"

namespace {

using Bytes = BlockFileBuilder::Bytes;

const char kPath[] = "c:\\fw\\main.blk";

// Small records, a large one that the header walk passes over by positioning, and two
// information records.
Bytes SampleFile() {
    BlockFileBuilder f;
    f.Data(0x10, 20).Information("BacNet").Data(0x100, 40).Data(0x200, 9000);
    f.Information({{1, Bytes(5)}, {7, BlockFileBuilder::Name("Main")}}).Data(0x300, 3);
    return f.Content();
}

class FileFaultTest : public ::testing::Test {
protected:
    MemoryFileSystem fs;

    void SetUp() override { fs.Add(kPath, SampleFile()); }

    // Runs `operation` once without faults to count its calls, then once for each read and
    // each positioning call failing in turn.
    template <typename Operation>
    void ForEachFault(Operation operation) {
        fs.reads = fs.seeks = 0;
        {
            FirmwareFile reader(kPath, 0, 0, fs);
            operation(reader, false);
        }
        const int reads = fs.reads;
        const int seeks = fs.seeks;
        ASSERT_GT(reads, 0);
        for (int i = 0; i < reads + seeks; ++i) {
            fs.faults = {};
            (i < reads ? fs.faults.failingRead : fs.faults.failingSeek) = i < reads ? i : i - reads;
            fs.reads = fs.seeks = 0;
            SCOPED_TRACE((i < reads ? "read " : "seek ") +
                         std::to_string(i < reads ? i : i - reads));
            FirmwareFile reader(kPath, 0, 0, fs);
            operation(reader, true);
        }
    }
};

TEST_F(FileFaultTest, ValidateGivesFalseOnEveryDeviceError) {
    ForEachFault([](FirmwareFile& reader, bool faulty) { EXPECT_EQ(reader.Validate(), !faulty); });
}

TEST_F(FileFaultTest, ParseSegmentsReportsAnEarlyEndOnEveryDeviceError) {
    std::vector<FirmwareSegment> whole;
    ForEachFault([&whole](FirmwareFile& reader, bool faulty) {
        SegmentList plan;
        reader.ParseSegments(plan);
        EXPECT_EQ(reader.ParseReachedEnd(), !faulty);
        if (!faulty) {
            ASSERT_EQ(plan.Count(), 2);
            for (int i = 0; i < plan.Count(); ++i) {
                whole.push_back(*plan.At(i));
            }
            return;
        }
        // What was appended before the error lies inside the segments of the whole walk.
        for (int i = 0; i < plan.Count(); ++i) {
            const FirmwareSegment* s = plan.At(i);
            const bool inside = std::any_of(whole.begin(), whole.end(),
                                            [s](const auto& w) {
                                                return s->offset >= w.offset &&
                                                       s->offset + s->length <= w.offset + w.length;
                                            }) ||
                                (s->offset == 0 && s->length <= SampleFile().size());
            EXPECT_TRUE(inside) << "segment at " << s->offset << " length " << s->length;
        }
    });
}

TEST_F(FileFaultTest, ValidatedParseNeverLooksCompleteAfterADeviceError) {
    // As the download run calls them: parse only what validated, using what Validate found.
    ForEachFault([](FirmwareFile& reader, bool faulty) {
        if (!reader.Validate()) {
            EXPECT_TRUE(faulty);
            return;
        }
        SegmentList plan;
        reader.ParseSegments(plan);
        EXPECT_EQ(reader.ParseReachedEnd(), !faulty);
        EXPECT_EQ(plan.Count() == 2 && reader.ParseReachedEnd(), !faulty);
    });
}

TEST_F(FileFaultTest, ReadRecordGivesNoneAfterADeviceErrorUntilRepositioned) {
    ForEachFault([this](FirmwareFile& reader, bool faulty) {
        ASSERT_TRUE(reader.IsOpen());
        int records = 0;
        while (reader.ReadRecord() != nullptr) {
            ++records;
        }
        // Every record has data, so each takes a header read and a data read; the read after
        // the last record finds the end.
        const int expected = faulty ? std::min(fs.faults.failingRead / 2, 6) : 6;
        EXPECT_EQ(records, expected);
        if (faulty) {
            // The position is unknown after the error: nothing more is read from it.
            EXPECT_EQ(reader.ReadRecord(), nullptr);
            EXPECT_EQ(fs.reads, fs.faults.failingRead + 1);
        }
    });
}

TEST_F(FileFaultTest, FailedPositioningGivesFalse) {
    FirmwareFile reader(kPath, 0, 0, fs);
    fs.seeks = 0;
    fs.faults.failingSeek = 0;
    EXPECT_FALSE(reader.SeekTo(16));
    EXPECT_EQ(reader.ReadRecord(), nullptr);
    ASSERT_TRUE(reader.SeekTo(0));
    ASSERT_NE(reader.ReadRecord(), nullptr);
    EXPECT_EQ(reader.RecordAddress(), 0x10u);
}

TEST_F(FileFaultTest, UnreadableSizeCountsAsAFailedOpen) {
    fs.faults.failingSize = true;
    FirmwareFile reader(kPath, 0, 0, fs);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.FileLength(), 0u);
    EXPECT_FALSE(reader.Validate());
}

TEST_F(FileFaultTest, NoReadAsksForMoreThanTheFileHolds) {
    // A record claiming nearly 4 GiB in a 60-byte file, and an information record claiming
    // as much: neither ReadRecord nor the walks allocate or read by the claim.
    BlockFileBuilder f;
    f.Data(0x10, 4).Record(BlockFileBuilder::LeBytes(0x20), 0xFFFFFFF0u, Bytes(36));
    fs.Add("big-data.blk", f.Content());
    BlockFileBuilder g;
    g.Data(0x10, 4).Record({0x88, 0x88, 0x88, 0x00}, 0xFFFFFFF0u, Bytes(36));
    fs.Add("big-info.blk", g.Content());

    for (const char* path : {"big-data.blk", "big-info.blk"}) {
        SCOPED_TRACE(path);
        fs.readSizes.clear();
        FirmwareFile reader(path, 0, 0, fs);
        EXPECT_NE(reader.ReadRecord(), nullptr);
        EXPECT_EQ(reader.ReadRecord(), nullptr);
        EXPECT_EQ(reader.RecordLength(), 0xFFFFFFF0u);
        EXPECT_FALSE(reader.Validate());
        SegmentList plan;
        reader.ParseSegments(plan);
        EXPECT_FALSE(reader.ParseReachedEnd());
        ASSERT_EQ(plan.Count(), 1);
        EXPECT_EQ(plan.At(0)->length, 12u);
        for (std::size_t size : fs.readSizes) {
            EXPECT_LE(size, 128u * 1024) << "a read sized by the claim";
        }
    }
}

TEST_F(FileFaultTest, AFileTakesAtMost65536SegmentsIntoThePlan) {
    // A valid file of nothing but empty information records, one more than a plan takes.
    BlockFileBuilder f;
    for (int i = 0; i < 65537; ++i) {
        f.InformationData({});
    }
    fs.Add("many.blk", f.Content());
    for (bool validateFirst : {true, false}) {
        SCOPED_TRACE(validateFirst ? "validated" : "walked");
        FirmwareFile reader("many.blk", 0, 0, fs);
        if (validateFirst) {
            ASSERT_TRUE(reader.Validate());
        }
        SegmentList plan;
        reader.ParseSegments(plan);
        EXPECT_EQ(plan.Count(), 65536);
        EXPECT_FALSE(reader.ParseReachedEnd());
        EXPECT_EQ(plan.At(65535)->offset, 65535u * 8);
    }
}

}  // namespace
