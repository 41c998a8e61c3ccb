/*
 * Keeps a controller's flash as a map of 4096-byte pages, each holding the bytes and one written
 * flag per byte; a page is made on its first write and kept across erases. Reads, conflict checks
 * and writes split their range into page pieces through ForEachPiece and look pages up through
 * Find, which caches the last page used, while Write makes missing pages through Get. Unwritten
 * bytes read 0xFF and never conflict, and Runs and WriteText export only written bytes.
 */
#include "emulator/FlashImage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vekemu {

// Keeping the pages also keeps the cached last-page pointer valid, and m_written restarts at zero
// so WrittenBytes counts only bytes written after this erase.
void FlashImage::Clear() {
    // The pages stay: an erase marks every byte unwritten, as flash keeps its cells.
    for (auto& [index, page] : m_pages) {
        std::memset(page->written, 0, sizeof page->written);
    }
    m_written = 0;
}

// Callable from const methods because the cache fields are mutable. The cached pointer stays valid
// because each Page lives behind a unique_ptr that the map never frees. Returns null for a page
// never written, without making it.
FlashImage::Page* FlashImage::Find(uint32_t pageIndex) const {
    if (m_lastPage != nullptr && m_lastIndex == pageIndex) {
        return m_lastPage;
    }
    const auto it = m_pages.find(pageIndex);
    if (it == m_pages.end()) {
        return nullptr;
    }
    m_lastIndex = pageIndex;
    m_lastPage = it->second.get();
    return m_lastPage;
}

FlashImage::Page& FlashImage::Get(uint32_t pageIndex) {
    if (Page* cached = Find(pageIndex)) {
        return *cached;
    }
    // operator[] inserts an empty pointer for a new index. Only the flags are zeroed: no reader
    // looks at a data byte while its written flag is 0.
    std::unique_ptr<Page>& p = m_pages[pageIndex];
    if (!p) {
        p = std::make_unique<Page>();
        std::memset(p->written, 0, sizeof p->written);
    }
    m_lastIndex = pageIndex;
    m_lastPage = p.get();
    return *p;
}

namespace {

// Calls `visit(pageIndex, offset, dataIndex, count)` for each page-sized piece of the range.
template <typename Visit>
bool ForEachPiece(uint32_t address, std::size_t length, uint32_t pageBits, Visit visit) {
    const uint32_t pageSize = 1u << pageBits;
    // a is 64-bit, so the position after the last byte of the 32-bit space, 2^32, does not wrap to
    // 0. Example: address 0x0FFE with length 10 gives page 0 at offset 0xFFE for 2 bytes, then
    // page 1 at offset 0 for 8.
    uint64_t a = address;
    for (std::size_t i = 0; i < length;) {
        const uint32_t offset = static_cast<uint32_t>(a & (pageSize - 1));
        const std::size_t n = std::min<std::size_t>(pageSize - offset, length - i);
        // A visitor that returns false stops the walk, which lets Conflicts stop at its first
        // mismatch.
        if (!visit(static_cast<uint32_t>(a >> pageBits), offset, i, n)) {
            return false;
        }
        i += n;
        a += n;
    }
    return true;
}

}  // namespace

void FlashImage::Read(uint32_t address, uint8_t* out, std::size_t length) const {
    ForEachPiece(address, length, kPageBits,
                 [&](uint32_t pageIndex, uint32_t offset, std::size_t i, std::size_t n) {
                     const Page* p = Find(pageIndex);
                     for (std::size_t k = 0; k < n; ++k) {
                         // A missing page or an unwritten byte reads as erased flash.
                         out[i + k] = p != nullptr && p->written[offset + k] != 0
                                          ? p->data[offset + k]
                                          : uint8_t{0xFF};
                     }
                     return true;
                 });
}

bool FlashImage::FlipBit0(uint32_t address) {
    Page* p = Find(address >> kPageBits);
    const uint32_t offset = address & (kPageSize - 1);
    // Only a written byte can flip.
    if (p == nullptr || p->written[offset] == 0) {
        return false;
    }
    p->data[offset] ^= 0x01;
    return true;
}

bool FlashImage::Conflicts(uint32_t address, const uint8_t* data, std::size_t length) const {
    const bool clean =
        ForEachPiece(address, length, kPageBits,
                     [&](uint32_t pageIndex, uint32_t offset, std::size_t i, std::size_t n) {
                         const Page* p = Find(pageIndex);
                         // Fresh flash (the usual case) has no written byte in the range: nothing
                         // to compare.
                         if (p == nullptr || std::memchr(p->written + offset, 1, n) == nullptr) {
                             return true;
                         }
                         for (std::size_t k = 0; k < n; ++k) {
                             // Writing a byte again with the value it already holds is no
                             // conflict; only a written byte with another value is.
                             if (p->written[offset + k] && p->data[offset + k] != data[i + k]) {
                                 return false;
                             }
                         }
                         return true;
                     });
    // clean is false exactly when a visitor stopped at a mismatch.
    return !clean;
}

void FlashImage::Write(uint32_t address, const uint8_t* data, std::size_t length) {
    ForEachPiece(address, length, kPageBits,
                 [&](uint32_t pageIndex, uint32_t offset, std::size_t i, std::size_t n) {
                     Page& p = Get(pageIndex);
                     // Fast path: no byte of the piece was written yet, so all n count as new.
                     // Otherwise each byte counts only if its flag was 0, so m_written never
                     // counts a byte twice.
                     if (std::memchr(p.written + offset, 1, n) == nullptr) {
                         m_written += n;
                         std::memset(p.written + offset, 1, n);
                     } else {
                         for (std::size_t k = 0; k < n; ++k) {
                             m_written += p.written[offset + k] ? 0 : 1;
                             p.written[offset + k] = 1;
                         }
                     }
                     // The data is copied whether or not the bytes were written before; refusing
                     // changed bytes is left to the caller through Conflicts.
                     std::memcpy(p.data + offset, data + i, n);
                     return true;
                 });
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> FlashImage::Runs() const {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> runs;
    // 64-bit so the byte after 0xFFFFFFFF does not wrap to 0 and extend a run at address 0.
    uint64_t next = 0;  // address that would extend the last run
    // The map iterates in page order, so runs come out in address order, and a run crosses page
    // boundaries: bytes written at 0x0FFF and 0x1000 make one run of 2 at 0x0FFF.
    for (const auto& [pageIndex, page] : m_pages) {
        for (uint32_t k = 0; k < kPageSize; ++k) {
            if (!page->written[k]) {
                continue;
            }
            const uint64_t a = (static_cast<uint64_t>(pageIndex) << kPageBits) + k;
            if (runs.empty() || a != next) {
                runs.emplace_back(static_cast<uint32_t>(a), std::vector<uint8_t>());
            }
            runs.back().second.push_back(page->data[k]);
            next = a + 1;
        }
    }
    return runs;
}

bool FlashImage::WriteText(std::FILE* out) const {
    static const char* hex = "0123456789abcdef";
    std::string line;
    for (const auto& [address, bytes] : Runs()) {
        // Eight hex digits, a space, at most 20 decimal digits and a space fit in 32 bytes.
        char head[32];
        std::snprintf(head, sizeof head, "%08x %zu ", static_cast<unsigned>(address), bytes.size());
        line.assign(head);
        line.reserve(line.size() + bytes.size() * 2 + 1);
        for (uint8_t b : bytes) {
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace vekemu
