/*
 * Splits a firmware segment into chunks with their CRC-32s, then checks the controller's flash
 * against them one contiguous run at a time. ReadSegmentChunks walks the file's records and cuts
 * each into chunks. CheckSegment groups the chunks with ContiguousRuns, asks the controller for
 * each run's digest, and compares it with a CRC folded from the chunk CRCs, so the file is not
 * read again. A differing run is bisected with further digests down to one chunk, and each run
 * whose digest was answered goes to the journal.
 */
#include "link/VerifyFlash.h"

#include <algorithm>
#include <cstdio>

#include "vekcommon/Crc32.h"
#include "firmware/FirmwareFile.h"
#include "link/ControllerLink.h"
#include "vekcommon/VekLibrary.h"

namespace {

// A contiguous run of chunks [first, last) of a chunk list.
struct ChunkRun {
    std::size_t first;
    std::size_t last;
};

// Cuts `chunks` where the next chunk does not start at the previous one's end, and where a
// run would grow past kMaxDigestBytes.
std::vector<ChunkRun> ContiguousRuns(const ChunkList& chunks) {
    std::vector<ChunkRun> runs;
    // Kept in 64 bits so that address plus length cannot wrap past 4 GiB and join a chunk at 0 to
    // one ending at the top. Example: chunks at 0x1000 (0x100 bytes) and 0x1100 share a run; a
    // chunk at 0x1300 starts a new one.
    uint64_t end = 0;
    uint64_t runBytes = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const WrittenChunk& c = chunks[i];
        const bool continues =
            !runs.empty() && c.address == end && runBytes + c.length <= uint64_t{kMaxDigestBytes};
        if (continues) {
            runs.back().last = i + 1;
            runBytes += c.length;
        } else {
            runs.push_back({i, i + 1});
            runBytes = c.length;
        }
        end = uint64_t{c.address} + c.length;
    }
    return runs;
}

// Folds each chunk's CRC in address order, giving the CRC of the run's bytes as sent without
// rereading them.
uint32_t RangeCrc(const ChunkList& chunks, std::size_t first, std::size_t last) {
    uint32_t crc = 0;
    for (std::size_t i = first; i < last; ++i) {
        crc = Crc32Combine(crc, chunks[i].crc, chunks[i].length);
    }
    return crc;
}

uint32_t RangeBytes(const ChunkList& chunks, std::size_t first, std::size_t last) {
    uint32_t bytes = 0;
    for (std::size_t i = first; i < last; ++i) {
        bytes += chunks[i].length;
    }
    return bytes;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

bool ReadSegmentChunks(FirmwareFile& reader, uint32_t checkedCrc, ChunkList& chunks) {
    chunks.clear();
    if (!reader.IsOpen() || !reader.SeekTo(reader.SegmentOffset())) {
        return false;
    }
    uint32_t remaining = reader.SegmentLength();
    while (remaining > 0) {
        const std::vector<uint8_t>* record = reader.ReadSegmentRecord(remaining);
        if (record == nullptr) {
            return false;
        }
        uint32_t length = reader.RecordLength();
        uint32_t address = reader.RecordAddress();
        const uint8_t* data = record->data();
        if (reader.RecordIsInformation()) {
            continue;  // sent, but nothing of it goes into the flash
        }
        while (length > 0) {
            // A record of 2.5 times kMaxChunkBytes yields two full chunks and a half one, each
            // with the CRC of its own bytes.
            const uint32_t n = std::min<uint32_t>(length, kMaxChunkBytes);
            Crc32 crc;
            crc.Update(data, n);
            chunks.push_back({address, n, crc.Value()});
            address += n;
            data += n;
            length -= n;
        }
    }
    // The list stays filled when this is false, so the caller must not use it then.
    return reader.RecordsCrc() == checkedCrc;
}

SegmentCheck CheckSegment(ControllerLink& link, RunJournal& journal, TargetKind kind,
                          const std::string& path, const ChunkList& chunks) {
    SegmentCheck check;
    for (const ChunkRun& run : ContiguousRuns(chunks)) {
        VerifyEntry entry;
        entry.kindName = TargetKindName(kind);
        entry.path = path;
        entry.address = chunks[run.first].address;
        entry.length = RangeBytes(chunks, run.first, run.last);
        entry.expectedCrc = RangeCrc(chunks, run.first, run.last);
        if (link.FlashDigest(kind, entry.address, entry.length, entry.controllerCrc) != 0) {
            // Mismatches found so far are kept; this run is not reported to the journal.
            check.result = link.m_nLastError;
            return check;
        }
        if (!entry.Matches()) {
            // The first differing chunk lies in [lo, hi); `known` tells whether the
            // controller's CRC of exactly that range has been asked.
            std::size_t lo = run.first;
            std::size_t hi = run.last;
            uint32_t rangeCrc = entry.controllerCrc;
            bool known = true;
            // Example with 8 chunks and chunk 5 differing: [0,4) matches so lo=4; [4,6) differs so
            // hi=6 with its CRC known; [4,5) matches so lo=5 and the loop ends with that CRC
            // unknown.
            while (hi - lo > 1) {
                const std::size_t mid = lo + (hi - lo) / 2;
                uint32_t left = 0;
                if (link.FlashDigest(kind, chunks[lo].address, RangeBytes(chunks, lo, mid), left) !=
                    0) {
                    check.result = link.m_nLastError;
                    return check;
                }
                if (left != RangeCrc(chunks, lo, mid)) {
                    hi = mid;
                    rangeCrc = left;
                    known = true;
                } else {
                    // The left half holds what was sent, so the difference lies to the right.
                    lo = mid;
                    known = false;
                }
            }
            // After a matching left half, rangeCrc still holds a wider range's CRC, so the single
            // remaining chunk is asked on its own.
            if (!known &&
                link.FlashDigest(kind, chunks[lo].address, chunks[lo].length, rangeCrc) != 0) {
                check.result = link.m_nLastError;
                return check;
            }
            entry.badAddress = chunks[lo].address;
            entry.badLength = chunks[lo].length;
            entry.badExpectedCrc = chunks[lo].crc;
            entry.badControllerCrc = rangeCrc;
            check.mismatches.push_back(entry);
        }
        journal.Verify(entry);
    }
    return check;
}

std::string DescribeMismatch(const VerifyEntry& entry) {
    // Computed in 64 bits so a chunk ending at the top of the address space does not wrap before
    // the cast back.
    const uint64_t end = uint64_t{entry.badAddress} + entry.badLength - 1;
    return "file " + entry.path + ", target " + entry.kindName + ", chunk " +
           Hex(entry.badAddress) + "-" + Hex(static_cast<uint32_t>(end)) + " (" +
           std::to_string(entry.badLength) + " bytes), expected CRC " + Hex(entry.badExpectedCrc) +
           ", controller CRC " + Hex(entry.badControllerCrc);
}
