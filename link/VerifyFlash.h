// Checking what the controller's flash holds against the bytes that were checked in the
// file. The controller reads a flash range back and answers its CRC-32; the run compares it
// with the CRC-32 of the bytes the segment's records put there, built from the checksums of
// the chunks as sent (never from a second read of the file while downloading).
//
// A segment's records need not be contiguous: one range is checked per contiguous run of
// chunks (and a run longer than kMaxDigestBytes is cut into several), so a gap between
// records is never counted, whatever the erase left there. Records of one download that
// write over each other's addresses make the earlier range differ: that fails the check,
// which errs on the side of the controller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/RunJournal.h"
#include "firmware/TargetKind.h"

class ControllerLink;
class FirmwareFile;

// One chunk as sent: at most kMaxChunkBytes of one record, at its address, with the CRC-32
// of its bytes.
struct WrittenChunk {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t crc = 0;
};
using ChunkList = std::vector<WrittenChunk>;

// The chunks the selected segment of `reader` sends, read from the file without sending
// anything (the audit). False when the file can no longer be read as it was checked
// (`checkedCrc` is the segment's CRC-32 from the check).
bool ReadSegmentChunks(FirmwareFile& reader, uint32_t checkedCrc, ChunkList& chunks);

// The outcome of checking one segment.
struct SegmentCheck {
    int result = 0;  // 0, or the library's code of a digest that failed (link left open)
    std::vector<VerifyEntry> mismatches;  // every range whose CRCs differ
};

// Asks the digest of every contiguous run of `chunks` on the `kind` flash, bisects each
// that differs down to its first differing chunk, and reports every range to `journal`.
// Shows nothing and never closes the link: the caller decides what a failure means.
SegmentCheck CheckSegment(ControllerLink& link, RunJournal& journal, TargetKind kind,
                          const std::string& path, const ChunkList& chunks);

// "file F, target Firmware, chunk 0x...-0x... (N bytes), expected CRC 0x..., controller
// CRC 0x..." for the message of a failed check.
std::string DescribeMismatch(const VerifyEntry& entry);
