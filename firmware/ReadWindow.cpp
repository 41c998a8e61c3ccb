#include "firmware/ReadWindow.h"

#include <cstring>

ReadWindow::ReadWindow(ExclusiveFile& file, std::size_t capacity)
    : m_file(file), m_buffer(capacity == 0 ? 1 : capacity) {}

int64_t ReadWindow::ReadAt(uint64_t offset, uint8_t* out, std::size_t count, bool readAhead) {
    if (count == 0) {
        return 0;
    }
    if (offset >= m_start && offset - m_start <= m_filled &&
        count <= m_filled - (offset - m_start)) {
        std::memcpy(out, m_buffer.data() + (offset - m_start), count);
        return static_cast<int64_t>(count);
    }

    // Refill from `offset`. Positioning is skipped when the file already stands there, as it
    // does when a walk of small records moves from one window to the next.
    m_filled = 0;
    if (!m_filePositionKnown || m_filePosition != offset) {
        if (!m_file.Seek(offset)) {
            m_filePositionKnown = false;
            return -1;
        }
    }
    m_start = offset;
    if (count > m_buffer.size()) {
        // Larger than the window: straight into the caller's buffer.
        const int64_t got = m_file.Read(out, count);
        if (got < 0 || static_cast<uint64_t>(got) > count) {
            m_filePositionKnown = false;
            return -1;
        }
        m_filePosition = offset + static_cast<uint64_t>(got);
        m_filePositionKnown = true;
        return got;
    }
    const std::size_t want = readAhead ? m_buffer.size() : count;
    const int64_t got = m_file.Read(m_buffer.data(), want);
    if (got < 0 || static_cast<uint64_t>(got) > want) {
        m_filePositionKnown = false;
        return -1;
    }
    m_filled = static_cast<std::size_t>(got);
    m_filePosition = offset + m_filled;
    m_filePositionKnown = true;
    const std::size_t copied = m_filled < count ? m_filled : count;
    std::memcpy(out, m_buffer.data(), copied);
    return static_cast<int64_t>(copied);
}
