/*
 * Turns a block file's records into plan segments by one of two paths. AppendKnownSegments reads
 * only the information records a validation found; AppendWalkedSegments walks every header. Both
 * share one ReadWindow and call ReadSegmentKind, which walks an information record's big-endian
 * sub-records so that the last name sub-record sets the kind. When no segment is appended, the
 * bytes reached become one firmware segment.
 */
#include "firmware/SegmentClassifier.h"

#include <memory>
#include <new>
#include <utility>

#include "firmware/RecordFormat.h"
#include "firmware/RecordWalk.h"
#include "firmware/SegmentList.h"

namespace {

constexpr std::size_t kSubRecordHeaderBytes = 8;
constexpr uint32_t kFirmwareNameTag = 7;
constexpr uint64_t kSubOffsetLimit = 0xFFFFFFFFu;
// The name that makes a segment a flash card segment, compared ignoring letter case.
constexpr char kFlashcardName[] = "BacNet";
// Six name characters; sizeof also counts the terminating NUL.
constexpr std::size_t kFlashcardNameLength = sizeof(kFlashcardName) - 1;

// Sub-record headers are big-endian, unlike the record headers around them.
uint32_t ReadBe32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

char AsciiLower(uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// `bytes` holds the first `count` bytes (at most 7) of a firmware type name's sub-record
// data. The name ends at the first NUL or at the end of the data.
bool NamesFlashcard(const uint8_t* bytes, std::size_t count) {
    std::size_t length = 0;
    // The name stops at the first NUL or at the end of the bytes read, whichever comes first.
    while (length < count && bytes[length] != 0) {
        ++length;
    }
    // Example: "BacNetX" read as 7 bytes has length 7 and fails, while "bacnet" followed by a NUL
    // has length 6 and goes on to the comparison.
    if (length != kFlashcardNameLength) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (AsciiLower(bytes[i]) != AsciiLower(static_cast<uint8_t>(kFlashcardName[i]))) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<FirmwareSegment> NewSegment(const std::string& path, uint64_t offset,
                                            uint64_t length, TargetKind kind) {
    auto segment = std::make_unique<FirmwareSegment>();
    segment->path = path;
    // Offsets and lengths fit in 32 bits because the caller's file is below 2^31 bytes.
    segment->offset = static_cast<uint32_t>(offset);
    segment->length = static_cast<uint32_t>(length);
    segment->kind = kind;
    return segment;
}

// Walks every record header; each information record starts a segment and every record
// after it lengthens that segment.
uint64_t AppendWalkedSegments(ReadWindow& window, uint64_t fileSize, const std::string& path,
                              SegmentList& plan, int& appended) {
    FirmwareSegment* current = nullptr;
    return WalkRecordHeaders(
        window, fileSize, [&](uint64_t recordStart, const RecordHeader& header) {
            if (header.IsInformation()) {
                TargetKind kind = TargetKind::Firmware;
                // Stopping the walk at the next information record leaves reached at its start, so
                // ParseReachedEnd reports false.
                if (appended == static_cast<int>(kMaxSegmentsPerFile) ||
                    !ReadSegmentKind(window, recordStart + kRecordHeaderBytes, header.dataLength,
                                     kind)) {
                    return false;
                }
                auto segment = NewSegment(path, recordStart, 0, kind);
                current = segment.get();
                plan.Append(std::move(segment));
                ++appended;
            }
            // Records before the first information record belong to no segment, because current is
            // still null.
            if (current != nullptr) {
                const uint64_t recordEnd = recordStart + header.Span();
                // Example: for a segment at offset 100 and a record at 300 with a span of 58, the
                // segment's length becomes 258.
                current->length = static_cast<uint32_t>(recordEnd - current->offset);
            }
            return true;
        });
}

// Reads only the data of the information records a validation found: each segment runs to
// the next one's header or to the end of the file.
uint64_t AppendKnownSegments(ReadWindow& window, uint64_t fileSize, const std::string& path,
                             const std::vector<SegmentStart>& information, SegmentList& plan,
                             int& appended) {
    for (std::size_t i = 0; i < information.size(); ++i) {
        const SegmentStart& record = information[i];
        TargetKind kind = TargetKind::Firmware;
        if (!ReadSegmentKind(window, uint64_t{record.offset} + kRecordHeaderBytes, record.length,
                             kind)) {
            // Returns this record's offset as reached, so segments already appended stay and this
            // one is left out.
            return record.offset;
        }
        // Example: with starts at 0 and 500 in an 800-byte file, the segments are 500 and 300
        // bytes long.
        const uint64_t end = i + 1 < information.size() ? information[i + 1].offset : fileSize;
        plan.Append(NewSegment(path, record.offset, end - record.offset, kind));
        ++appended;
    }
    return fileSize;
}

}  // namespace

bool ReadSegmentKind(ReadWindow& window, uint64_t dataOffset, uint32_t length, TargetKind& kind) {
    // Without any name sub-record, the segment is a firmware segment.
    kind = TargetKind::Firmware;
    uint64_t subOffset = 0;
    while (subOffset < length) {
        const uint64_t left = length - subOffset;
        // Trailing bytes too few for a sub-record header end the walk but do not count as a
        // failure.
        if (left < kSubRecordHeaderBytes) {
            break;
        }
        uint8_t header[kSubRecordHeaderBytes];
        if (window.ReadAt(dataOffset + subOffset, header, kSubRecordHeaderBytes, true) !=
            static_cast<int64_t>(kSubRecordHeaderBytes)) {
            return false;
        }
        const uint32_t tag = ReadBe32(header);
        const uint32_t subLength = ReadBe32(header + 4);
        if (tag == kFirmwareNameTag) {
            // One byte past the name's length tells a longer name from an equal one.
            uint64_t inRecord = left - kSubRecordHeaderBytes;
            if (subLength < inRecord) {
                inRecord = subLength;
            }
            const std::size_t wanted = static_cast<std::size_t>(
                inRecord < kFlashcardNameLength + 1 ? inRecord : kFlashcardNameLength + 1);
            uint8_t name[kFlashcardNameLength + 1] = {};
            if (window.ReadAt(dataOffset + subOffset + kSubRecordHeaderBytes, name, wanted, true) !=
                static_cast<int64_t>(wanted)) {
                return false;
            }
            // A later name sub-record overrides an earlier one.
            kind = NamesFlashcard(name, wanted) ? TargetKind::Flashcard : TargetKind::Firmware;
        }
        // Computed in 64 bits. A subLength of 0xFFFFFFF8 at sub-offset 8 gives 0x100000008, which
        // is past the limit and stops the walk.
        const uint64_t next = subOffset + kSubRecordHeaderBytes + subLength;
        if (next > kSubOffsetLimit) {
            break;
        }
        subOffset = next;
    }
    return true;
}

bool AppendFileSegments(ExclusiveFile& file, uint64_t fileSize, const std::string& path,
                        const std::vector<SegmentStart>* information, SegmentList& plan,
                        uint64_t& reached) {
    reached = 0;
    int appended = 0;
    try {
        ReadWindow window(file, WindowBytesFor(fileSize));
        reached = information != nullptr
                      ? AppendKnownSegments(window, fileSize, path, *information, plan, appended)
                      : AppendWalkedSegments(window, fileSize, path, plan, appended);
        // Also covers an information record whose kind could not be read first in the file. The
        // segment then covers only [0, reached).
        if (appended == 0) {
            plan.Append(NewSegment(path, 0, reached, TargetKind::Firmware));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
