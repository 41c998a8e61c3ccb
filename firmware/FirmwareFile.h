// Reader of one firmware block file (the record format in RecordFormat.h): validates it,
// hands its segments to the plan (SegmentClassifier.h) and streams its records for a
// transfer. The reader shows no messages; every outcome is a result to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vekcommon/Crc32.h"
#include "firmware/FileAccess.h"
#include "firmware/SegmentClassifier.h"

class SegmentList;

class FirmwareFile {
public:
    // Opens `path` read-only and exclusively. A reader that only validates and parses gets
    // segment offset and length 0; a transfer reads the segment they name.
    FirmwareFile(const std::string& path, uint32_t segmentOffset, uint32_t segmentLength,
                 FileSystem& fileSystem = PlatformFileSystem());
    virtual ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    bool IsOpen() const;
    // True when the records tile the file exactly. False for a reader whose file is not open,
    // for a file of 2^31 bytes or more, and on a device error. Leaves the position at 0.
    bool Validate();
    // Appends the file's segments to `plan`. Leaves the position at offset 0. A reader whose
    // file is not open, or is 2^31 bytes or more, appends nothing; at most 65536 segments
    // are taken from one file.
    void ParseSegments(SegmentList& plan);
    // True when the last ParseSegments walked the whole file; false when a device error, a
    // short read or a record running past the end (the file changed since it was validated)
    // stopped it early, so the plan may lack segments or records of this file.
    bool ParseReachedEnd() const { return m_parseReachedEnd; }
    // False on a device error, and for a reader whose file is not open.
    bool SeekTo(uint32_t offset);
    // The data of the record at the current position, owned by the reader and valid until
    // the next call or the reader's end; null when no whole record could be read. Never
    // allocates more than the bytes left in the file. After a device error the position is
    // unknown and every read gives null until SeekTo succeeds.
    const std::vector<uint8_t>* ReadRecord();
    // The next record of a segment whose unread part is `remaining` bytes: as ReadRecord, and
    // null also when the record (header and data) does not lie whole within those bytes.
    // `remaining` is lessened by the record's size. A record that runs past its segment means
    // the file is no longer what was checked.
    const std::vector<uint8_t>* ReadSegmentRecord(uint32_t& remaining);
    uint32_t RecordAddress() const;
    uint32_t RecordLength() const;
    // True when the record ReadRecord read last is an information record: it describes the
    // segment and is sent like the others, but puts nothing into the controller's flash.
    bool RecordIsInformation() const;
    // The file's size, 0 when the open failed; sizes beyond 32 bits read as 0xFFFFFFFF.
    uint32_t FileLength() const;

    // Makes [offset, offset + length) the segment a transfer reads.
    void SelectSegment(uint32_t offset, uint32_t length) {
        m_segmentOffset = offset;
        m_segmentLength = length;
    }
    // The CRC-32 of the selected segment's bytes, read from the file; false when they cannot
    // all be read. The position is then unknown until SeekTo.
    bool ChecksumSegment(uint32_t& crc);
    // The CRC-32 of every byte ReadRecord read since the last SeekTo (headers and data): after
    // reading a segment's records, equal to its ChecksumSegment while the file is unchanged.
    uint32_t RecordsCrc() const { return m_readCrc.Value(); }

    const std::string& Path() const { return m_path; }
    uint32_t SegmentOffset() const { return m_segmentOffset; }
    uint32_t SegmentLength() const { return m_segmentLength; }

private:
    std::string m_path;
    std::vector<uint8_t> m_record;
    std::unique_ptr<ExclusiveFile> m_file;
    uint32_t m_addressWord = 0;
    uint32_t m_dataLength = 0;
    uint32_t m_fileLength = 0;
    uint32_t m_segmentOffset;
    uint32_t m_segmentLength;
    bool m_open = false;
    uint64_t m_fileSize = 0;       // the full 64-bit size, for the 2^31 limit
    uint64_t m_position = 0;       // where the next ReadRecord reads
    bool m_positionKnown = false;  // false after a device error, until SeekTo succeeds
    bool m_parseReachedEnd = false;
    Crc32 m_readCrc;  // of the bytes ReadRecord read since the last SeekTo
    // Information records found by the last Validate that gave true, so that the
    // ParseSegments following it reads only their data instead of walking every header a
    // second time. Not usable when the file held more than a plan can take from one file.
    std::vector<SegmentStart> m_validatedInformation;
    bool m_validatedInformationUsable = false;
};
