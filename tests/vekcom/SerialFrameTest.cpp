/*
 * Tests the serial framing library: COBS stuffing, encoding and parsing of requests and answers,
 * and the FrameReader that turns a byte stream into checked frames. Most tests build a wire with
 * EncodeRequest or EncodeAnswer, push it one byte at a time through a FrameReader set to kLink,
 * then parse whatever frames come out; the helpers below keep that path in one place. Fixed byte
 * sequences pin the wire format, round trips cover each call's fields, and damaged, cut, foreign
 * or overlong streams check that the reader drops them and counts them in Dropped. Each case
 * builds a fresh reader, so no reader state carries from one case to the next.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vekcommon/SerialFrame.h"

namespace {

namespace sf = serial_frame;
using Bytes = std::vector<uint8_t>;

// Link that every helper seals with and reads for; kLink + 1 and kLink ^ 1 stand for some other
// link in the link tests.
constexpr uint32_t kLink = 0x1234ABCD;

// A reader of the frames of link kLink.
sf::FrameReader LinkReader() {
    sf::FrameReader reader;
    reader.SetLink(kLink);
    return reader;
}

// Feeds the bytes to a reader and returns the content of every frame it completed.
std::vector<Bytes> ReadFrames(sf::FrameReader& reader, const Bytes& wire) {
    std::vector<Bytes> frames;
    for (uint8_t b : wire) {
        if (reader.Push(b)) {
            // Content is copied right after the Push that reported the frame complete, before any
            // later byte is pushed.
            frames.push_back(reader.Content());
        }
    }
    return frames;
}

// Encodes one DATA request sealed with kLink. With leading set the wire also starts with a 0x00
// delimiter, as RequestsRoundTrip checks, so a reader left inside a frame by earlier bytes closes
// that frame before this one starts.
Bytes DataWire(uint8_t sequence, uint32_t address, const Bytes& data, bool leading = false) {
    sf::Request r;
    r.call = sf::kCallData;
    r.sequence = sequence;
    r.address = address;
    // body only points into data, so data must outlive the EncodeRequest call.
    r.body = data.data();
    r.bodySize = data.size();
    Bytes wire;
    sf::EncodeRequest(r, kLink, leading, wire);
    return wire;
}

// Joins wires in the given order, so one stream can carry several frames, or noise followed by a
// frame.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(CobsTest, KnownEncodingsAndTheirDecoding) {
    const struct {
        Bytes plain;
        Bytes encoded;
    } cases[] = {
        {{}, {0x01}},
        {{0x00}, {0x01, 0x01}},
        {{0x00, 0x00}, {0x01, 0x01, 0x01}},
        {{0x11, 0x22, 0x00, 0x33}, {0x03, 0x11, 0x22, 0x02, 0x33}},
        {{0x11, 0x00, 0x00, 0x00}, {0x02, 0x11, 0x01, 0x01, 0x01}},
    };
    // In COBS each code byte counts itself plus the non-zero bytes up to the next zero. For
    // example, {0x11,0x22,0x00,0x33} becomes code 3 for 11 22 and the zero, then code 2 for the
    // final 33. The empty input still needs one code, 0x01, and each bare zero becomes its own
    // 0x01.
    for (const auto& c : cases) {
        Bytes out;
        sf::CobsEncode(c.plain.data(), c.plain.size(), out);
        EXPECT_EQ(out, c.encoded);
        Bytes back;
        ASSERT_TRUE(sf::CobsDecode(c.encoded.data(), c.encoded.size(), back));
        EXPECT_EQ(back, c.plain);
    }
}

// Runs of non-zero bytes around the 254-byte block length, with zeros at the edges, are
// where a stuffing coder slips.
TEST(CobsTest, RoundTripsAroundTheBlockLength) {
    // 254 non-zero bytes fill exactly one block. The other run lengths land one byte under or over
    // one block or two, plus one longer run.
    for (std::size_t run : {253u, 254u, 255u, 508u, 509u, 1034u}) {
        for (int zeros = 0; zeros < 4; ++zeros) {
            Bytes plain;
            // Bit 0 of zeros puts a zero before the run and bit 1 puts one after it, so all four
            // mixes of edge zeros are tried.
            if (zeros & 1) {
                plain.push_back(0);
            }
            for (std::size_t i = 0; i < run; ++i) {
                // 1 + i % 255 runs through 1..255 and never yields zero, so the run itself gives
                // COBS no zero to end a block on.
                plain.push_back(static_cast<uint8_t>(1 + i % 255));
            }
            if (zeros & 2) {
                plain.push_back(0);
            }
            Bytes encoded;
            sf::CobsEncode(plain.data(), plain.size(), encoded);
            // Zero is the frame delimiter, so an encoding may hold none.
            EXPECT_EQ(std::count(encoded.begin(), encoded.end(), 0), 0) << run;
            // CobsSize is checked as an upper bound, not as the exact size.
            EXPECT_LE(encoded.size(), sf::CobsSize(plain.size())) << run;
            Bytes back;
            ASSERT_TRUE(sf::CobsDecode(encoded.data(), encoded.size(), back)) << run;
            EXPECT_EQ(back, plain) << run << " zeros " << zeros;
        }
    }
}

TEST(CobsTest, RefusesEncodingsThatDoNotHoldTogether) {
    const Bytes cases[] = {
        {0x05, 0x11, 0x22},  // code promises more bytes than follow
        {0x03, 0x11, 0x00},  // a zero inside a block
        {0x00},              // a zero code
    };
    for (const Bytes& c : cases) {
        Bytes out;
        EXPECT_FALSE(sf::CobsDecode(c.data(), c.size(), out));
    }
}

// The examples of the library's README, byte for byte: link 0x1234abcd.
TEST(SerialFrameTest, DocumentedExamples) {
    sf::Request connect;
    connect.call = sf::kCallConnect;
    connect.sequence = 0x29;
    connect.mode = 17;
    connect.link = kLink;
    sf::Request status;
    status.call = sf::kCallStatus;
    status.sequence = 0x2A;
    const Bytes data = {0x00, 0x42, 0x07};
    sf::Answer connected;
    connected.call = sf::kCallConnect;
    connected.sequence = 0x29;
    connected.value = 1;
    connected.capabilities = sf::kCanInflate;
    sf::Answer statusAnswer;
    statusAnswer.call = sf::kCallStatus;
    statusAnswer.sequence = 0x2A;
    statusAnswer.value = 3;
    sf::Answer dataAnswer;
    dataAnswer.call = sf::kCallData;
    dataAnswer.sequence = 0x2B;
    // Six wires in session order: CONNECT, its answer, STATUS, its answer, a DATA chunk, its
    // answer. Only the CONNECT and the DATA request are encoded with leading set, which is why
    // only expected[0] and expected[4] start with 0x00.
    Bytes wire[6];
    sf::EncodeRequest(connect, 0, true, wire[0]);  // a CONNECT is sealed with its own link
    sf::EncodeAnswer(connected, kLink, wire[1]);
    sf::EncodeRequest(status, kLink, false, wire[2]);
    sf::EncodeAnswer(statusAnswer, kLink, wire[3]);
    wire[4] = DataWire(0x2B, 0x00012345, data, true);
    sf::EncodeAnswer(dataAnswer, kLink, wire[5]);
    const Bytes expected[6] = {
        {0x00, 0x04, 0x01, 0x29, 0x11, 0x01, 0x01, 0x09, 0xcd, 0xab, 0x34, 0x12, 0x2d, 0xab, 0xa6,
         0x99, 0x00},
        {0x03, 0x81, 0x29, 0x02, 0x01, 0x06, 0x01, 0xc7, 0xda, 0x0e, 0xcc, 0x00},
        {0x03, 0x03, 0x2a, 0x01, 0x01, 0x01, 0x05, 0x65, 0x4f, 0x13, 0xae, 0x00},
        {0x03, 0x83, 0x2a, 0x02, 0x03, 0x01, 0x01, 0x05, 0x62, 0x0d, 0x24, 0x82, 0x00},
        {0x00, 0x06, 0x06, 0x2b, 0x45, 0x23, 0x01, 0x01, 0x07, 0x42, 0x07, 0x3b, 0x04, 0x7b, 0xd5,
         0x00},
        {0x03, 0x86, 0x2b, 0x05, 0x84, 0xe8, 0xbd, 0x7e, 0x00},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(wire[i], expected[i]) << i;
    }
}

// The digest's examples of the library's README: a DIGEST of the three bytes the DATA example
// wrote, its answer, and the CONNECT answer of a controller that inflates and digests.
TEST(SerialFrameTest, DocumentedDigestExamples) {
    sf::Request digest;
    digest.call = sf::kCallDigest;
    digest.sequence = 0x2C;
    digest.kind = 0;
    digest.address = 0x00012345;
    digest.length = 3;
    sf::Answer digested;
    digested.call = sf::kCallDigest;
    digested.sequence = 0x2C;
    // The cast keeps the digest's bit pattern in the signed value field.
    digested.value = static_cast<int32_t>(0xA36A6136u);
    sf::Answer connected;
    connected.call = sf::kCallConnect;
    connected.sequence = 0x29;
    connected.value = 1;
    connected.capabilities = sf::kCanInflate | sf::kCanDigest;
    Bytes wire[3];
    sf::EncodeRequest(digest, kLink, false, wire[0]);
    sf::EncodeAnswer(digested, kLink, wire[1]);
    sf::EncodeAnswer(connected, kLink, wire[2]);
    const Bytes expected[3] = {
        {0x03, 0x09, 0x2c, 0x04, 0x45, 0x23, 0x01, 0x02, 0x03, 0x01, 0x01, 0x05, 0x39, 0x54, 0x5e,
         0x11, 0x00},
        {0x03, 0x89, 0x2c, 0x09, 0x36, 0x61, 0x6a, 0xa3, 0xca, 0x69, 0x20, 0xae, 0x00},
        {0x03, 0x81, 0x29, 0x02, 0x01, 0x04, 0x03, 0xeb, 0xbb, 0x02, 0x22, 0x00},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wire[i], expected[i]) << i;
    }
}

// A DIGEST body is exactly kind, address and length; anything else is no request.
TEST(SerialFrameTest, DigestRequestsRoundTripAndOtherSizesAreNoRequest) {
    sf::Request in;
    in.call = sf::kCallDigest;
    in.sequence = 0xFE;
    in.kind = 0x83;
    in.address = 0xFFFFFF00u;
    in.length = 0x04000000u;
    Bytes wire;
    // Encoded with leading set, yet exactly one frame must come out: a leading delimiter yields no
    // frame and no drop.
    sf::EncodeRequest(in, kLink, true, wire);
    sf::FrameReader reader = LinkReader();
    const std::vector<Bytes> frames = ReadFrames(reader, wire);
    ASSERT_EQ(frames.size(), 1u);
    sf::Request out;
    ASSERT_TRUE(sf::ParseRequest(frames[0], out));
    EXPECT_EQ(out.call, sf::kCallDigest);
    EXPECT_EQ(out.kind, 0x83);
    EXPECT_EQ(out.address, 0xFFFFFF00u);
    EXPECT_EQ(out.length, 0x04000000u);
    // The content is call and sequence, then body bytes of filler, then four bytes where the CRC
    // would sit. None of these body sizes may parse as a DIGEST.
    for (const std::size_t body : {0u, 8u, 10u}) {
        Bytes content = {sf::kCallDigest, 1};
        content.resize(2 + body + 4, 0x11);
        sf::Request r;
        EXPECT_FALSE(sf::ParseRequest(content, r)) << body;
    }
}

TEST(SerialFrameTest, ChunkOf672BytesTakesAtMost686BytesOnTheWire) {
    // Without zeros in the frame COBS adds most; zeros cost nothing.
    EXPECT_EQ(DataWire(1, 0x01010101, Bytes(672, 0xA5)).size(), 686u);
    // An all-zero chunk must stay within the same bound, since each zero is replaced by a code
    // byte rather than added to.
    EXPECT_LE(DataWire(1, 0, Bytes(672, 0x00)).size(), 686u);
    // A chunk that continues the last one leaves out its address.
    const Bytes chunk(672, 0xA5);
    sf::Request next;
    next.call = sf::kCallDataNext;
    next.sequence = 1;
    next.body = chunk.data();
    next.bodySize = chunk.size();
    Bytes wire;
    sf::EncodeRequest(next, kLink, false, wire);
    // The bound is four bytes below the 686 of the DATA wire above, which carries the address this
    // chunk leaves out.
    EXPECT_LE(wire.size(), 682u);
}

TEST(SerialFrameTest, RequestsRoundTrip) {
    const Bytes payload = {0x00, 0x01, 0xC2, 0x00};
    Bytes big(1024);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<uint8_t>(i * 7);
    }
    struct Case {
        uint8_t call;
        int32_t mode;
        int32_t code;
        uint32_t address;
        Bytes body;
        uint8_t flags = 0;
        uint16_t count = 0;
        uint32_t link = 0;
    };
    // Each Case sets only the fields its call carries: CLOSE and STOP take a mode, COMMAND takes a
    // code and an optional payload, and deflated chunks take flags and a count up to 0xFFFF.
    // Bodies with zeros, a 1024-byte body and an all-zero chunk exercise stuffing inside real
    // frames.
    const Case cases[] = {
        {sf::kCallConnect, 17, 0, 0, {}, 0, 0, kLink},
        {sf::kCallClose, -1, 0, 0, {}},
        {sf::kCallStatus, 0, 0, 0, {}},
        {sf::kCallStop, 8, 0, 0, {}},
        {sf::kCallCommand, 0, 3, 0, payload},
        {sf::kCallCommand, 0, 255, 0, {}},
        {sf::kCallData, 0, 0, 0x00012345, {0x42}},
        {sf::kCallData, 0, 0, 0xFFFFFF00, big},
        {sf::kCallData, 0, 0, 0, Bytes(672, 0)},
        {sf::kCallDataNext, 0, 0, 0, {0x42}},
        {sf::kCallDataNext, 0, 0, 0, big},
        {sf::kCallDataDeflated, 0, 0, 0x00012345, {0x42}, sf::kDeflatedAddress, 1},
        {sf::kCallDataDeflated, 0, 0, 0xFFFFFF00, big, sf::kDeflatedAddress | sf::kDeflatedRestart,
         672},
        {sf::kCallDataDeflated, 0, 0, 0, {0x00, 0x07}, sf::kDeflatedRestart, 0xFFFF},
        {sf::kCallDataDeflated, 0, 0, 0, big, 0, 300},
    };
    for (const Case& c : cases) {
        sf::Request in;
        in.call = c.call;
        in.sequence = 0xFE;
        in.mode = c.mode;
        in.code = c.code;
        in.address = c.address;
        in.flags = c.flags;
        in.count = c.count;
        in.link = c.link;
        in.body = c.body.data();
        in.bodySize = c.body.size();
        Bytes wire;
        sf::EncodeRequest(in, kLink, true, wire);
        // With leading set, the wire must begin and end with a delimiter and hold no zero between
        // them.
        EXPECT_EQ(wire.front(), 0x00);
        EXPECT_EQ(wire.back(), 0x00);
        EXPECT_EQ(std::count(wire.begin() + 1, wire.end() - 1, 0), 0);

        sf::FrameReader reader = LinkReader();
        const std::vector<Bytes> frames = ReadFrames(reader, wire);
        ASSERT_EQ(frames.size(), 1u) << int(c.call);
        sf::Request out;
        ASSERT_TRUE(sf::ParseRequest(frames[0], out));
        EXPECT_EQ(out.call, c.call);
        EXPECT_EQ(out.sequence, 0xFE);
        // Every field is compared for every call. Fields a call does not use are given 0 in its
        // case, so they must come back as 0.
        EXPECT_EQ(out.mode, c.mode);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.address, c.address);
        EXPECT_EQ(out.flags, c.flags);
        EXPECT_EQ(out.count, c.count);
        EXPECT_EQ(out.link, c.link);
        EXPECT_EQ(Bytes(out.body, out.body + out.bodySize), c.body);
    }
}

TEST(SerialFrameTest, AnswersRoundTrip) {
    const struct {
        uint8_t call;
        uint8_t result;
        int32_t value;
        uint8_t capabilities;
        std::size_t wireSize;
    } cases[] = {
        {sf::kCallConnect, 0, 0xBEEF, sf::kCanInflate, 12},
        {sf::kCallConnect, 0, 0xBEEF, 0, 12},
        {sf::kCallStatus, 0, -2, 0, 13},
        {sf::kCallDigest, 0, static_cast<int32_t>(0xA36A6136u), 0, 13},
        {sf::kCallDigest, 33, 0, 0, 13},
        {sf::kCallConnect, 0, 0xBEEF, sf::kCanInflate | sf::kCanDigest, 12},
        {sf::kCallData, 26, 0, 0, 9},
        {sf::kCallDataDeflated, 0, 0, 0, 9},
        {sf::kCallCommand, 255, 0, 0, 9},
        {sf::kCallClose, 0, 0, 0, 9},
        {sf::kCallStop, 30, 0, 0, 9},
    };
    for (const auto& c : cases) {
        sf::Answer in;
        in.call = c.call;
        in.sequence = 7;
        in.result = c.result;
        in.value = c.value;
        in.capabilities = c.capabilities;
        Bytes wire;
        sf::EncodeAnswer(in, kLink, wire);
        // Answers of STATUS and DIGEST take 13 bytes, CONNECT 12, and the rest 9, whatever result
        // or value they hold.
        EXPECT_EQ(wire.size(), c.wireSize);
        // One byte of room must remain under kMaxAnswerWire.
        EXPECT_LE(wire.size() + 1, sf::kMaxAnswerWire);
        sf::FrameReader reader = LinkReader();
        const std::vector<Bytes> frames = ReadFrames(reader, wire);
        ASSERT_EQ(frames.size(), 1u);
        sf::Answer out;
        ASSERT_TRUE(sf::ParseAnswer(frames[0], out));
        EXPECT_EQ(out.call, c.call);
        EXPECT_EQ(out.sequence, 7);
        EXPECT_EQ(out.result, c.result);
        // Every CONNECT case sets value 0xBEEF, so this compares against the same value either
        // way.
        EXPECT_EQ(out.value, c.call == sf::kCallConnect ? 0xBEEF : c.value);
        EXPECT_EQ(out.capabilities, c.capabilities);
        // An answer is never taken for a request, nor the other way round.
        sf::Request notRequest;
        // Parsing each answer frame as a request must fail, which keeps the two kinds of frame
        // apart.
        EXPECT_FALSE(sf::ParseRequest(frames[0], notRequest));
    }
}

// Deflated chunks whose body does not hold together are no request (ParseRequest trusts the
// CRC that FrameReader checked, so the content here ends in four bytes it does not read).
TEST(SerialFrameTest, MalformedDeflatedChunksAreNoRequest) {
    auto content = [](Bytes body) {
        // Prefixes the call and sequence 1. The four 0xCC bytes stand where the CRC would be.
        body.insert(body.begin(), {sf::kCallDataDeflated, 1});
        body.resize(body.size() + 4, 0xCC);
        return body;
    };
    // Flags, then a count of 0x00, 0x01 (256, low byte first), then a body one byte over kMaxBody.
    Bytes overlong = {sf::kDeflatedRestart, 0x00, 0x01};
    overlong.resize(3 + sf::kMaxBody + 1, 0x11);
    const struct {
        const char* name;
        Bytes content;
    } cases[] = {
        {"no flags", content({})},
        {"count cut short", content({sf::kDeflatedRestart, 0x01})},
        {"unknown flag", content({0x04, 0x01, 0x00, 0x11})},
        {"address cut short", content({sf::kDeflatedAddress, 0x01, 0x00, 0x01, 0x02, 0x03})},
        {"body over the limit", content(overlong)},
    };
    for (const auto& c : cases) {
        sf::Request r;
        EXPECT_FALSE(sf::ParseRequest(c.content, r)) << c.name;
    }
    sf::Request r;
    // Worked example of the layout: flags kDeflatedAddress, count bytes 5,0 giving 5, address
    // bytes 1,0,0,0 giving 1, and nothing left over, so bodySize is 0.
    ASSERT_TRUE(sf::ParseRequest(content({sf::kDeflatedAddress, 5, 0, 1, 0, 0, 0}), r));
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(r.address, 1u);
    EXPECT_EQ(r.bodySize, 0u);
}

// Frames are sealed with their link: a reader passes its own link's frames and any CONNECT
// sealed with the link it opens, and drops every other frame, however sound.
TEST(FrameReaderTest, PassesOnlyItsLinksFramesAndConnects) {
    auto connect = [](uint32_t link, uint32_t sealedWith) {
        sf::Request r;
        r.call = sf::kCallConnect;
        r.sequence = 5;
        r.mode = 17;
        r.link = link;
        Bytes wire;
        // Key 0 is passed, as in DocumentedExamples, so the CONNECT is sealed with its own link.
        sf::EncodeRequest(r, 0, false, wire);
        if (link != sealedWith) {
            // Reseal the same content with another key.
            Bytes content;
            // size() - 1 leaves out the trailing delimiter; there is no leading one, because
            // leading is false.
            EXPECT_TRUE(sf::CobsDecode(wire.data(), wire.size() - 1, content));
            for (int i = 0; i < 4; ++i) {
                // The last four content bytes are the seal. Byte i is XORed with byte i of link ^
                // sealedWith, low byte first, to move the seal from one key to the other.
                content[content.size() - 4 + i] ^=
                    static_cast<uint8_t>((link ^ sealedWith) >> (8 * i));
            }
            wire.clear();
            sf::CobsEncode(content.data(), content.size(), wire);
            // CobsEncode gives no delimiter, so the frame end is appended by hand.
            wire.push_back(0x00);
        }
        return wire;
    };
    sf::Answer a;
    a.call = sf::kCallStatus;
    a.sequence = 5;
    Bytes answerOfOtherLink;
    sf::EncodeAnswer(a, kLink + 1, answerOfOtherLink);
    Bytes answerOfLink;
    sf::EncodeAnswer(a, kLink, answerOfLink);
    const struct {
        const char* name;
        Bytes wire;
        bool passes;
    } cases[] = {
        {"a data frame of the link", DataWire(1, 0x100, {1, 2, 3}), true},
        {"an answer of the link", answerOfLink, true},
        {"an answer of another link", answerOfOtherLink, false},
        {"a CONNECT opening the link", connect(kLink, kLink), true},
        {"a CONNECT opening another link", connect(0x0BADCAFE, 0x0BADCAFE), true},
        {"a CONNECT sealed with a key other than its link", connect(0x0BADCAFE, 0x77777777), false},
        {"a CONNECT of link 0", connect(0, 0), false},
    };
    for (const auto& c : cases) {
        sf::FrameReader reader = LinkReader();
        EXPECT_EQ(ReadFrames(reader, c.wire).size(), c.passes ? 1u : 0u) << c.name;
        // A refused frame counts as exactly one drop, and a passed one as none.
        EXPECT_EQ(reader.Dropped(), c.passes ? 0u : 1u) << c.name;
    }
    // A frame of link kLink does not pass a reader of another link.
    sf::FrameReader other;
    other.SetLink(kLink ^ 1);
    // The same DATA wire that passes a kLink reader must give nothing here.
    EXPECT_TRUE(ReadFrames(other, DataWire(1, 0x100, {1, 2, 3})).empty());
}

// What a line does to frames, and what the reader must make of it: only whole frames with a
// good CRC come out, and the frame after the damage is read again.
TEST(FrameReaderTest, ResynchronisesAfterDamage) {
    const Bytes first = DataWire(1, 0x100, Bytes(40, 0x5A));
    const Bytes second = DataWire(2, 0x200, {1, 2, 3}, true);
    Bytes flipped = first;
    // Byte 10 lies inside first's frame, since first is built without a leading delimiter.
    flipped[10] ^= 0x04;
    Bytes zeroInside = first;
    // A zero inside the frame splits it into two pieces, and each piece is dropped, so dropped is
    // 2.
    zeroInside[20] = 0x00;
    // The cut piece has no end of its own; only second's leading delimiter ends it, so it is
    // counted as one drop.
    const Bytes cut(first.begin(), first.begin() + 25);
    const struct {
        const char* name;
        Bytes wire;
        std::vector<uint32_t> addresses;  // of the frames read, in order
        uint64_t dropped;
    } cases[] = {
        {"clean pair", Concat({first, second}), {0x100, 0x200}, 0},
        {"noise before", Concat({{0x13, 0x37, 0xFF}, second}), {0x200}, 1},
        {"noise then delimiter", Concat({{0x13, 0x00}, first}), {0x100}, 1},
        {"flipped byte", Concat({flipped, second}), {0x200}, 1},
        {"zero inside", Concat({zeroInside, second}), {0x200}, 2},
        {"cut frame, next has a leading delimiter", Concat({cut, second}), {0x200}, 1},
        {"lost delimiter runs two together",
         Concat({Bytes(first.begin(), first.end() - 1), DataWire(2, 0x200, {1, 2, 3})}),
         {},
         1},
        {"overlong run", Concat({Bytes(sf::kMaxEncoded + 5, 0x11), second}), {0x200}, 1},
        {"only delimiters", Bytes(5, 0x00), {}, 0},
    };
    // Frames are identified by their address, so a frame read out of order or read twice shows in
    // the list.
    for (const auto& c : cases) {
        sf::FrameReader reader = LinkReader();
        std::vector<uint32_t> addresses;
        for (const Bytes& frame : ReadFrames(reader, c.wire)) {
            sf::Request r;
            ASSERT_TRUE(sf::ParseRequest(frame, r)) << c.name;
            addresses.push_back(r.address);
        }
        EXPECT_EQ(addresses, c.addresses) << c.name;
        EXPECT_EQ(reader.Dropped(), c.dropped) << c.name;
    }
}

TEST(FrameReaderTest, FrameOfExactlyTheLongestSizeIsRead) {
    // The longest request: a deflated chunk with its flags, its address and a full body.
    const Bytes body(sf::kMaxBody, 0x77);
    sf::Request longest;
    longest.call = sf::kCallDataDeflated;
    longest.sequence = 9;
    longest.flags = sf::kDeflatedAddress;
    longest.address = 1;
    longest.body = body.data();
    longest.bodySize = body.size();
    Bytes wire;
    sf::EncodeRequest(longest, kLink, false, wire);
    // Minus the trailing delimiter, the wire is exactly kMaxEncoded long, so the reader's limit
    // must include that size; the overlong run above exceeds it by five.
    EXPECT_EQ(wire.size() - 1, sf::kMaxEncoded);
    sf::FrameReader reader = LinkReader();
    EXPECT_EQ(ReadFrames(reader, wire).size(), 1u);
}

// Every single damaged byte of a data frame, with several damage patterns, must cost the
// frame, never give other bytes for the flash. The chunk's zeros put COBS codes all through
// the frame, and its length makes the last block a full one.
TEST(FrameReaderTest, NoSingleDamagedByteGivesAFrame) {
    Bytes data(672);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + 5);
    }
    const Bytes wire = DataWire(3, 0x8000, data);
    // at + 1 < size() spares the final delimiter, so every damaged case still ends its frame.
    for (std::size_t at = 0; at + 1 < wire.size(); ++at) {
        // The masks flip the lowest bit, the highest bit, all bits, and the four middle bits.
        for (uint8_t mask : {0x01, 0x80, 0xFF, 0x3C}) {
            Bytes damaged = wire;
            damaged[at] ^= mask;
            sf::FrameReader reader = LinkReader();
            EXPECT_TRUE(ReadFrames(reader, damaged).empty()) << at << " " << int(mask);
            // However the damage splits the stream, at least one drop must be counted.
            EXPECT_GE(reader.Dropped(), 1u);
        }
    }
}

TEST(FrameReaderTest, ResetForgetsAFrameBegun) {
    const Bytes wire = DataWire(1, 0x100, {9, 9});
    sf::FrameReader reader = LinkReader();
    // The first four bytes of a wire without a leading delimiter leave the reader inside a frame.
    ReadFrames(reader, Bytes(wire.begin(), wire.begin() + 4));
    EXPECT_TRUE(reader.Partial());
    reader.Reset();
    EXPECT_FALSE(reader.Partial());
    // Without Reset, those four bytes would run in front of the full wire and the frame would be
    // lost. Dropped staying 0 shows that the forgotten bytes are not counted as a drop.
    EXPECT_EQ(ReadFrames(reader, wire).size(), 1u);
    EXPECT_EQ(reader.Dropped(), 0u);
}

}  // namespace
