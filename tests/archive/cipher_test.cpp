// CRC-32 and the RAR 2.0 cipher. The cipher's agreement with real archives
// (passwords "test" and "password") is shown in real_archives_test.cpp; these
// tests pin what real archives cannot reach: the key set-up of odd and long
// passwords, key stepping and the round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/cipher.h"
#include "archive/crc32.h"

namespace {

using archive::CipherState;
using archive::crcTable;

TEST(Crc32, TableAndCheckValue) {
    EXPECT_EQ(crcTable[1], 0x77073096u);
    EXPECT_EQ(crcTable[128], 0xEDB88320u);
    EXPECT_EQ(crcTable[255], 0x2D02EF8Du);
    EXPECT_EQ(archive::crc32Of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(archive::crc32Of("", 0), 0u);
}

TEST(Crc32, PiecewiseEqualsWholeAtEveryLengthAndSplit) {
    uint8_t data[64];
    for (int i = 0; i < 64; ++i) data[i] = uint8_t(i * 37 + 11);
    for (size_t size = 0; size <= 64; ++size) {
        // Byte-at-a-time reference straight from the table.
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; ++i) c = crcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
        uint32_t expected = ~c;
        EXPECT_EQ(archive::crc32Of(data, size), expected) << size;
        for (size_t split = 0; split <= size; split += 7)
            EXPECT_EQ(archive::crc32Update(archive::crc32Of(data, split), data + split, size - split), expected);
    }
}

bool isPermutation(const uint8_t* s) {
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) seen[s[i]] = true;
    return std::all_of(seen, seen + 256, [](bool b) { return b; });
}

// Key words as the set-up leaves them, given the shuffled S it produced: the
// initial words stepped by encrypting the password, 16 bytes at a time.
void expectKeysFromEncryptingPassword(const std::string& password) {
    CipherState set{};
    archive::initCipherKeys(set, password.c_str());
    CipherState manual{};
    std::memcpy(manual.substitution, set.substitution, 256);
    const uint32_t initial[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
    std::memcpy(manual.keys, initial, sizeof initial);
    uint8_t p[256] = {};
    std::memcpy(p, password.data(), password.size());
    for (size_t i = 0; i < password.size(); i += 16) archive::encryptCipherBlock(manual, p + i);
    EXPECT_EQ(std::memcmp(manual.keys, set.keys, sizeof set.keys), 0) << password.size() << " characters";
}

TEST(Cipher, KeySetUpEncryptsThePasswordOneBlockPer16Characters) {
    for (const std::string& password : std::vector<std::string>{"a", "abc", "password", "0123456789abcdef", "0123456789abcdefg",
                                 std::string(33, 'z'), std::string(254, 'q')})
        expectKeysFromEncryptingPassword(password);
}

TEST(Cipher, SetUpOfOddAndLongPasswords) {
    CipherState a{}, b{}, c{};
    // The last character of an odd password takes part (paired with a zero byte).
    archive::initCipherKeys(a, "ab");
    archive::initCipherKeys(b, "abc");
    EXPECT_NE(std::memcmp(a.substitution, b.substitution, 256), 0);
    EXPECT_NE(std::memcmp(a.keys, b.keys, sizeof a.keys), 0);
    // A 17th character changes the keys through a second block.
    archive::initCipherKeys(a, "0123456789abcdef");
    archive::initCipherKeys(c, "0123456789abcdefX");
    EXPECT_NE(std::memcmp(a.keys, c.keys, sizeof a.keys), 0);
    for (const char* pw : {"", "x", "abc", "rakoTwilnex", "0123456789abcdefX"}) {
        archive::initCipherKeys(a, pw);
        EXPECT_TRUE(isPermutation(a.substitution)) << pw;
    }
    // An empty password leaves the initial state.
    archive::initCipherKeys(a, "");
    EXPECT_EQ(a.keys[0], 0xD3A3B879u);
    EXPECT_EQ(a.substitution[0], 215);
    EXPECT_EQ(a.substitution[255], 84);
    // Past the longest password nothing more is read.
    std::string longest(archive::kMaxPasswordLength, 'k');
    archive::initCipherKeys(a, longest.c_str());
    archive::initCipherKeys(b, (longest + "extra").c_str());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// Pinned results of this implementation for passwords the real archives do not
// cover, so a later speed-up cannot change them unnoticed.
TEST(Cipher, PinnedKeyWords) {
    CipherState s{};
    archive::initCipherKeys(s, "password");
    uint32_t passwordK0 = s.keys[0];
    archive::initCipherKeys(s, "abc");
    uint32_t oddK0 = s.keys[0];
    archive::initCipherKeys(s, "0123456789abcdefg");
    uint32_t longK0 = s.keys[0];
    // Values recorded from this implementation after it decoded the real
    // encrypted archives correctly.
    EXPECT_EQ(passwordK0, 0xE916E9B7u);
    EXPECT_EQ(oddK0, 0xF4A1F9D3u);
    EXPECT_EQ(longK0, 0xC7A2E436u);
}

TEST(Cipher, RoundTripAndKeyStepping) {
    uint8_t plain[64];
    for (int i = 0; i < 64; ++i) plain[i] = uint8_t(i * 7 + 3);
    for (const char* pw : {"abc", "password", "0123456789abcdefXYZ"}) {
        SCOPED_TRACE(pw);
        CipherState enc{}, dec{};
        archive::initCipherKeys(enc, pw);
        archive::initCipherKeys(dec, pw);
        uint8_t data[64];
        std::memcpy(data, plain, 64);
        archive::encryptCipherBlocks(enc, data, 64);
        EXPECT_NE(std::memcmp(data, plain, 64), 0);
        archive::decryptCipherBlocks(dec, data, 64);
        EXPECT_EQ(std::memcmp(data, plain, 64), 0);
        EXPECT_EQ(std::memcmp(&enc, &dec, sizeof enc), 0) << "both sides end with the same keys";
    }
}

TEST(Cipher, DecryptionStepsKeysByTheCiphertext) {
    CipherState s{};
    archive::initCipherKeys(s, "password");
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) block[i] = uint8_t(i * i * 7 + 13);
    uint8_t ciphertext[16];
    std::memcpy(ciphertext, block, 16);

    uint32_t expected[4];
    std::memcpy(expected, s.keys, sizeof expected);
    for (int j = 0; j < 16; j += 4)
        for (int k = 0; k < 4; ++k) expected[k] ^= crcTable[ciphertext[j + k]];

    CipherState before = s;
    archive::decryptCipherBlock(s, block);
    EXPECT_EQ(std::memcmp(s.keys, expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(s.substitution, before.substitution, 256), 0);

    // The same ciphertext a second time starts from the stepped keys.
    uint8_t again[16];
    std::memcpy(again, ciphertext, 16);
    archive::decryptCipherBlock(s, again);
    EXPECT_NE(std::memcmp(again, block, 16), 0);
}

// Runs of blocks are deciphered several at a time; whatever the run lengths a
// stream is cut into, the result and the final keys equal one block at a time.
TEST(Cipher, RunsDecryptLikeSingleBlocks) {
    std::vector<uint8_t> stream(16 * 203);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = uint8_t(i * 131 + (i >> 7));
    CipherState single{};
    archive::initCipherKeys(single, "0123456789abcdefXYZ");
    std::vector<uint8_t> expected = stream;
    for (size_t offset = 0; offset < expected.size(); offset += 16) archive::decryptCipherBlock(single, &expected[offset]);
    for (size_t run : {1, 3, 4, 7, 8, 9, 16, 33, 203}) {
        SCOPED_TRACE(run);
        CipherState runs{};
        archive::initCipherKeys(runs, "0123456789abcdefXYZ");
        std::vector<uint8_t> data = stream;
        for (size_t offset = 0; offset < data.size(); offset += 16 * run)
            archive::decryptCipherBlocks(runs, &data[offset], std::min(16 * run, data.size() - offset));
        EXPECT_EQ(data, expected);
        EXPECT_EQ(std::memcmp(&runs, &single, sizeof runs), 0);
    }
}

TEST(Cipher, WipeLeavesNoKeyMaterial) {
    CipherState s{};
    archive::initCipherKeys(s, "secret");
    archive::wipeCipherState(s);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof s, [](uint8_t b) { return b == 0; }));
}

}  // namespace
