// Builds firmware block files for tests, fuzz seeds and benchmarks: data records,
// information records with big-endian sub-records, free-form records and raw bytes. The
// block_bytes functions below give the same bytes in one expression, for tiny fixtures.
//
//   BlockFileBuilder file;
//   file.Information("BacNet")                 // information record, tag-7 name "BacNet"
//       .Data(0x100, {1, 2, 3, 4})             // data record for address 0x100
//       .Raw({0xAA});                          // a stray trailing byte
//   file.WriteTo(path);
//
// Offset() before adding a record gives that record's offset, for expected segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class BlockFileBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    // How an information record's address word is written.
    enum class Marker {
        Numeric,       // 0x00888888 little-endian: bytes 88 88 88 00
        Text,          // bytes 'V' 'O' 'R' 'N'
        ReversedText,  // bytes 'N' 'R' 'O' 'V'
    };

    struct SubRecord {
        uint32_t tag;
        Bytes data;
    };

    static constexpr uint32_t kFirmwareNameTag = 7;

    // The bytes of a firmware type name with its terminating NUL.
    static Bytes Name(const std::string& text) {
        Bytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    }

    // One sub-record: big-endian tag and length, then the data.
    static Bytes SubRecordBytes(uint32_t tag, const Bytes& data) {
        Bytes bytes;
        PutBe32(bytes, tag);
        PutBe32(bytes, static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }

    static Bytes MarkerBytes(Marker marker) {
        switch (marker) {
            case Marker::Text:
                return {'V', 'O', 'R', 'N'};
            case Marker::ReversedText:
                return {'N', 'R', 'O', 'V'};
            case Marker::Numeric:
            default:
                return {0x88, 0x88, 0x88, 0x00};
        }
    }

    // A data record for `address` with the given bytes.
    BlockFileBuilder& Data(uint32_t address, const Bytes& data) {
        return Record(LeBytes(address), static_cast<uint32_t>(data.size()), data);
    }

    // `length` bytes counting up from `seed`.
    static Bytes Counting(std::size_t length, uint8_t seed) {
        Bytes data(length);
        for (std::size_t i = 0; i < length; ++i) {
            data[i] = static_cast<uint8_t>(seed + i);
        }
        return data;
    }

    // A data record of `length` bytes counting up from `seed`, for size rather than content.
    BlockFileBuilder& Data(uint32_t address, std::size_t length, uint8_t seed = 0) {
        return Data(address, Counting(length, seed));
    }

    // An information record whose data is the given sub-records, back to back.
    BlockFileBuilder& Information(const std::vector<SubRecord>& subRecords,
                                  Marker marker = Marker::Numeric) {
        Bytes data;
        for (const SubRecord& sub : subRecords) {
            const Bytes bytes = SubRecordBytes(sub.tag, sub.data);
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        return InformationData(data, marker);
    }

    // An information record with one tag-7 sub-record naming the firmware type.
    BlockFileBuilder& Information(const std::string& firmwareName,
                                  Marker marker = Marker::Numeric) {
        return Information({{kFirmwareNameTag, Name(firmwareName)}}, marker);
    }

    // An information record with free-form data (sub-records that need not fit).
    BlockFileBuilder& InformationData(const Bytes& data, Marker marker = Marker::Numeric) {
        return Record(MarkerBytes(marker), static_cast<uint32_t>(data.size()), data);
    }

    // A record with any address bytes and a declared length that need not match the data,
    // for records that run past the end of the file.
    BlockFileBuilder& Record(const Bytes& addressBytes, uint32_t declaredLength,
                             const Bytes& data) {
        Bytes address = addressBytes;
        address.resize(4, 0);
        m_bytes.insert(m_bytes.end(), address.begin(), address.end());
        PutLe32(m_bytes, declaredLength);
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }

    BlockFileBuilder& Raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // Size so far: the offset of the next record.
    uint32_t Offset() const { return static_cast<uint32_t>(m_bytes.size()); }
    const Bytes& Content() const { return m_bytes; }

    // Writes (or appends) the bytes built so far; false when the file cannot be written.
    bool WriteTo(const std::string& path, bool append = false) const {
        std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out.write(reinterpret_cast<const char*>(m_bytes.data()),
                  static_cast<std::streamsize>(m_bytes.size()));
        out.close();
        return !out.fail();
    }

    static Bytes LeBytes(uint32_t value) {
        Bytes bytes;
        PutLe32(bytes, value);
        return bytes;
    }

    static void PutLe32(Bytes& out, uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

    static void PutBe32(Bytes& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

private:
    Bytes m_bytes;
};

namespace block_bytes {

using Bytes = BlockFileBuilder::Bytes;

// One data record: little-endian address word and length, then the data.
inline Bytes Record(uint32_t address, const Bytes& data) {
    return BlockFileBuilder().Data(address, data).Content();
}

// An information record naming the firmware type ("BacNet" makes a Flashcard segment).
inline Bytes Info(const std::string& firmwareName) {
    return BlockFileBuilder().Information(firmwareName).Content();
}

// `count` bytes counting up from `first`.
inline Bytes Data(std::size_t count, uint8_t first) {
    return BlockFileBuilder::Counting(count, first);
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace block_bytes
