// CRC-32: 256 bytes per step with 512-bit carry-less multiplication, or 64
// bytes per step with the 128-bit one, where the processor has them; else
// eight bytes per step with slice tables derived from crcTable.
#include "archive/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GW_CRC_FOLDING 1
#endif

namespace archive {

namespace {

// slices[k][b]: the CRC contribution of byte b followed by k zero bytes.
constexpr std::array<CrcTable, 8> buildSliceTables() {
    std::array<CrcTable, 8> slices{};
    slices[0] = crcTable;
    for (int k = 1; k < 8; ++k)
        for (int b = 0; b < 256; ++b) {
            uint32_t prev = slices[k - 1][b];
            slices[k][b] = (prev >> 8) ^ crcTable[prev & 0xFF];
        }
    return slices;
}

constexpr std::array<CrcTable, 8> sliceTables = buildSliceTables();

#ifdef GW_CRC_FOLDING
// Folding with carry-less multiplication (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"): four 128-bit lanes
// are each multiplied by a power of x modulo the polynomial (for a distance
// of 512 bits) and combined with the next 64 bytes; at the end the lanes are
// folded into one (distance 128 bits), reduced to 64 bits, and to the 32-bit
// remainder by Barrett reduction. The constants are those powers of x and the
// polynomial's Barrett constant, bit-reflected as the CRC is. Takes c (the
// running, inverted CRC) and a multiple of 16 bytes, at least 64; returns the
// new running CRC. The tests compare it with the table method.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds the four lanes into one (distance 128 bits), then the remaining whole
// 16-byte blocks at p, and reduces to the new running CRC.
__attribute__((target("pclmul,sse4.1"))) uint32_t reduceLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                             const uint8_t* p, size_t n) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (n >= 16) {
        x1 = fold(x1, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t foldCrc(uint32_t c, const uint8_t* p, size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(c)));
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = fold(x1, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = fold(x2, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = fold(x3, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = fold(x4, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    return reduceLanes(x1, x2, x3, x4, p, n);
}

// The same with four 512-bit lanes (each four 128-bit lanes side by side),
// folded over a distance of 2048 bits, then into one (distance 512 bits),
// whose 128-bit lanes are the four lanes of the method above. Takes a
// multiple of 16 bytes, at least 256.
#define GW_WIDE_TARGET "pclmul,sse4.1,avx512f,avx512vl,vpclmulqdq"
__attribute__((target(GW_WIDE_TARGET))) inline __m512i foldWide(__m512i x, __m512i k, __m512i next) {
    __m512i low = _mm512_clmulepi64_epi128(x, k, 0x00);
    __m512i high = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_xor_si512(_mm512_xor_si512(low, high), next);
}

__attribute__((target(GW_WIDE_TARGET))) uint32_t foldCrcWide(uint32_t c, const uint8_t* p, size_t n) {
    const __m512i k2048 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                           0x011542778a, 0x01322d1430, 0x011542778a);
    const __m512i k512 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                          0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
    __m512i a = _mm512_loadu_si512(p);
    __m512i b = _mm512_loadu_si512(p + 64);
    __m512i d = _mm512_loadu_si512(p + 128);
    __m512i e = _mm512_loadu_si512(p + 192);
    a = _mm512_xor_si512(a, _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(c))));
    p += 256;
    n -= 256;
    while (n >= 256) {
        a = foldWide(a, k2048, _mm512_loadu_si512(p));
        b = foldWide(b, k2048, _mm512_loadu_si512(p + 64));
        d = foldWide(d, k2048, _mm512_loadu_si512(p + 128));
        e = foldWide(e, k2048, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    a = foldWide(a, k512, b);
    a = foldWide(a, k512, d);
    a = foldWide(a, k512, e);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, a);
    return reduceLanes(lanes[0], lanes[1], lanes[2], lanes[3], p, n);
}

bool haveWideCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("pclmul") &&
                             __builtin_cpu_supports("sse4.1");
    return have;
}

bool haveCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}
#endif

}  // namespace

bool crcMethodAvailable(CrcMethod method) {
    switch (method) {
        case CrcMethod::Slices:
            return true;
#ifdef GW_CRC_FOLDING
        case CrcMethod::Fold128:
            return haveCarrylessMultiply();
        case CrcMethod::Fold512:
            return haveCarrylessMultiply() && haveWideCarrylessMultiply();
#endif
        default:
            return false;
    }
}

uint32_t crc32UpdateUsing(CrcMethod method, uint32_t crc, const void* data, size_t sizeBytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
#ifdef GW_CRC_FOLDING
    if (sizeBytes >= 256 && method != CrcMethod::Slices) {
        size_t n = sizeBytes & ~size_t(15);
        c = method == CrcMethod::Fold512 ? foldCrcWide(c, p, n) : foldCrc(c, p, n);
        p += n;
        sizeBytes -= n;
    }
#endif
    while (sizeBytes >= 8) {
        uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        c = sliceTables[7][lo & 0xFF] ^ sliceTables[6][(lo >> 8) & 0xFF] ^ sliceTables[5][(lo >> 16) & 0xFF] ^
            sliceTables[4][lo >> 24] ^ sliceTables[3][p[4]] ^ sliceTables[2][p[5]] ^ sliceTables[1][p[6]] ^
            sliceTables[0][p[7]];
        p += 8;
        sizeBytes -= 8;
    }
    while (sizeBytes--) c = crcTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t crc32Update(uint32_t crc, const void* data, size_t sizeBytes) {
    static const CrcMethod best = crcMethodAvailable(CrcMethod::Fold512)   ? CrcMethod::Fold512
                                  : crcMethodAvailable(CrcMethod::Fold128) ? CrcMethod::Fold128
                                                                           : CrcMethod::Slices;
    return crc32UpdateUsing(best, crc, data, sizeBytes);
}

}  // namespace archive
