// Reader of one firmware block file: a gapless sequence of records, each an 8-byte
// little-endian header (address word, data length N) and N data bytes. The reader shows no
// messages; every outcome is a result to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FileAccess.h"

class ControllerLink;
class DownloadOwner;
class SegmentList;

class FirmwareFile {
public:
    // Opens `path` read-only and exclusively. `owner` is kept only when the open succeeds; a
    // reader that only validates and parses gets segment offset and length 0.
    FirmwareFile(const std::string& path, DownloadOwner* owner, uint32_t segmentOffset,
                 uint32_t segmentLength, FileSystem& fileSystem = PlatformFileSystem());
    virtual ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    bool IsOpen() const;
    // True when the records tile the file exactly. Leaves the position at offset 0.
    bool Validate();
    // Appends the file's segments to `plan`. Leaves the position at offset 0.
    void ParseSegments(SegmentList& plan);
    bool SeekTo(uint32_t offset);
    // The data of the record at the current position, owned by the reader and valid until
    // the next call or the reader's end; null when no whole record could be read.
    const std::vector<uint8_t>* ReadRecord();
    uint32_t RecordAddress() const;
    uint32_t RecordLength() const;
    uint32_t FileLength() const;

    // Sends this reader's segment to the controller (defined with the download steps).
    bool TransferSegment(ControllerLink& link, const char* kindName);

    const std::string& Path() const { return m_path; }
    uint32_t SegmentOffset() const { return m_segmentOffset; }
    uint32_t SegmentLength() const { return m_segmentLength; }
    DownloadOwner* Owner() const { return m_owner; }

private:
    std::string m_path;
    std::vector<uint8_t> m_record;
    bool m_hasRecord = false;
    std::unique_ptr<ExclusiveFile> m_file;
    uint32_t m_addressWord = 0;
    uint32_t m_dataLength = 0;
    uint32_t m_fileLength = 0;
    DownloadOwner* m_owner = nullptr;
    uint32_t m_segmentOffset;
    uint32_t m_segmentLength;
    bool m_open = false;
};
