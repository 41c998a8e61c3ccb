// Fuzzing of the deflate stream of data chunks. The input drives two things:
//  - a sender and a receiver in step: chunks of sizes and contents taken from the input, with
//    restarts where the input says, are deflated and inflated; every chunk must be accepted
//    and write exactly the bytes the sender compressed;
//  - a receiver fed bytes that no deflater made, each with a count: a chunk it accepts writes
//    exactly its count, and nothing is written for a chunk it refuses.
// Any other outcome aborts, which libFuzzer reports as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vekcommon/ChunkStream.h"

namespace {

constexpr std::size_t kMaxChunk = 1024;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Sender and receiver in step. Chunk sizes and restarts come from the first bytes, contents
// from the rest (repeated, so that chunks refer back to earlier ones).
void InStep(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return;
    }
    const std::size_t controls = 1 + data[0] % 16;
    if (size <= controls + 1) {
        return;
    }
    const uint8_t* content = data + 1 + controls;
    const std::size_t contentSize = size - 1 - controls;
    chunk_stream::Deflater deflater;
    chunk_stream::Inflater inflater;
    std::vector<uint8_t> chunk, wire, back;
    std::size_t at = 0;
    for (std::size_t i = 0; i < controls; ++i) {
        const uint8_t c = data[1 + i];
        const std::size_t n = 1 + (static_cast<std::size_t>(c) * 7) % kMaxChunk;
        chunk.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            chunk[k] = content[(at + k) % contentSize];
        }
        at += n;
        const bool restart = i == 0 || (c & 0x80) != 0;
        if (!deflater.Compress(chunk.data(), chunk.size(), restart, wire)) {
            return;  // the sender would send it plain and restart afterwards
        }
        if (restart) {
            Require(inflater.Restart());
        }
        Require(inflater.Expand(wire.data(), wire.size(), chunk.size(), back));
        Require(back == chunk);
    }
}

// Bytes that no deflater made: each chunk is a count (2 bytes), a length (1 byte) and that
// many bytes; a restart before the first and after every refusal.
void Arbitrary(const uint8_t* data, std::size_t size) {
    chunk_stream::Inflater inflater;
    std::vector<uint8_t> back;
    bool live = false;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t count = (data[at] | (data[at + 1] << 8)) % (kMaxChunk + 2);
        const std::size_t n = data[at + 2];
        at += 3;
        if (n > size - at) {
            return;
        }
        if (!live) {
            Require(inflater.Restart());
        }
        live = inflater.Expand(data + at, n, count, back);
        Require(live ? back.size() == count : back.empty());
        Require(live == inflater.Live());
        at += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    InStep(data, size);
    Arbitrary(data, size);
    return 0;
}
