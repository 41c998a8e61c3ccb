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
        ASSERT_TRUE(inflater.Expand(wire.data(), wire.size(), 1024, back)) << i;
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
    EXPECT_FALSE(missedFirst.Expand(repeat.data(), repeat.size(), 1024, back));
    EXPECT_FALSE(missedFirst.Live());
    // Broken until restarted, even for bytes that would start a stream.
    EXPECT_FALSE(missedFirst.Expand(first.data(), first.size(), 1024, back));
    ASSERT_TRUE(missedFirst.Restart());
    EXPECT_TRUE(missedFirst.Expand(first.data(), first.size(), 1024, back));
    EXPECT_TRUE(back == chunk);
}

// What a receiver must refuse: chunks that expand beyond the limit, bytes that are no
// deflate data, a stream never started.
TEST(ChunkStreamTest, RefusesWhatIsNoChunk) {
    const Bytes zeros(2000, 0x00);
    chunk_stream::Deflater deflater;
    const Bytes big = Compressed(deflater, zeros, true);
    const Bytes exact = Compressed(deflater, Bytes(zeros.begin(), zeros.begin() + 1024), true);
    const struct {
        const char* name;
        Bytes wire;
        bool restart;
        bool ok;
    } cases[] = {
        {"exactly the limit", exact, true, true},
        {"beyond the limit", big, true, false},
        {"not deflate data", {0xFF, 0xFF, 0xFF, 0xFF}, true, false},
        {"final block ends the stream", {0x03, 0x00}, true, false},
        {"no restart yet", exact, false, false},
    };
    for (const auto& c : cases) {
        chunk_stream::Inflater inflater;
        if (c.restart) {
            ASSERT_TRUE(inflater.Restart());
        }
        Bytes back;
        EXPECT_EQ(inflater.Expand(c.wire.data(), c.wire.size(), 1024, back), c.ok) << c.name;
        EXPECT_EQ(back.size(), c.ok ? 1024u : 0u) << c.name;
    }
}

}  // namespace
