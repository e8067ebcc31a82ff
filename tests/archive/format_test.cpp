// The writer's block layout, byte for byte, against headers the RAR archiver
// itself wrote; the Huffman code lengths it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "archive/writer_archive.h"
#include "archive/writer_huffman.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs body on an in-memory archive writer and returns the archive's bytes.
template <typename Body>
Bytes writeArchive(const archive::ArchiveOptions& options, Body body) {
    char* buffer = nullptr;
    size_t size = 0;
    // The buffer pointer and size that open_memstream fills in are only final once the stream is
    // closed, so the copy into bytes waits until after fclose.
    std::FILE* out = open_memstream(&buffer, &size);
    archive::ArchiveWriter writer;
    std::string error;
    // EXPECT rather than ASSERT, so body still runs and the stream is still closed and freed when
    // begin fails.
    EXPECT_TRUE(writer.begin(out, options, error)) << error;
    body(writer);
    EXPECT_TRUE(writer.finish(error)) << error;
    std::fclose(out);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A 7-byte marker and a 13-byte main header make 20 bytes. The main header holds the CRC 0x90CF,
// type 0x73, flags 0, size 0x000D and six zero bytes. This is why the first file block starts at
// offset 20.
const Bytes kMarkerAndMainHeader = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00,  // "Rar!" 1A 07 00
                                    0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00, 0, 0, 0, 0, 0, 0};
// End block: header CRC 0x3DC4, type 0x7B, flags 0x4000, size 7.
const Bytes kEndBlock = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

TEST(ArchiveWriterFormat, EmptyArchiveIsMarkerMainHeaderAndEndBlock) {
    Bytes plain = writeArchive({}, [](archive::ArchiveWriter&) {});
    Bytes expected = kMarkerAndMainHeader;
    expected.insert(expected.end(), kEndBlock.begin(), kEndBlock.end());
    EXPECT_EQ(plain, expected);

    // The solid flag and its header CRC as the RAR archiver writes them.
    archive::ArchiveOptions solid;
    solid.solid = true;
    Bytes solidBytes = writeArchive(solid, [](archive::ArchiveWriter&) {});
    ASSERT_GE(solidBytes.size(), 20u);
    // Only bytes 7 to 11 of the main header are compared. They are the header CRC 0xD03B, type
    // 0x73 and flags 0x0008, so the solid flag changes just the flags word and the CRC that covers
    // it.
    EXPECT_EQ(Bytes(solidBytes.begin() + 7, solidBytes.begin() + 12), (Bytes{0x3B, 0xD0, 0x73, 0x08, 0x00}));
}

// A stored, encrypted entry written by the RAR archiver: our archive of the
// same bytes, name, time and password must equal it except for the flags word
// (we also set the 1 MB window bits, 0x0080) and so the header CRC.
TEST(ArchiveWriterFormat, EncryptedStoredEntryMatchesTheRarArchiver) {
    std::string path = std::string(GW_SOURCE_DIR) + "/tests/data/rar/rar20-password-stored.rar";
    Bytes real = testsupport::readFileBytes(path);
    ASSERT_FALSE(real.empty()) << "cannot read " << path
                               << ": tests/data/rar is part of the project; restore it from git";

    const std::string text =
        "RAR 1.5 and 2.0 legacy cipher fixture payload.\r\nSecond line for the encrypted stream.\r\n";
    archive::ArchiveOptions options;
    options.password = "password";
    archive::AddedEntry added;
    Bytes ours = writeArchive(options, [&](archive::ArchiveWriter& w) {
        archive::EntryOptions entry;
        entry.method = archive::PackMethod::Store;
        // Fixed so the time field equals the one in the real header.
        entry.dosTime = 0x5CFB55EC;
        std::string error;
        EXPECT_TRUE(w.addEntry("SECRET.TXT", reinterpret_cast<const uint8_t*>(text.data()), text.size(), entry,
                               &added, error))
            << error;
    });
    EXPECT_EQ(added.crc, 0x967E05A2u);  // the data CRC in the real header
    // The two lines come to 48 + 39 = 87 bytes, which rounds up to six 16-byte cipher blocks, 96.
    EXPECT_EQ(added.packedSize, 96u);   // padded to whole cipher blocks

    // The real file lacks an end block, so ours is longer by exactly kEndBlock.
    ASSERT_EQ(ours.size(), real.size() + kEndBlock.size());
    // Offsets 23 and 24 are the flags word of the first file header, which starts at 20 after the
    // marker and main header.
    EXPECT_EQ(ours[23], 0x84);  // flags 0x8084 where the archiver wrote 0x8004
    EXPECT_EQ(ours[24], 0x80);
    Bytes patched = ours;
    patched[23] = real[23];
    // Bytes 20 and 21 hold the header CRC, which covers the flags, so they must be patched
    // together with the flags byte.
    patched[20] = real[20];  // the header CRC follows the flags
    patched[21] = real[21];
    EXPECT_EQ(Bytes(patched.begin(), patched.begin() + real.size()), real);
    EXPECT_EQ(Bytes(ours.end() - kEndBlock.size(), ours.end()), kEndBlock);
}

TEST(ArchiveWriterFormat, FileHeaderFields) {
    const uint8_t data[3] = {'a', 'b', 'c'};
    archive::ArchiveOptions options;
    options.solid = true;
    Bytes bytes = writeArchive(options, [&](archive::ArchiveWriter& w) {
        archive::EntryOptions entry;
        entry.method = archive::PackMethod::Lz;
        entry.dosTime = 0x12345678;
        std::string error;
        EXPECT_TRUE(w.addEntry("data\\x.txt", data, 3, entry, nullptr, error)) << error;
        EXPECT_TRUE(w.addEntry("data\\y.txt", data, 3, entry, nullptr, error)) << error;
    });
    // First file block at offset 20.
    const uint8_t* h = bytes.data() + 20;
    // Little-endian readers for the 16- and 32-bit header fields.
    auto u16 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
    auto u32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
    EXPECT_EQ(h[2], 0x74);
    EXPECT_EQ(u16(h + 3), 0x8080u);  // the first entry starts the stream
    // The header size is the 32 fixed bytes plus the 10 bytes of the name.
    EXPECT_EQ(u16(h + 5), 32u + 10);
    // The unpacked size is 3; the packed size sits at h+7 and is used below to find the next
    // block.
    EXPECT_EQ(u32(h + 11), 3u);
    EXPECT_EQ(h[15], 0);  // MS-DOS host: backslash names
    EXPECT_EQ(u32(h + 20), 0x12345678u);
    // Version needed to extract, 20; byte 25 is the method byte.
    EXPECT_EQ(h[24], 20);
    EXPECT_EQ(h[25], 0x33);
    EXPECT_EQ(u16(h + 26), 10u);
    // Attributes 0x20 as written for every entry here.
    EXPECT_EQ(u32(h + 28), 0x20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 32), 10), "data\\x.txt");
    // The next block starts past this header and its packed data: h + header size + packed size.
    const uint8_t* next = h + u16(h + 5) + u32(h + 7);
    EXPECT_EQ(next[2], 0x74);
    // Same flags as the first entry plus 0x0010, which marks the entry as continuing the solid
    // stream.
    EXPECT_EQ(u16(next + 3), 0x8090u);  // continues the solid stream
}

TEST(ArchiveWriterFormat, RefusesWhatTheReaderCannotFetch) {
    const uint8_t byte = 1;
    std::string error;
    Bytes bytes = writeArchive({}, [&](archive::ArchiveWriter& w) {
        archive::EntryOptions entry;
        // The empty name, the 260-character name and the name with an embedded NUL are all
        // refused, while 259 characters are accepted. So 259 is the longest name allowed.
        EXPECT_FALSE(w.addEntry("", &byte, 1, entry, nullptr, error));
        EXPECT_FALSE(w.addEntry(std::string(260, 'n'), &byte, 1, entry, nullptr, error));
        EXPECT_FALSE(w.addEntry(std::string("a\0b", 3), &byte, 1, entry, nullptr, error));
        EXPECT_TRUE(w.addEntry(std::string(259, 'n'), &byte, 1, entry, nullptr, error)) << error;
    });
    archive::ArchiveOptions tooLong;
    tooLong.password = std::string(255, 'p');
    archive::ArchiveWriter writer;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    // The password is checked in begin, so the archive fails before any entry is added.
    EXPECT_FALSE(writer.begin(out, tooLong, error));
    std::fclose(out);
    std::free(buffer);
}

TEST(ArchiveWriterFormat, RecognisesPcmWave) {
    // Builds 36 bytes: the RIFF/WAVE header, a "fmt " chunk of size 16, then its body with the
    // format tag at fmt[0..1], 2 channels and bits per sample at fmt[14].
    auto wave = [](uint16_t format, uint16_t bits) {
        Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
        Bytes fmt(16, 0);
        fmt[0] = uint8_t(format);
        fmt[1] = uint8_t(format >> 8);
        fmt[2] = 2;
        fmt[14] = uint8_t(bits);
        b.insert(b.end(), fmt.begin(), fmt.end());
        return b;
    };
    // Tag 1 is plain PCM and 0xFFFE is the extensible form; tag 2 (4-bit ADPCM) is refused.
    Bytes pcm = wave(1, 16), extensible = wave(0xFFFE, 16), adpcm = wave(2, 4);
    EXPECT_TRUE(archive::isPcmWave(pcm.data(), pcm.size()));
    EXPECT_TRUE(archive::isPcmWave(extensible.data(), extensible.size()));
    EXPECT_FALSE(archive::isPcmWave(adpcm.data(), adpcm.size()));
    // 30 bytes end inside the 16-byte fmt body, which runs to byte 36.
    EXPECT_FALSE(archive::isPcmWave(pcm.data(), 30));  // fmt chunk cut short
    const char* text = "RIFF....AVI LIST";
    EXPECT_FALSE(archive::isPcmWave(reinterpret_cast<const uint8_t*>(text), 16));
}

// Optimal unlimited Huffman code cost, for comparison.
uint64_t huffmanCost(const std::vector<uint32_t>& f) {
    // The min-heap merges the two smallest weights each step. The sum of all merged weights equals
    // the total coded bits of an optimal code, e.g. {1,1,2} gives 2 + 4 = 6.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
    for (uint32_t v : f)
        if (v) q.push(v);
    // A lone symbol counts one bit per occurrence; no symbols cost nothing.
    if (q.size() < 2) return q.empty() ? 0 : q.top();
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

TEST(ArchiveWriterHuffman, LimitedLengthsAreCompleteAndOptimal) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // Between 2 and 298 symbols, cycling through four frequency shapes.
        uint32_t count = 2 + rng() % 297;
        std::vector<uint32_t> f(count);
        int shape = round % 4;
        for (uint32_t i = 0; i < count; ++i) {
            if (shape == 0) f[i] = rng() % 1000;
            else if (shape == 1) f[i] = (rng() % 3 == 0) ? 0 : 1u << (rng() % 24);  // steep: forces the limit
            else if (shape == 2) f[i] = (i < uint32_t(2 + round % 3)) ? 1 + rng() % 5 : 0;    // very few symbols
            else f[i] = rng() % 2;
        }
        std::vector<uint8_t> lengths(count);
        archive::buildLimitedCodeLengths(f.data(), count, 15, lengths.data());
        double kraft = 0;
        uint32_t coded = 0;
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_LE(lengths[i], 15);
            if (f[i] != 0) {
                ASSERT_NE(lengths[i], 0) << "symbol " << i << " round " << round;
            }
            if (lengths[i]) {
                // The Kraft sum adds 2^-length per code; a sum of exactly 1.0 means the code has
                // no unused space.
                kraft += std::ldexp(1.0, -lengths[i]);
                ++coded;
            }
        }
        // Must hold even when shape 3 leaves fewer than two nonzero frequencies, so the builder
        // still gives at least two codes.
        ASSERT_GE(coded, 2u);
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "round " << round;
        uint32_t maxLength = *std::max_element(lengths.begin(), lengths.end());
        uint64_t cost = archive::codedBits(f.data(), lengths.data(), count);
        // Only when no length reached 15 must the cost match the unlimited optimum; a binding
        // limit may cost more.
        if (maxLength < 15) {
            // The limit did not bind, so the code is an optimal Huffman code.
            uint32_t used = uint32_t(std::count_if(f.begin(), f.end(), [](uint32_t v) { return v != 0; }));
            // huffmanCost charges one bit per occurrence for a single symbol, which a two-code
            // builder need not match, so that case is skipped.
            if (used >= 2) {
                EXPECT_EQ(cost, huffmanCost(f)) << "round " << round;
            }
        }
    }
}

}  // namespace
