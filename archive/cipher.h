// The RAR 2.0 block cipher: 128-bit blocks, 32 rounds with a key-dependent byte
// substitution, and four key words that change after every block (each block's
// ciphertext is mixed into them). Blocks therefore decrypt only in stream order,
// each exactly once. Encryption and decryption share the state record, so a
// writer and the reader set up and step the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

inline constexpr size_t kCipherBlockBytes = 16;
// Longest password the key set-up takes (its work buffer is 256 bytes).
inline constexpr size_t kMaxPasswordLength = 254;

struct CipherState {
    uint32_t keys[4];           // K0..K3
    uint8_t substitution[256];  // S: always a permutation of 0..255
};

// Sets the key words and S from a zero-terminated password of at most
// kMaxPasswordLength bytes (callers refuse longer ones; anything past is ignored).
void initCipherKeys(CipherState& state, const char* password);

// One 16-byte block in place. Encryption then mixes the ciphertext it wrote into
// the keys; decryption mixes in the ciphertext it read.
void encryptCipherBlock(CipherState& state, uint8_t* block);
void decryptCipherBlock(CipherState& state, uint8_t* block);

// Mixes 16 bytes into the key words (K0 ^= crcTable[b0], K1 ^= crcTable[b1], ...).
void updateCipherKeys(CipherState& state, const uint8_t* bytes);

// Whole blocks in stream order; sizeBytes must be a multiple of 16.
void encryptCipherBlocks(CipherState& state, uint8_t* data, size_t sizeBytes);
void decryptCipherBlocks(CipherState& state, uint8_t* data, size_t sizeBytes);

// Overwrites the key material so no trace of the password stays in memory.
void wipeCipherState(CipherState& state);

}  // namespace archive
