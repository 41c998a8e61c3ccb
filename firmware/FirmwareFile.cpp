/*
 * Holds one exclusively opened block file and keeps its own idea of the position. Validate walks
 * the record headers once and keeps the start of each information record. ParseSegments passes
 * those starts on, but only when it directly follows a Validate that kept them, because both calls
 * clear the flag. ReadRecord and ReadSegmentRecord stream records and fold every byte read into
 * m_readCrc, which SeekTo resets. After a segment's records have been read, RecordsCrc can
 * therefore be compared with ChecksumSegment.
 */
#include "firmware/FirmwareFile.h"

#include <algorithm>
#include <new>
#include <utility>

#include "firmware/ReadWindow.h"
#include "firmware/RecordFormat.h"
#include "firmware/RecordWalk.h"

FirmwareFile::FirmwareFile(const std::string& path, uint32_t segmentOffset, uint32_t segmentLength,
                           FileSystem& fileSystem)
    : m_path(path), m_segmentOffset(segmentOffset), m_segmentLength(segmentLength) {
    std::unique_ptr<ExclusiveFile> file = fileSystem.OpenExclusive(path);
    uint64_t size = 0;
    // A file whose size cannot be read is treated as one that could not be opened.
    if (!file || !file->Size(size)) {
        return;
    }
    m_file = std::move(file);
    m_fileSize = size;
    // For example, a 5 GiB file keeps its full size in m_fileSize, but FileLength reports
    // 0xFFFFFFFF.
    m_fileLength = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    m_open = true;
    m_position = 0;
    m_positionKnown = true;
}

FirmwareFile::~FirmwareFile() = default;

bool FirmwareFile::IsOpen() const {
    return m_open;
}

bool FirmwareFile::Validate() {
    m_validatedInformation.clear();
    m_validatedInformationUsable = false;
    if (!m_open) {
        return false;
    }
    bool tiled = false;
    bool tooManySegments = false;
    // A file of 2^31 bytes or more is not walked and leaves tiled false.
    if (m_fileSize < kBlockFileSizeLimit) {
        try {
            ReadWindow window(*m_file, WindowBytesFor(m_fileSize));
            const uint64_t walk = WalkRecordHeaders(
                window, m_fileSize, [&](uint64_t recordStart, const RecordHeader& header) {
                    if (header.IsInformation() && !tooManySegments) {
                        // The first 65536 starts are kept and the next one sets tooManySegments.
                        // The walk still goes on, so tiling is checked for the whole file.
                        if (m_validatedInformation.size() < kMaxSegmentsPerFile) {
                            m_validatedInformation.push_back(
                                {static_cast<uint32_t>(recordStart), header.dataLength});
                        } else {
                            tooManySegments = true;
                        }
                    }
                    return true;
                });
            // A failed header read or a record running past the end stops the walk short of
            // m_fileSize, and the file then counts as not tiled.
            tiled = walk == m_fileSize;
        } catch (const std::bad_alloc&) {
            // The window's buffer could not be allocated, so the file is reported as not tiled.
            tiled = false;
        }
    }
    // Rewinds even when validation failed, so that the position is always known afterwards unless
    // the seek itself fails.
    const bool rewound = SeekTo(0);
    m_validatedInformationUsable = tiled && rewound && !tooManySegments;
    if (!m_validatedInformationUsable) {
        m_validatedInformation.clear();
    }
    return tiled && rewound;
}

void FirmwareFile::ParseSegments(SegmentList& plan) {
    m_parseReachedEnd = false;
    // The starts are used once: a second ParseSegments without a new Validate walks every header
    // again.
    const bool validated = m_validatedInformationUsable;
    m_validatedInformationUsable = false;
    if (!m_open || m_fileSize >= kBlockFileSizeLimit) {
        m_validatedInformation.clear();
        return;
    }
    uint64_t reached = 0;
    const bool complete = AppendFileSegments(
        *m_file, m_fileSize, m_path, validated ? &m_validatedInformation : nullptr, plan, reached);
    m_validatedInformation.clear();
    const bool rewound = SeekTo(0);
    // Reaching the end needs all three: no allocation failure, a walk up to the exact file size,
    // and a successful rewind.
    m_parseReachedEnd = complete && reached == m_fileSize && rewound;
}

bool FirmwareFile::SeekTo(uint32_t offset) {
    if (!m_open) {
        return false;
    }
    // A failed seek leaves the device position unknown, so ReadRecord returns null until a later
    // SeekTo succeeds.
    if (!m_file->Seek(offset)) {
        m_positionKnown = false;
        return false;
    }
    m_position = offset;
    m_positionKnown = true;
    // Restarts RecordsCrc so that it covers only the bytes read from this offset on.
    m_readCrc = Crc32();
    return true;
}

bool FirmwareFile::ChecksumSegment(uint32_t& crc) {
    // The sum is taken in 64 bits: offset 0xFFFFFF00 plus length 0x200 would wrap to 0x100 in 32
    // bits and pass the check.
    if (!m_open || uint64_t{m_segmentOffset} + m_segmentLength > m_fileSize) {
        return false;
    }
    // The file is about to move away from m_position whatever the outcome, so ReadRecord is
    // blocked until SeekTo.
    m_positionKnown = false;
    if (!m_file->Seek(m_segmentOffset)) {
        return false;
    }
    constexpr std::size_t kPieceBytes = 64 * 1024;
    // A zero-length segment gives an empty buffer and skips the loop, leaving crc at the empty
    // CRC, 0.
    std::vector<uint8_t> piece(std::min<std::size_t>(kPieceBytes, m_segmentLength));
    Crc32 sum;
    uint32_t left = m_segmentLength;
    while (left > 0) {
        const std::size_t want = std::min<std::size_t>(piece.size(), left);
        // A short read fails as well, since the range was checked against the size when the file
        // was opened.
        if (m_file->Read(piece.data(), want) != static_cast<int64_t>(want)) {
            return false;
        }
        sum.Update(piece.data(), want);
        left -= static_cast<uint32_t>(want);
    }
    crc = sum.Value();
    return true;
}

const std::vector<uint8_t>* FirmwareFile::ReadSegmentRecord(uint32_t& remaining) {
    const std::vector<uint8_t>* record = ReadRecord();
    if (record == nullptr) {
        return nullptr;
    }
    // Computed in 64 bits: a data length of 0xFFFFFFFF plus the 8 header bytes does not fit in 32.
    const uint64_t span = kRecordHeaderBytes + uint64_t{m_dataLength};
    if (span > remaining || record->size() < m_dataLength) {
        return nullptr;
    }
    // Example: with remaining 100 and a record of 40 data bytes, span is 48 and remaining becomes
    // 52.
    remaining -= static_cast<uint32_t>(span);
    return record;
}

const std::vector<uint8_t>* FirmwareFile::ReadRecord() {
    // Cleared first so that RecordAddress and RecordLength never report an earlier record after a
    // failure.
    m_addressWord = 0;
    m_dataLength = 0;
    if (!m_open || !m_positionKnown) {
        return nullptr;
    }
    uint8_t header[kRecordHeaderBytes];
    const int64_t gotHeader = m_file->Read(header, kRecordHeaderBytes);
    if (gotHeader < 0 || static_cast<uint64_t>(gotHeader) > kRecordHeaderBytes) {
        m_positionKnown = false;
        return nullptr;
    }
    // A short header still advances the position and enters RecordsCrc, so the checksum covers
    // every byte actually read.
    m_position += static_cast<uint64_t>(gotHeader);
    m_readCrc.Update(header, static_cast<std::size_t>(gotHeader));
    // A partial header at the end of the file returns null but leaves the position known.
    if (gotHeader < static_cast<int64_t>(kRecordHeaderBytes)) {
        return nullptr;
    }
    const RecordHeader read = RecordHeader::Read(header);
    m_addressWord = read.addressWord;
    m_dataLength = read.dataLength;

    // A header claiming more than the file holds gets no buffer at all: the file may have
    // changed since it was validated, and the claim may be up to 4 GiB.
    const uint64_t left = m_fileSize > m_position ? m_fileSize - m_position : 0;
    // Example: with a 1000-byte file, position 108 and a claimed length of 2000, only 892 bytes
    // are left and nothing is allocated.
    if (m_dataLength > left) {
        return nullptr;
    }
    try {
        m_record.assign(m_dataLength, 0);
    } catch (const std::bad_alloc&) {
        m_record = std::vector<uint8_t>();
        return nullptr;
    }
    // A zero-length record skips the read and returns an empty buffer.
    const int64_t gotData = m_dataLength == 0 ? 0 : m_file->Read(m_record.data(), m_dataLength);
    if (gotData < 0 || static_cast<uint64_t>(gotData) > m_dataLength) {
        m_positionKnown = false;
        return nullptr;
    }
    m_position += static_cast<uint64_t>(gotData);
    m_readCrc.Update(m_record.data(), static_cast<std::size_t>(gotData));
    // A short data read at the end of the file keeps the position known, as a short header does.
    if (static_cast<uint64_t>(gotData) < m_dataLength) {
        return nullptr;
    }
    return &m_record;
}

uint32_t FirmwareFile::RecordAddress() const {
    return m_addressWord;
}

bool FirmwareFile::RecordIsInformation() const {
    // A temporary header is built only to reuse IsInformation on the stored address word.
    RecordHeader header;
    header.addressWord = m_addressWord;
    return header.IsInformation();
}

uint32_t FirmwareFile::RecordLength() const {
    return m_dataLength;
}

uint32_t FirmwareFile::FileLength() const {
    return m_fileLength;
}
