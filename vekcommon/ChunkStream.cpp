#include "vekcommon/ChunkStream.h"

#include <cstring>

#include <zlib.h>

namespace chunk_stream {

namespace {

// Raw deflate: the frame's CRC already guards the bytes, a zlib header and checksum would
// only cost wire time.
constexpr int kWindowBits = -15;

}  // namespace

Deflater::Deflater() : m_stream(std::make_unique<z_stream_s>()) {
    std::memset(m_stream.get(), 0, sizeof(z_stream_s));
    m_ready = deflateInit2(m_stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, 8,
                           Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
    if (m_ready) {
        deflateEnd(m_stream.get());
    }
}

bool Deflater::Compress(const uint8_t* data, std::size_t size, bool restart,
                        std::vector<uint8_t>& out) {
    out.clear();
    if (!m_ready || (restart && deflateReset(m_stream.get()) != Z_OK)) {
        return false;
    }
    z_stream_s& z = *m_stream;
    // Room for the worst case of a flushed chunk; a sync flush that fills it is retried with
    // the rest below.
    out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    for (;;) {
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int r = deflate(&z, Z_SYNC_FLUSH);
        produced = out.size() - z.avail_out;
        if (r != Z_OK && r != Z_BUF_ERROR) {
            out.clear();
            return false;
        }
        if (z.avail_in == 0 && z.avail_out > 0) {
            break;  // the flush is complete
        }
        out.resize(out.size() * 2);
    }
    out.resize(produced);
    if (out.size() < sizeof kFlushTail || std::memcmp(out.data() + out.size() - sizeof kFlushTail,
                                                      kFlushTail, sizeof kFlushTail) != 0) {
        out.clear();
        return false;
    }
    out.resize(out.size() - sizeof kFlushTail);
    return true;
}

Inflater::Inflater() : m_stream(std::make_unique<z_stream_s>()) {
    std::memset(m_stream.get(), 0, sizeof(z_stream_s));
    m_ready = inflateInit2(m_stream.get(), kWindowBits) == Z_OK;
}

Inflater::~Inflater() {
    if (m_ready) {
        inflateEnd(m_stream.get());
    }
}

bool Inflater::Restart() {
    m_live = m_ready && inflateReset(m_stream.get()) == Z_OK;
    return m_live;
}

bool Inflater::Expand(const uint8_t* data, std::size_t size, std::size_t count,
                      std::vector<uint8_t>& out) {
    out.clear();
    if (!m_live) {
        return false;
    }
    m_live = false;
    z_stream_s& z = *m_stream;
    // One byte beyond the count tells a chunk that is too long from one that fits exactly.
    out.resize(count + 1);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Inflates block by block (Z_BLOCK stops at every block boundary), so that where the
    // bytes end can be seen; false when they do not all go in.
    const auto feed = [&z](const uint8_t* bytes, std::size_t n) {
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0) {
            const uInt before = z.avail_in;
            const int r = inflate(&z, Z_BLOCK);
            // The stream never ends (Z_STREAM_END): a final block is no chunk of ours. A full
            // output is a chunk longer than its count; no input taken, a stream that is stuck.
            if (r != Z_OK || z.avail_out == 0 || z.avail_in == before) {
                return false;
            }
        }
        return true;
    };
    if (!feed(data, size)) {
        out.clear();
        return false;
    }
    const std::size_t fromChunk = out.size() - z.avail_out;
    // The flush's tail must complete an empty stored block and end the chunk at a block
    // boundary, on a byte boundary, before any final block: a chunk cut short would take
    // the tail as data of its own.
    if (!feed(kFlushTail, sizeof kFlushTail) || out.size() - z.avail_out != fromChunk ||
        z.data_type != 128 || fromChunk != count) {
        out.clear();
        return false;
    }
    out.resize(count);
    m_live = true;
    return true;
}

}  // namespace chunk_stream
