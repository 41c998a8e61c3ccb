// The deflate stream that carries compressed data chunks over the serial line: one raw
// deflate stream (no zlib header) per download, each chunk ended by a sync flush so the
// receiver can inflate and write it at once. A sync flush always ends with the 4 bytes
// 00 00 ff ff (an empty stored block); the sender leaves them off and the receiver puts them
// back, which saves them on every chunk. Both ends restart their stream together, on a flag
// of the chunk, whenever they may have fallen out of step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct z_stream_s;

namespace chunk_stream {

// The bytes every sync flush ends with.
constexpr uint8_t kFlushTail[] = {0x00, 0x00, 0xFF, 0xFF};

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The compressed form of `size` bytes into `out` (replaced), without the flush's tail;
    // `restart` begins a new stream first. False when the stream failed (it must then be
    // restarted).
    bool Compress(const uint8_t* data, std::size_t size, bool restart, std::vector<uint8_t>& out);

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_ready = false;
};

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Begins a new stream.
    bool Restart();
    // Inflates one chunk as the deflater sent it into `out` (replaced). False, with `out`
    // empty, when the bytes are no continuation of the stream, do not end exactly at a flush
    // point, or inflate to more or fewer than `count` bytes; the stream is then broken until
    // the next Restart.
    bool Expand(const uint8_t* data, std::size_t size, std::size_t count,
                std::vector<uint8_t>& out);
    bool Live() const { return m_live; }
    // Forgets the stream: only a restart continues.
    void Drop() { m_live = false; }

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_ready = false;
    bool m_live = false;  // restarted and not broken since
};

}  // namespace chunk_stream
