// The flash memory of one target kind: a sparse image that knows which bytes were written
// since the last erase, so a write that would change such a byte can be refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vekemu {

class FlashImage {
public:
    // Erases everything.
    void Clear();
    // True when some byte of the range was written with a different value. The range must
    // not run past 2^32 (the caller checks).
    bool Conflicts(uint32_t address, const uint8_t* data, std::size_t length) const;
    void Write(uint32_t address, const uint8_t* data, std::size_t length);
    // Reads the range as the controller's flash holds it: erased bytes read 0xFF. The range
    // must not run past 2^32 (the caller checks).
    void Read(uint32_t address, uint8_t* out, std::size_t length) const;
    // Flips bit 0 of a written byte (a cell that did not program); false when the byte is not
    // written.
    bool FlipBit0(uint32_t address);
    // The written bytes as address-ordered maximal runs of consecutive addresses.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Runs() const;
    uint64_t WrittenBytes() const { return m_written; }
    // One line per run: 8 hex digits of the address, the decimal length, the bytes in hex.
    bool WriteText(std::FILE* out) const;

private:
    static constexpr uint32_t kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    struct Page {
        uint8_t data[kPageSize];
        uint8_t written[kPageSize];
    };
    Page* Find(uint32_t pageIndex) const;
    Page& Get(uint32_t pageIndex);

    std::map<uint32_t, std::unique_ptr<Page>> m_pages;
    // The page used last: consecutive chunks mostly land in it, which saves the map lookup.
    mutable uint32_t m_lastIndex = 0;
    mutable Page* m_lastPage = nullptr;
    uint64_t m_written = 0;
};

}  // namespace vekemu
