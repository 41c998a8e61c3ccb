#include "firmware/FirmwareFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "firmware/ReadWindow.h"
#include "firmware/SegmentList.h"

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr uint32_t kInformationMarker = 0x00888888;
// Offsets and lengths are 32-bit and signed arithmetic downstream; such a file is never valid.
constexpr uint64_t kFileSizeLimit = uint64_t{1} << 31;
constexpr uint32_t kFirmwareNameTag = 7;
constexpr uint64_t kSubOffsetLimit = 0xFFFFFFFFu;
// The name that makes a segment a flash card segment, compared ignoring letter case.
constexpr char kFlashcardName[] = "BacNet";
constexpr std::size_t kFlashcardNameLength = sizeof(kFlashcardName) - 1;
// Records up to this size are walked by reading whole windows; larger ones by positioning
// at each header and reading only its 8 bytes.
constexpr uint64_t kReadAheadRecordBytes = 4096;
// A plan takes at most this many segments from one file, which keeps the memory of a
// corrupt file made of nothing but information records bounded.
constexpr std::size_t kMaxSegmentsPerFile = 65536;

// A window no larger than the file: small files need no full-size buffer.
std::size_t WindowBytes(uint64_t fileSize) {
    return fileSize < ReadWindow::kDefaultCapacity ? static_cast<std::size_t>(fileSize) + 1
                                                   : ReadWindow::kDefaultCapacity;
}

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The marker 0x00888888 read little-endian, or the text "VORN" in either byte order.
bool IsInformationRecord(const uint8_t* addressWord) {
    return ReadLe32(addressWord) == kInformationMarker ||
           std::memcmp(addressWord, "VORN", 4) == 0 || std::memcmp(addressWord, "NROV", 4) == 0;
}

char AsciiLower(uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// `bytes` holds the first `count` bytes (at most 7) of a firmware type name's sub-record
// data. The name ends at the first NUL or at the end of the data.
bool NamesFlashcard(const uint8_t* bytes, std::size_t count) {
    std::size_t length = 0;
    while (length < count && bytes[length] != 0) {
        ++length;
    }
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

// Walks the big-endian sub-records of an information record's `length` data bytes at
// `dataOffset` and gives the segment's kind: the last firmware type name decides. Only
// headers and the first bytes of names are read, and never outside the record's data: fewer
// than 8 bytes left for a header, or a length that would carry the sub-offset past 32 bits,
// ends the walk. False when the file could not be read.
bool ReadSegmentKind(ReadWindow& window, uint64_t dataOffset, uint32_t length, TargetKind& kind) {
    kind = TargetKind::Firmware;
    uint64_t subOffset = 0;
    while (subOffset < length) {
        const uint64_t left = length - subOffset;
        if (left < kHeaderBytes) {
            break;
        }
        uint8_t header[kHeaderBytes];
        if (window.ReadAt(dataOffset + subOffset, header, kHeaderBytes, true) !=
            static_cast<int64_t>(kHeaderBytes)) {
            return false;
        }
        const uint32_t tag = ReadBe32(header);
        const uint32_t subLength = ReadBe32(header + 4);
        if (tag == kFirmwareNameTag) {
            // One byte past the name's length tells a longer name from an equal one.
            uint64_t inRecord = left - kHeaderBytes;
            if (subLength < inRecord) {
                inRecord = subLength;
            }
            const std::size_t wanted = static_cast<std::size_t>(
                inRecord < kFlashcardNameLength + 1 ? inRecord : kFlashcardNameLength + 1);
            uint8_t name[kFlashcardNameLength + 1] = {};
            if (window.ReadAt(dataOffset + subOffset + kHeaderBytes, name, wanted, true) !=
                static_cast<int64_t>(wanted)) {
                return false;
            }
            kind = NamesFlashcard(name, wanted) ? TargetKind::Flashcard : TargetKind::Firmware;
        }
        const uint64_t next = subOffset + kHeaderBytes + subLength;
        if (next > kSubOffsetLimit) {
            break;
        }
        subOffset = next;
    }
    return true;
}

}  // namespace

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
    m_fileLength = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    m_open = true;
    m_position = 0;
    m_positionKnown = true;
}

FirmwareFile::~FirmwareFile() = default;

bool FirmwareFile::IsOpen() const {
    return m_open;
}

template <typename Visit>
uint64_t FirmwareFile::WalkRecordHeaders(ReadWindow& window, Visit visit) {
    uint64_t walk = 0;
    bool readAhead = true;
    while (walk < m_fileSize) {
        uint8_t header[kHeaderBytes];
        if (window.ReadAt(walk, header, kHeaderBytes, readAhead) !=
            static_cast<int64_t>(kHeaderBytes)) {
            break;
        }
        const uint32_t length = ReadLe32(header + 4);
        const uint64_t span = kHeaderBytes + uint64_t{length};
        if (walk + span > m_fileSize || !visit(walk, header, length)) {
            break;
        }
        walk += span;
        readAhead = span <= kReadAheadRecordBytes;
    }
    return walk;
}

bool FirmwareFile::Validate() {
    m_validatedInformation.clear();
    m_validatedInformationUsable = false;
    if (!m_open) {
        return false;
    }
    bool tiled = false;
    bool tooManySegments = false;
    if (m_fileSize < kFileSizeLimit) {
        try {
            ReadWindow window(*m_file, WindowBytes(m_fileSize));
            const uint64_t walk = WalkRecordHeaders(
                window, [&](uint64_t recordStart, const uint8_t* header, uint32_t length) {
                    if (IsInformationRecord(header) && !tooManySegments) {
                        if (m_validatedInformation.size() < kMaxSegmentsPerFile) {
                            m_validatedInformation.push_back(
                                {static_cast<uint32_t>(recordStart), length});
                        } else {
                            tooManySegments = true;
                        }
                    }
                    return true;
                });
            tiled = walk == m_fileSize;
        } catch (const std::bad_alloc&) {
            tiled = false;
        }
    }
    const bool rewound = SeekTo(0);
    m_validatedInformationUsable = tiled && rewound && !tooManySegments;
    if (!m_validatedInformationUsable) {
        m_validatedInformation.clear();
    }
    return tiled && rewound;
}

namespace {

std::unique_ptr<FirmwareSegment> NewSegment(const std::string& path, uint64_t offset,
                                            uint64_t length, TargetKind kind) {
    auto segment = std::make_unique<FirmwareSegment>();
    segment->path = path;
    segment->offset = static_cast<uint32_t>(offset);
    segment->length = static_cast<uint32_t>(length);
    segment->kind = kind;
    return segment;
}

}  // namespace

uint64_t FirmwareFile::WalkSegments(SegmentList& plan, int& appended) {
    ReadWindow window(*m_file, WindowBytes(m_fileSize));
    FirmwareSegment* current = nullptr;
    // A record running past the end is only possible when the file changed after it was
    // validated: it is not counted, so no segment reaches past the file.
    return WalkRecordHeaders(
        window, [&](uint64_t recordStart, const uint8_t* header, uint32_t length) {
            if (IsInformationRecord(header)) {
                TargetKind kind = TargetKind::Firmware;
                if (appended == static_cast<int>(kMaxSegmentsPerFile) ||
                    !ReadSegmentKind(window, recordStart + kHeaderBytes, length, kind)) {
                    return false;
                }
                auto segment = NewSegment(m_path, recordStart, 0, kind);
                current = segment.get();
                plan.Append(std::move(segment));
                ++appended;
            }
            if (current != nullptr) {
                const uint64_t recordEnd = recordStart + kHeaderBytes + length;
                current->length = static_cast<uint32_t>(recordEnd - current->offset);
            }
            return true;
        });
}

uint64_t FirmwareFile::AppendValidatedSegments(SegmentList& plan, int& appended) {
    ReadWindow window(*m_file, WindowBytes(m_fileSize));
    const std::vector<InformationRecord> information = std::move(m_validatedInformation);
    m_validatedInformation.clear();
    for (std::size_t i = 0; i < information.size(); ++i) {
        const InformationRecord& record = information[i];
        TargetKind kind = TargetKind::Firmware;
        if (!ReadSegmentKind(window, uint64_t{record.offset} + kHeaderBytes, record.length, kind)) {
            return record.offset;
        }
        const uint64_t end = i + 1 < information.size() ? information[i + 1].offset : m_fileSize;
        plan.Append(NewSegment(m_path, record.offset, end - record.offset, kind));
        ++appended;
    }
    return m_fileSize;
}

void FirmwareFile::ParseSegments(SegmentList& plan) {
    m_parseReachedEnd = false;
    const bool validated = m_validatedInformationUsable;
    m_validatedInformationUsable = false;
    if (!m_open || m_fileSize >= kFileSizeLimit) {
        return;
    }
    uint64_t walk = 0;
    int appended = 0;
    try {
        walk = validated ? AppendValidatedSegments(plan, appended) : WalkSegments(plan, appended);
        if (appended == 0) {
            plan.Append(NewSegment(m_path, 0, walk, TargetKind::Firmware));
        }
    } catch (const std::bad_alloc&) {
        // The plan keeps what was appended; the walk is reported as incomplete.
        SeekTo(0);
        return;
    }
    const bool rewound = SeekTo(0);
    m_parseReachedEnd = walk == m_fileSize && rewound;
}

bool FirmwareFile::SeekTo(uint32_t offset) {
    if (!m_open) {
        return false;
    }
    if (!m_file->Seek(offset)) {
        m_positionKnown = false;
        return false;
    }
    m_position = offset;
    m_positionKnown = true;
    m_readCrc = Crc32();
    return true;
}

bool FirmwareFile::ChecksumSegment(uint32_t& crc) {
    if (!m_open || uint64_t{m_segmentOffset} + m_segmentLength > m_fileSize) {
        return false;
    }
    m_positionKnown = false;
    if (!m_file->Seek(m_segmentOffset)) {
        return false;
    }
    constexpr std::size_t kPieceBytes = 64 * 1024;
    std::vector<uint8_t> piece(std::min<std::size_t>(kPieceBytes, m_segmentLength));
    Crc32 sum;
    uint32_t left = m_segmentLength;
    while (left > 0) {
        const std::size_t want = std::min<std::size_t>(piece.size(), left);
        if (m_file->Read(piece.data(), want) != static_cast<int64_t>(want)) {
            return false;
        }
        sum.Update(piece.data(), want);
        left -= static_cast<uint32_t>(want);
    }
    crc = sum.Value();
    return true;
}

const std::vector<uint8_t>* FirmwareFile::ReadRecord() {
    m_addressWord = 0;
    m_dataLength = 0;
    if (!m_open || !m_positionKnown) {
        return nullptr;
    }
    uint8_t header[kHeaderBytes];
    const int64_t gotHeader = m_file->Read(header, kHeaderBytes);
    if (gotHeader < 0 || static_cast<uint64_t>(gotHeader) > kHeaderBytes) {
        m_positionKnown = false;
        return nullptr;
    }
    m_position += static_cast<uint64_t>(gotHeader);
    m_readCrc.Update(header, static_cast<std::size_t>(gotHeader));
    if (gotHeader < static_cast<int64_t>(kHeaderBytes)) {
        return nullptr;
    }
    m_addressWord = ReadLe32(header);
    m_dataLength = ReadLe32(header + 4);

    // A header claiming more than the file holds gets no buffer at all: the file may have
    // changed since it was validated, and the claim may be up to 4 GiB.
    const uint64_t left = m_fileSize > m_position ? m_fileSize - m_position : 0;
    if (m_dataLength > left) {
        return nullptr;
    }
    try {
        m_record.assign(m_dataLength, 0);
    } catch (const std::bad_alloc&) {
        m_record = std::vector<uint8_t>();
        return nullptr;
    }
    const int64_t gotData = m_dataLength == 0 ? 0 : m_file->Read(m_record.data(), m_dataLength);
    if (gotData < 0 || static_cast<uint64_t>(gotData) > m_dataLength) {
        m_positionKnown = false;
        return nullptr;
    }
    m_position += static_cast<uint64_t>(gotData);
    m_readCrc.Update(m_record.data(), static_cast<std::size_t>(gotData));
    if (static_cast<uint64_t>(gotData) < m_dataLength) {
        return nullptr;
    }
    return &m_record;
}

uint32_t FirmwareFile::RecordAddress() const {
    return m_addressWord;
}

bool FirmwareFile::RecordIsInformation() const {
    const uint8_t word[4] = {
        static_cast<uint8_t>(m_addressWord), static_cast<uint8_t>(m_addressWord >> 8),
        static_cast<uint8_t>(m_addressWord >> 16), static_cast<uint8_t>(m_addressWord >> 24)};
    return IsInformationRecord(word);
}

uint32_t FirmwareFile::RecordLength() const {
    return m_dataLength;
}

uint32_t FirmwareFile::FileLength() const {
    return m_fileLength;
}
