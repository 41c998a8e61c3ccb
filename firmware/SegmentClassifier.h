// Which records of a block file make a segment, and of which target kind. Every information
// record starts a segment that runs to the next one or to the end of the file; the last
// firmware type name among its big-endian sub-records decides the kind (the flash card name
// makes a flash card segment, any other a firmware segment). A file without information
// records is one firmware segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FileAccess.h"
#include "firmware/ReadWindow.h"
#include "firmware/TargetKind.h"

class SegmentList;

// A plan takes at most this many segments from one file, which keeps the memory of a corrupt
// file made of nothing but information records bounded.
constexpr std::size_t kMaxSegmentsPerFile = 65536;

// Where a segment starts: the offset of its information record's header and that record's
// data length. (Named apart from the emulator's information records: both are linked into
// one program.)
struct SegmentStart {
    uint32_t offset;
    uint32_t length;
};

// Walks the sub-records of an information record's `length` data bytes at `dataOffset` and
// gives the segment's kind. Only headers and the first bytes of names are read, and never
// outside the record's data: fewer than 8 bytes left for a header, or a length that would
// carry the sub-offset past 32 bits, ends the walk. False when the file could not be read.
bool ReadSegmentKind(ReadWindow& window, uint64_t dataOffset, uint32_t length, TargetKind& kind);

// Appends the segments of `file` (`fileSize` bytes, below the block file size limit, known as
// `path`) to `plan`. `information` holds the information records a validation of the
// unchanged file found, which spares walking every header again; null walks the headers.
// `reached` is the offset the walk reached: the file's size when it read the whole file. A
// record running past the end (possible only when the file changed after it was validated)
// is not counted, so no segment reaches past the file. False when memory ran out; the plan
// then keeps what was appended. The file's position is left anywhere.
bool AppendFileSegments(ExclusiveFile& file, uint64_t fileSize, const std::string& path,
                        const std::vector<SegmentStart>* information, SegmentList& plan,
                        uint64_t& reached);
