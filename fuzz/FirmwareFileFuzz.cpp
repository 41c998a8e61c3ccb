// libFuzzer target: an input is a firmware block file. Validates it, parses it both after
// Validate and by walking every header, and reads every segment record by record. Beyond
// the sanitizers' findings, a broken promise of the reader stops the run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "tests/fakes/MemoryFileSystem.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Segment {
    uint32_t offset;
    uint32_t length;
    TargetKind kind;
};

std::vector<Segment> Parse(MemoryFileSystem& fs, bool validateFirst, bool& valid,
                           bool& reachedEnd) {
    FirmwareFile reader("input.blk", 0, 0, fs);
    Require(reader.IsOpen());
    valid = reader.Validate();
    SegmentList plan;
    if (validateFirst && !valid) {
        return {};
    }
    reader.ParseSegments(plan);
    reachedEnd = reader.ParseReachedEnd();
    // Position 0 afterwards: the first record read is the file's first record.
    if (reader.ReadRecord() != nullptr) {
        Require(reader.RecordLength() + uint64_t{8} <= reader.FileLength());
    }
    std::vector<Segment> segments;
    for (int i = 0; i < plan.Count(); ++i) {
        const FirmwareSegment* s = plan.At(i);
        Require(s->path == "input.blk");
        Require(uint64_t{s->offset} + s->length <= reader.FileLength());
        segments.push_back({s->offset, s->length, s->kind});
    }
    return segments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFileSystem fs;
    fs.Add("input.blk", MemoryFileSystem::Bytes(data, data + size));

    bool valid = false;
    bool validatedEnd = false;
    const std::vector<Segment> validated = Parse(fs, true, valid, validatedEnd);
    bool unused = false;
    bool walkedEnd = false;
    const std::vector<Segment> walked = Parse(fs, false, unused, walkedEnd);
    if (valid) {
        // A valid file parses completely, the same way whether Validate ran first or not.
        Require(validatedEnd && walkedEnd);
        Require(validated.size() == walked.size());
        for (std::size_t i = 0; i < validated.size(); ++i) {
            Require(validated[i].offset == walked[i].offset &&
                    validated[i].length == walked[i].length && validated[i].kind == walked[i].kind);
        }
    }

    // Every segment read record by record, as the transfer does.
    FirmwareFile reader("input.blk", 0, 0, fs);
    for (const Segment& segment : walked) {
        Require(reader.SeekTo(segment.offset));
        uint64_t used = 0;
        while (used < segment.length) {
            const std::vector<uint8_t>* record = reader.ReadRecord();
            if (record == nullptr) {
                Require(!valid);
                break;
            }
            Require(record->size() == reader.RecordLength());
            used += 8 + uint64_t{reader.RecordLength()};
        }
        Require(!valid || used == segment.length);
    }
    return 0;
}
