// The RAR 2.0 block cipher. A block is four little-endian words; each of the 32
// rounds mixes two words through the substitution S and one key word (K0..K3 in
// turn); the key words then absorb the block's ciphertext through crcTable.
#include "archive/cipher.h"

#include <string.h>

#include <cstring>

#include "archive/crc32.h"

namespace archive {

namespace {

constexpr uint32_t initialKeys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

constexpr uint8_t initialSubstitution[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,
    232, 1,   177, 233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137,
    255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,  217, 230, 86,  6,
    71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235,
    107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,
    158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174, 251,
    97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,
    164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,
    207, 120, 189, 210, 8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,
    122, 38,  155, 170, 69,  172, 252, 238, 39,  134, 59,  128, 236, 27,  240, 80,
    131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,
    118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108,
    161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225,
    0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,
    116, 184, 160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84,
};

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t loadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeWord(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

// sub(x): every byte of x replaced through S.
inline uint32_t substitute(const CipherState& state, uint32_t x) {
    const uint8_t* s = state.substitution;
    return uint32_t(s[x & 0xFF]) | uint32_t(s[(x >> 8) & 0xFF]) << 8 | uint32_t(s[(x >> 16) & 0xFF]) << 16 |
           uint32_t(s[x >> 24]) << 24;
}

// One round; both directions run the same round, only the key order differs.
inline void cipherRound(const CipherState& state, uint32_t k, uint32_t& x0, uint32_t& x1, uint32_t& x2,
                        uint32_t& x3) {
    uint32_t t = (x2 + rol(x3, 11)) ^ k;
    uint32_t y0 = x0 ^ substitute(state, t);
    t = (x3 ^ rol(x2, 17)) + k;
    uint32_t y1 = x1 ^ substitute(state, t);
    x0 = x2;
    x1 = x3;
    x2 = y0;
    x3 = y1;
}

}  // namespace

void updateCipherKeys(CipherState& state, const uint8_t* bytes) {
    for (int j = 0; j < 16; j += 4) {
        state.keys[0] ^= crcTable[bytes[j]];
        state.keys[1] ^= crcTable[bytes[j + 1]];
        state.keys[2] ^= crcTable[bytes[j + 2]];
        state.keys[3] ^= crcTable[bytes[j + 3]];
    }
}

void encryptCipherBlock(CipherState& state, uint8_t* block) {
    const uint32_t* k = state.keys;
    uint32_t x0 = loadWord(block) ^ k[0], x1 = loadWord(block + 4) ^ k[1];
    uint32_t x2 = loadWord(block + 8) ^ k[2], x3 = loadWord(block + 12) ^ k[3];
    for (int r = 0; r < 32; ++r) cipherRound(state, k[r & 3], x0, x1, x2, x3);
    storeWord(block, x2 ^ k[0]);
    storeWord(block + 4, x3 ^ k[1]);
    storeWord(block + 8, x0 ^ k[2]);
    storeWord(block + 12, x1 ^ k[3]);
    updateCipherKeys(state, block);
}

void decryptCipherBlock(CipherState& state, uint8_t* block) {
    uint8_t ciphertext[kCipherBlockBytes];
    std::memcpy(ciphertext, block, kCipherBlockBytes);
    const uint32_t* k = state.keys;
    uint32_t x0 = loadWord(block) ^ k[0], x1 = loadWord(block + 4) ^ k[1];
    uint32_t x2 = loadWord(block + 8) ^ k[2], x3 = loadWord(block + 12) ^ k[3];
    for (int r = 31; r >= 0; --r) cipherRound(state, k[r & 3], x0, x1, x2, x3);
    storeWord(block, x2 ^ k[0]);
    storeWord(block + 4, x3 ^ k[1]);
    storeWord(block + 8, x0 ^ k[2]);
    storeWord(block + 12, x1 ^ k[3]);
    updateCipherKeys(state, ciphertext);
}

void encryptCipherBlocks(CipherState& state, uint8_t* data, size_t sizeBytes) {
    for (size_t offset = 0; offset + kCipherBlockBytes <= sizeBytes; offset += kCipherBlockBytes)
        encryptCipherBlock(state, data + offset);
}

namespace {

// S widened to words, one table per byte position, so a substitution is four
// loads and three ORs with no shifts.
struct WideSubstitution {
    uint32_t byte[4][256];
};

void widenSubstitution(const CipherState& state, WideSubstitution& wide) {
    for (int i = 0; i < 256; ++i) {
        uint32_t v = state.substitution[i];
        wide.byte[0][i] = v;
        wide.byte[1][i] = v << 8;
        wide.byte[2][i] = v << 16;
        wide.byte[3][i] = v << 24;
    }
}

inline uint32_t substituteWide(const WideSubstitution& w, uint32_t x) {
    return w.byte[0][x & 0xFF] | w.byte[1][(x >> 8) & 0xFF] | w.byte[2][(x >> 16) & 0xFF] | w.byte[3][x >> 24];
}

// Blocks deciphered side by side. A block's keys depend only on the ciphertext
// before it, which decryption already holds, so the keys of a whole group are
// stepped first and the groups' rounds then run interleaved: one block's round
// is a chain of dependent table loads, and several chains hide each other's
// latency.
constexpr int kLanes = 4;

inline void laneRound(const WideSubstitution& w, uint32_t k, uint32_t& x0, uint32_t& x1, uint32_t& x2, uint32_t& x3) {
    uint32_t y0 = x0 ^ substituteWide(w, (x2 + rol(x3, 11)) ^ k);
    uint32_t y1 = x1 ^ substituteWide(w, (x3 ^ rol(x2, 17)) + k);
    x0 = x2;
    x1 = x3;
    x2 = y0;
    x3 = y1;
}

void decryptLanes(const WideSubstitution& w, const uint32_t (*keys)[4], uint8_t* data) {
    uint32_t x[kLanes][4];
    for (int l = 0; l < kLanes; ++l)
        for (int j = 0; j < 4; ++j) x[l][j] = loadWord(data + l * kCipherBlockBytes + 4 * j) ^ keys[l][j];
#pragma GCC unroll 2
    for (int r = 31; r >= 0; --r)
#pragma GCC unroll 4
        for (int l = 0; l < kLanes; ++l) laneRound(w, keys[l][r & 3], x[l][0], x[l][1], x[l][2], x[l][3]);
    for (int l = 0; l < kLanes; ++l) {
        uint8_t* block = data + l * kCipherBlockBytes;
        storeWord(block, x[l][2] ^ keys[l][0]);
        storeWord(block + 4, x[l][3] ^ keys[l][1]);
        storeWord(block + 8, x[l][0] ^ keys[l][2]);
        storeWord(block + 12, x[l][1] ^ keys[l][3]);
    }
}

}  // namespace

void decryptCipherBlocks(CipherState& state, uint8_t* data, size_t sizeBytes) {
    size_t blocks = sizeBytes / kCipherBlockBytes;
    size_t offset = 0;
    if (blocks >= 2 * kLanes) {
        WideSubstitution wide;
        widenSubstitution(state, wide);
        uint32_t keys[kLanes][4];
        for (; offset + kLanes * kCipherBlockBytes <= sizeBytes; offset += kLanes * kCipherBlockBytes) {
            for (int l = 0; l < kLanes; ++l) {
                std::memcpy(keys[l], state.keys, sizeof keys[l]);
                updateCipherKeys(state, data + offset + l * kCipherBlockBytes);
            }
            decryptLanes(wide, keys, data + offset);
        }
        // Derived from the password like S itself: leave no copy behind.
        explicit_bzero(&wide, sizeof wide);
        explicit_bzero(keys, sizeof keys);
    }
    for (; offset + kCipherBlockBytes <= sizeBytes; offset += kCipherBlockBytes) decryptCipherBlock(state, data + offset);
}

void initCipherKeys(CipherState& state, const char* password) {
    // P: the password followed by zero bytes; an odd length pairs its last
    // character with the zero after it.
    uint8_t p[256] = {};
    size_t length = 0;
    if (password) {
        while (length < kMaxPasswordLength && password[length]) ++length;
        std::memcpy(p, password, length);
    }
    std::memcpy(state.keys, initialKeys, sizeof initialKeys);
    std::memcpy(state.substitution, initialSubstitution, sizeof initialSubstitution);

    // Shuffle S: for every pair of password bytes, walk N1 towards N2 swapping
    // entries; N1 steps through every byte value, so each walk ends.
    uint8_t* s = state.substitution;
    for (uint32_t j = 0; j < 256; ++j)
        for (size_t i = 0; i < length; i += 2) {
            uint32_t n2 = crcTable[(p[i + 1] + j) & 0xFF] & 0xFF;
            uint32_t n1 = crcTable[(p[i] - j) & 0xFF] & 0xFF;
            for (uint32_t m = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, ++m) {
                uint8_t& a = s[n1];
                uint8_t& b = s[(n1 + i + m) & 0xFF];
                uint8_t t = a;
                a = b;
                b = t;
            }
        }

    // The password reaches the key words through the key update of encrypting it.
    for (size_t i = 0; i < length; i += kCipherBlockBytes) encryptCipherBlock(state, p + i);

    volatile uint8_t* wipe = p;
    for (size_t i = 0; i < sizeof p; ++i) wipe[i] = 0;
}

void wipeCipherState(CipherState& state) {
    volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(&state);
    for (size_t i = 0; i < sizeof state; ++i) bytes[i] = 0;
}

}  // namespace archive
