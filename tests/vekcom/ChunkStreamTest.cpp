// The deflate stream of data chunks on its own: both ends of a download, chunk by chunk.
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/MachineCode.h"
#include "vekcommon/ChunkStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compressed(chunk_stream::Deflater& deflater, const Bytes& chunk, bool restart) {
    Bytes out;
    EXPECT_TRUE(deflater.Compress(chunk.data(), chunk.size(), restart, out));
    return out;
}

// Chunk after chunk of one stream, with a restart in the middle, come back as they went, and
// code shrinks; the later chunks profit from the earlier ones.
TEST(ChunkStreamTest, ChunksComeBackAsTheyWentAcrossRestarts) {
    const Bytes code = MachineCode(12 * 672);
    chunk_stream::Deflater deflater;
    chunk_stream::Inflater inflater;
    std::size_t compressed = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        const bool restart = i == 0 || i == 7;
        const Bytes chunk(code.begin() + static_cast<std::ptrdiff_t>(i * 672),
                          code.begin() + static_cast<std::ptrdiff_t>((i + 1) * 672));
        const Bytes wire = Compressed(deflater, chunk, restart);
        compressed += wire.size();
        if (restart) {
            ASSERT_TRUE(inflater.Restart());
        }
        Bytes back;
        ASSERT_TRUE(inflater.Expand(wire.data(), wire.size(), chunk.size(), back)) << i;
        EXPECT_TRUE(back == chunk) << i;
    }
    EXPECT_LT(compressed, code.size() * 2 / 3);
}

// A chunk that refers back to one the inflater never saw cannot be inflated: the reason both
// ends restart together after any chunk whose fate is uncertain.
TEST(ChunkStreamTest, ChunkOfAStreamNotFollowedFromItsStartIsRefused) {
    const Bytes chunk = MachineCode(672);
    chunk_stream::Deflater deflater;
    const Bytes first = Compressed(deflater, chunk, true);
    const Bytes repeat = Compressed(deflater, chunk, false);  // a back-reference to `first`
    EXPECT_LT(repeat.size(), 16u);

    chunk_stream::Inflater missedFirst;
    Bytes back;
    ASSERT_TRUE(missedFirst.Restart());
    EXPECT_FALSE(missedFirst.Expand(repeat.data(), repeat.size(), chunk.size(), back));
    EXPECT_FALSE(missedFirst.Live());
    // Broken until restarted, even for bytes that would start a stream.
    EXPECT_FALSE(missedFirst.Expand(first.data(), first.size(), chunk.size(), back));
    ASSERT_TRUE(missedFirst.Restart());
    EXPECT_TRUE(missedFirst.Expand(first.data(), first.size(), chunk.size(), back));
    EXPECT_TRUE(back == chunk);
}

// A stored block of `declared` bytes holding only `given` of them, as a sender would write it
// to have the receiver's flush tail taken for data.
Bytes StoredBlockCutShort(uint16_t declared, std::size_t given) {
    Bytes b(5 + given, 0x42);
    b[0] = 0x00;  // not final, stored; the rest of the byte is padding
    b[1] = static_cast<uint8_t>(declared);
    b[2] = static_cast<uint8_t>(declared >> 8);
    b[3] = static_cast<uint8_t>(~declared);
    b[4] = static_cast<uint8_t>(~declared >> 8);
    return b;
}

// What a receiver must refuse, writing nothing: chunks that inflate to more or fewer bytes
// than their count, chunks that do not end exactly at a flush point, bytes that are no
// deflate data, a stream never started.
TEST(ChunkStreamTest, RefusesWhatIsNoChunk) {
    const Bytes zeros(2000, 0x00);
    chunk_stream::Deflater deflater;
    const Bytes big = Compressed(deflater, zeros, true);
    const Bytes exact = Compressed(deflater, Bytes(zeros.begin(), zeros.begin() + 1024), true);
    const Bytes code = MachineCode(672);
    const Bytes codeWire = Compressed(deflater, code, true);
    ASSERT_GT(codeWire.size(), 1u);
    const Bytes cutShort(codeWire.begin(),
                         codeWire.begin() + static_cast<std::ptrdiff_t>(codeWire.size() - 1));
    Bytes withMore = codeWire;
    withMore.push_back(0x00);
    // A whole flush (tail included) inside the chunk, then a stored block cut short: the
    // receiver's tail would complete it.
    Bytes flushThenCut = Compressed(deflater, code, true);
    flushThenCut.insert(flushThenCut.end(), std::begin(chunk_stream::kFlushTail),
                        std::end(chunk_stream::kFlushTail));
    const Bytes cut = StoredBlockCutShort(4, 0);
    flushThenCut.insert(flushThenCut.end(), cut.begin(), cut.end());
    const struct {
        const char* name;
        Bytes wire;
        std::size_t count;
        bool restart;
        bool ok;
    } cases[] = {
        {"exactly its count", exact, 1024, true, true},
        {"code, exactly its count", codeWire, 672, true, true},
        {"more than its count", big, 1024, true, false},
        {"one byte more than its count", codeWire, 671, true, false},
        {"one byte fewer than its count", codeWire, 673, true, false},
        {"stored block of 99 with 95 bytes, count 99", StoredBlockCutShort(99, 95), 99, true,
         false},
        {"stored block of 99 with 95 bytes, count 95", StoredBlockCutShort(99, 95), 95, true,
         false},
        {"a whole stored block without the flush header", StoredBlockCutShort(5, 5), 5, true,
         false},
        {"the last byte missing", cutShort, 672, true, false},
        {"a byte after the flush point", withMore, 672, true, false},
        {"a flush tail then a block cut short", flushThenCut, 672, true, false},
        {"not deflate data", {0xFF, 0xFF, 0xFF, 0xFF}, 4, true, false},
        {"final block ends the stream", {0x03, 0x00}, 0, true, false},
        {"no restart yet", exact, 1024, false, false},
    };
    for (const auto& c : cases) {
        chunk_stream::Inflater inflater;
        if (c.restart) {
            ASSERT_TRUE(inflater.Restart());
        }
        Bytes back;
        EXPECT_EQ(inflater.Expand(c.wire.data(), c.wire.size(), c.count, back), c.ok) << c.name;
        EXPECT_EQ(back.size(), c.ok ? c.count : 0u) << c.name;
        if (c.ok && c.count == code.size()) {
            EXPECT_TRUE(back == code) << c.name;
        }
    }
}

}  // namespace
