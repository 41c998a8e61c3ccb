// A window of file bytes for walks that read small pieces (record and sub-record headers)
// at increasing offsets. Reading a whole window at once turns thousands of 8-byte reads of
// a file of small records into a few large reads; for large records it reads only the bytes
// asked for, so the data in between is passed over unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/FileAccess.h"

class ReadWindow {
public:
    static constexpr std::size_t kDefaultCapacity = 64 * 1024;

    ReadWindow(ExclusiveFile& file, std::size_t capacity = kDefaultCapacity);

    // Copies `count` bytes at `offset` into `out`. Returns the bytes copied, fewer only at the
    // end of the file, or -1 on a device error. When the bytes are not in the window, a
    // refill reads a whole window from `offset` if `readAhead`, otherwise only `count` bytes.
    int64_t ReadAt(uint64_t offset, uint8_t* out, std::size_t count, bool readAhead);

private:
    ExclusiveFile& m_file;
    std::vector<uint8_t> m_buffer;
    uint64_t m_start = 0;         // file offset of m_buffer[0]
    std::size_t m_filled = 0;     // valid bytes in m_buffer
    uint64_t m_filePosition = 0;  // where the file stands after our last read
    bool m_filePositionKnown = false;
};
