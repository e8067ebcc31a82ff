// The LZ and multimedia decoder on streams written in code: match kinds and
// their length bonuses, code-length tables (changes, runs, damaged starts),
// trailing tables of a solid stream, audio mode and channel switching, window
// wrap and flushes, refills at the buffer's end, output overflow, input that
// ends early.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "archive/audio_predictor.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader_internal.h"
#include "tests/support/archive_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::decodeStream;
using testsupport::Fetched;
using testsupport::StreamWriter;

std::string text(const Fetched& f) { return std::string(f.data.begin(), f.data.end()); }

Fetched decodeExpecting(const StreamWriter& w, const std::string& expected) {
    Fetched f = decodeStream(w.bytes(), expected);
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_EQ(text(f), expected);
    EXPECT_TRUE(f.result.crcMatches);
    return f;
}

TEST(LzDecoder, LiteralsAndOverlappingMatch) {
    StreamWriter w;
    w.lzTables();
    w.literals("ax");
    w.match(5, 1);  // distance 1 repeats the last byte
    w.literals("!");
    w.match(6, 3);  // overlapping: repeats "xx!" twice
    decodeExpecting(w, "axxxxxx!xx!xx!");
}

TEST(LzDecoder, MatchBeforeTheStartReadsTheClearedWindow) {
    StreamWriter w;
    w.lzTables();
    w.literals("ab");
    w.match(4, 10);  // reaches 8 bytes before position 0: the zeroed end of the window
    decodeExpecting(w, std::string("ab") + std::string(4, '\0'));
}

// The window is cleared when first used, not when allocated: a match before
// the start must read zeros in place and through the window alike, even where
// the heap held other bytes. Large blocks filled and freed first make the
// window likely to reuse them.
TEST(LzDecoder, MatchBeforeTheStartReadsZerosNotTheHeap) {
    for (size_t size : {size_t(4) << 20, size_t(2) << 20, size_t(1) << 20}) {
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, size);
        asm volatile("" : : "r"(block) : "memory");  // the fill must happen
        std::free(block);
    }
    StreamWriter w;
    w.lzTables();
    w.literals("ab");
    w.match(6, 300);  // reaches into the window's last bytes, which nothing wrote
    const std::string expected = std::string("ab") + std::string(6, '\0');
    testsupport::ArchiveSpec spec;
    spec.blocks.push_back(testsupport::compressedEntry("one", w.bytes(), testsupport::toBytes(expected)));
    Bytes bytes = testsupport::buildArchive(spec);
    for (bool throughWindow : {false, true}) {
        auto reader = std::make_unique<archive::ArchiveReader>();
        reader->state.decodeThroughWindow = throughWindow;
        archive::ArchiveInput input = archive::memoryArchive(bytes.data(), bytes.size());
        archive::EntryResult result;
        ASSERT_TRUE(archive::fetchEntry(*reader, input, "one", nullptr, result)) << reader->error;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(result.data), result.sizeBytes), expected)
            << (throughWindow ? "through the window" : "in place");
        std::free(result.data);
    }
}

TEST(LzDecoder, RepeatAfterResetCopiesNothingButStoresDistanceZero) {
    StreamWriter w;
    w.lzTables();
    w.repeatLast();       // length 0, distance 0 -> oldDistances[0] = 0
    w.literals("abcdef");
    w.shortMatch(4);      // "cd", oldDistances[1] = 4
    w.oldDistance(2, 2);  // second newest: the stored distance 0, copying each byte onto itself
    decodeExpecting(w, std::string("abcdefcd") + std::string(2, '\0'));
}

TEST(LzDecoder, OldDistanceSymbolsPickNewestToOldest) {
    StreamWriter w;
    w.lzTables();
    w.literals("0123456789");
    for (uint32_t d : {1u, 2u, 3u, 4u}) w.shortMatch(d);  // history newest first: 4, 3, 2, 1
    std::string expected = "0123456789";
    auto copy = [&](uint32_t distance, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
    };
    for (uint32_t d : {1u, 2u, 3u, 4u}) copy(d, 2);
    w.oldDistance(1, 3);  // 257: newest, distance 4 (moves to the front)
    copy(4, 3);
    w.oldDistance(4, 2);  // 260: oldest of the four now: distance 2
    copy(2, 2);
    w.repeatLast();       // 256: the last match again
    copy(2, 2);
    decodeExpecting(w, expected);
}

TEST(LzDecoder, ShortMatchesOfEveryCode) {
    std::string prefix;
    for (int i = 0; i < 300; ++i) prefix += char('A' + (i * 7) % 26);
    for (uint32_t distance : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 255u, 256u}) {
        StreamWriter w;
        w.lzTables();
        w.literals(prefix);
        w.shortMatch(distance);
        std::string expected = prefix;
        expected += expected[expected.size() - distance];
        expected += expected[expected.size() - distance];
        SCOPED_TRACE(distance);
        decodeExpecting(w, expected);
    }
}

// Length bonuses: a new match gets +1 from distance 0x2000 and +1 more from
// 0x40000; an earlier-distance match +1 each from 0x101, 0x2000 and 0x40000.
TEST(LzDecoder, LengthBonusesOfLongDistances) {
    struct {
        uint32_t distance, newBonus, oldBonus;
    } cases[] = {{0x100, 0, 0},    {0x101, 0, 1},    {0x1FFF, 0, 1}, {0x2000, 1, 2},
                 {0x3FFFF, 1, 2}, {0x40000, 2, 3}, {0xFFFFF, 2, 3}};
    for (auto c : cases) {
        SCOPED_TRACE(c.distance);
        // From position 1 any such distance reads the zeroed window.
        StreamWriter w;
        w.lzTables();
        w.literal('a');
        w.match(10 + c.newBonus, c.distance);  // the writer removes the bonus it expects
        w.literal('b');
        w.oldDistance(1, 5);  // coded length 5, plus the old-distance bonus
        w.literal('c');
        std::string expected = "a" + std::string(10 + c.newBonus, '\0') + "b" + std::string(5 + c.oldBonus, '\0') + "c";
        decodeExpecting(w, expected);
    }
}

TEST(LzDecoder, DistanceTableOfEveryCodeWithExtraBits) {
    // Build 0x42000 bytes of a known pattern, then copy from distances spread
    // over every distance code.
    const uint32_t size = 0x42000;
    std::string expected;
    StreamWriter w;
    w.lzTables();
    for (int i = 0; i < 251; ++i) {
        expected += char(i);
        w.literal(uint8_t(i));
    }
    while (expected.size() + 260 < size) {
        w.match(257, 251);
        for (int i = 0; i < 257; ++i) expected += expected[expected.size() - 251];
    }
    std::mt19937 random(5);
    for (uint32_t code = 0; code < 48; ++code) {
        uint32_t base = archive::distanceBase[code] + 1;
        uint32_t span = 1u << archive::distanceExtraBits[code];
        uint32_t distance = base + random() % span;
        if (distance > expected.size()) continue;
        uint32_t length = 8 + (distance >= 0x2000) + (distance >= 0x40000);
        w.match(length, distance);
        for (uint32_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
    }
    Fetched f = decodeStream(w.bytes(), expected);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(text(f) == expected);
    EXPECT_TRUE(f.result.crcMatches);
}

// ---- code-length tables -----------------------------------------------------------

// A reader positioned at the start of a raw stream, to run single steps.
struct StreamStepper {
    std::unique_ptr<archive::ArchiveReader> reader = std::make_unique<archive::ArchiveReader>();
    Bytes packed;
    archive::ArchiveInput input;
    explicit StreamStepper(Bytes bytes) : packed(std::move(bytes)) {
        archive::resetReaderState(reader->state);
        input = archive::memoryArchive(packed.data(), packed.size());
        reader->state.input = &input;
        reader->state.packedRemaining = uint32_t(packed.size());
        archive::UnpackState& u = reader->state.unpack;
        u.inputTop = u.inputEnd = archive::readPackedBytes(reader->state, u.inputBuffer, archive::kInputBufferBytes);
    }
};

TEST(LzDecoder, CodeLengthRunsAndTheirEnds) {
    StreamWriter w;
    w.tableHeader(false, false);
    w.preCode(StreamWriter::flatLengths(19, 5));
    w.preSymbol(16);  // a repeat first: nothing before it, taken as length 0
    w.bits.put(1, 2);  // 4 times
    w.preSymbol(7);
    w.preSymbol(16);  // 7 repeated 6 times
    w.bits.put(3, 2);
    w.preSymbol(17);  // 10 zeros
    w.bits.put(7, 3);
    w.preSymbol(3);
    w.preSymbol(18);  // 138 zeros
    w.bits.put(127, 7);
    // 4 + 1 + 6 + 10 + 1 + 138 = 160 lengths so far; 214 remain.
    w.preSymbol(18);
    w.bits.put(127, 7);  // 138 more: 298
    w.preSymbol(5);      // 299
    w.preSymbol(18);     // 138 zeros, stopping at 374
    w.bits.put(127, 7);
    w.preSymbol(9);      // beyond the table: belongs to what follows
    StreamStepper s(w.bytes());
    archive::readCodeTables(s.reader->state);
    const uint8_t* len = s.reader->state.unpack.previousLengths;
    uint8_t expected[374] = {};
    for (int i = 4; i < 11; ++i) expected[i] = 7;
    expected[21] = 3;
    expected[298] = 5;
    EXPECT_EQ(std::memcmp(len, expected, 374), 0);
    for (int i = 374; i < 1028; ++i) ASSERT_EQ(len[i], 0) << "lengths past the table stay 0";
    EXPECT_FALSE(s.reader->state.unpack.audioMode);
}

TEST(LzDecoder, KeptLengthsAreCodedAsChanges) {
    // The second table header sets 0x4000: every symbol is added to the
    // previous length (mod 16). The writer codes the new lengths as changes; a
    // decoder reading them as plain lengths would build other codes.
    std::vector<uint8_t> second(298, 10);
    second['x'] = 2;
    second['y'] = 3;
    StreamWriter w;
    w.lzTables();
    w.literals("xy");
    w.newTablesSymbol();
    w.lzTables(second, StreamWriter::flatLengths(48, 6), StreamWriter::flatLengths(28, 5), true);
    w.literals("yxxy");
    w.match(4, 2);
    decodeExpecting(w, "xyyxxyxyxy");
}

// ---- solid streams ----------------------------------------------------------------

TEST(LzDecoder, TrailingTablesServeTheNextSolidEntry) {
    // Entry 1 ends with a table switch to new tables; entry 2 continues the
    // stream (no tables of its own) and must decode with them.
    std::vector<uint8_t> second(298, 0);
    second['P'] = 1;
    second['Q'] = 2;
    second[270] = 2;
    StreamWriter w1;
    w1.lzTables();
    w1.literals("hello");
    w1.newTablesSymbol();
    w1.lzTables(second, StreamWriter::flatLengths(48, 6), StreamWriter::flatLengths(28, 5));
    // Padding so the trailing check (5 bytes left) sees the symbol.
    w1.bits.put(0, 40);
    StreamWriter w2;  // same tables as w1 now
    w2.lzTables(second, StreamWriter::flatLengths(48, 6), StreamWriter::flatLengths(28, 5));
    w2.bits = testsupport::BitWriter{};  // entry 2 sends no tables
    w2.literals("PQQP");
    w2.match(3, 9);  // reaches back into entry 1: "hel"

    testsupport::ArchiveSpec spec;
    spec.mainFlags = archive::kMainSolid;
    spec.blocks.push_back(testsupport::compressedEntry("one", w1.bytes(), testsupport::toBytes("hello")));
    testsupport::BlockSpec two = testsupport::compressedEntry("two", w2.bytes(), testsupport::toBytes("PQQPhel"));
    two.flags |= archive::kFileSolid;
    spec.blocks.push_back(two);
    Bytes bytes = testsupport::buildArchive(spec);
    Fetched f = testsupport::fetchFromMemory(bytes, "two");
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(text(f), "PQQPhel");
    EXPECT_TRUE(f.result.crcMatches);
}

// ---- audio mode -------------------------------------------------------------------

// Symbols for bytes on a sequence of channels, from the predictor itself.
struct AudioScript {
    archive::AudioPredictor predictor{};
    std::string expected;
    void bytes(StreamWriter& w, const std::string& values, uint32_t channelCount, uint32_t& channel) {
        for (char c : values) {
            uint32_t s = archive::encodeAudioByte(predictor, channel, uint8_t(c));
            w.audioSymbol(channel, s);
            expected += c;
            channel = (channel + 1) % channelCount;
        }
    }
};

TEST(LzDecoder, AudioModeAcrossChannelsAndTableSwitches) {
    std::string wave;
    for (int i = 0; i < 600; ++i) wave += char(int(100 * __builtin_sin(i * 0.05)) + (i % 3) * 20);
    StreamWriter w;
    AudioScript a;
    uint32_t channel = 0;
    w.audioTables(3);
    a.bytes(w, wave.substr(0, 300), 3, channel);
    // Over to LZ and back: the predictor and the current channel carry on.
    w.audioSymbol(channel, 256);
    w.lzTables();
    w.literals("LZ");
    a.expected += "LZ";
    w.match(4, 2);
    a.expected += "LZLZ";
    w.newTablesSymbol();
    w.audioTables(3);
    a.bytes(w, wave.substr(300), 3, channel);
    decodeExpecting(w, a.expected);
}

TEST(LzDecoder, FewerChannelsResetTheCurrentChannel) {
    // Four channels, three bytes: the next byte would be channel 3. New tables
    // with two channels reset it to 0, whose predictor then serves.
    StreamWriter w;
    AudioScript a;
    uint32_t channel = 0;
    w.audioTables(4);
    a.bytes(w, "\x10\x20\x30", 4, channel);
    ASSERT_EQ(channel, 3u);
    w.audioSymbol(channel, 256);
    w.audioTables(2, true);
    channel = 0;
    a.bytes(w, "\x11\x22\x33\x44\x55", 2, channel);
    decodeExpecting(w, a.expected);
}

// ---- window, flushes, refills -------------------------------------------------------

TEST(LzDecoder, OutputPastOneMegabyteWrapsTheWindowAndFlushesInChunks) {
    // 1.3 MB of a 300-byte period: matches cross the window's end and the
    // output is flushed in chunks just under 1 MB.
    std::string period;
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) period += char(random());
    StreamWriter w;
    w.lzTables();
    w.literals(period);
    std::string expected = period;
    const size_t size = 1300000;
    while (expected.size() < size) {
        uint32_t length = uint32_t(std::min<size_t>(255, size - expected.size()));
        if (length < 3) {
            w.literal(uint8_t(expected[expected.size() - 300]));
            expected += expected[expected.size() - 300];
            continue;
        }
        w.match(length, 300);
        for (uint32_t i = 0; i < length; ++i) expected += expected[expected.size() - 300];
    }
    Fetched f = decodeStream(w.bytes(), expected);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.data.size(), expected.size());
    EXPECT_TRUE(text(f) == expected);
    EXPECT_TRUE(f.result.crcMatches);
}

TEST(LzDecoder, RefillsAtEveryOffsetOfTheBufferEnd) {
    // Literals with 9-bit codes put symbol boundaries at every bit offset
    // around the refill points. The tables take 1948 bits, so with 7020..7080
    // literals the switch to new tables falls on bytes 8146..8214: the next
    // tables are read across the end of the input buffer, through the refills
    // before the table and before each code length.
    for (uint32_t before = 7020; before < 7080; before += 2) {
        SCOPED_TRACE(before);
        StreamWriter w;
        w.lzTables();
        std::string expected;
        for (uint32_t i = 0; i < before; ++i) {
            expected += char('a' + i % 23);
            w.literal(uint8_t(expected.back()));
        }
        w.newTablesSymbol();
        w.lzTables();
        for (uint32_t i = 0; i < 9000; ++i) {
            expected += char('A' + i % 19);
            w.literal(uint8_t(expected.back()));
        }
        w.match(200, 19);
        for (int i = 0; i < 200; ++i) expected += expected[expected.size() - 19];
        Fetched f = decodeStream(w.bytes(), expected);
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_TRUE(text(f) == expected);
    }
}

// ---- overflow and short input --------------------------------------------------------

TEST(LzDecoder, OutputOverflowDropsTheLastChunk) {
    // The header says 10 bytes; the stream makes 8 + 5. The flush that would
    // pass 10 is dropped, and the fetch still succeeds with what came before.
    StreamWriter w;
    w.lzTables();
    w.literals("abcdefgh");
    w.match(5, 1);
    Fetched f = decodeStream(w.bytes(), 10);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.data.size(), 0u);
    EXPECT_TRUE(f.result.outputOverflow);
    EXPECT_FALSE(f.result.crcMatches);

    // Past one mid-stream flush: the first chunk (just under 1 MB) stays.
    StreamWriter big;
    big.lzTables();
    big.literal('z');
    size_t produced = 1;
    while (produced < 1100000) {
        big.match(255, 1);
        produced += 255;
    }
    Fetched g = decodeStream(big.bytes(), uint32_t(produced - 100));
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_TRUE(g.result.outputOverflow);
    EXPECT_GT(g.data.size(), 1000000u);
    EXPECT_LT(g.data.size(), 1048576u);
    EXPECT_EQ(g.data.size() % 255, 1u) << "whole matches up to the last mid-stream flush";
}

TEST(LzDecoder, PackedDataEndingEarlyStopsDecoding) {
    StreamWriter w;
    w.lzTables();
    w.literals("0123456789");
    Bytes packed = w.bytes();
    // A header claiming 2 GB over a few bytes of stream: decoding stops where
    // the data ends instead of decoding stale buffer bytes for 2 GB.
    Fetched f = decodeStream(packed, 0x7FFFFFF0u);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.result.packedDataEnded);
    EXPECT_FALSE(f.result.crcMatches);
    EXPECT_LE(f.data.size(), 12u);
    EXPECT_EQ(text(f).substr(0, 10), "0123456789");

    // Cut inside the tables: nothing sensible decodes, and nothing breaks.
    Bytes cut(packed.begin(), packed.begin() + 20);
    Fetched g = decodeStream(cut, 1000);
    EXPECT_TRUE(g.ok);
    EXPECT_TRUE(g.result.packedDataEnded);
}

TEST(LzDecoder, EmptyEntryReadsItsTablesAndWritesNothing) {
    StreamWriter w;
    w.lzTables();
    Fetched f = decodeStream(w.bytes(), 0);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.data.size(), 0u);
    EXPECT_TRUE(f.result.crcMatches);
}

}  // namespace
