// Deterministic test contents for the archive writer: text, binary, 16-bit
// stereo PCM and data with long-range repeats.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// English-like words with a skewed frequency, punctuation and line breaks.
inline Bytes makeText(size_t size, uint32_t seed) {
    // Sixty words, common words first. The geometric pick (p = 0.08) makes low indices the most
    // likely, and % 60 folds the rare draws of 60 or more back into the table.
    static const char* const words[] = {
        "the",     "of",     "and",    "to",      "in",     "a",      "is",      "that",   "for",     "it",
        "as",      "was",    "with",   "be",      "by",     "on",     "not",     "he",     "this",    "are",
        "or",      "his",    "from",   "at",      "which",  "but",    "have",    "an",     "had",     "they",
        "window",  "layer",  "effect", "texture", "camera", "scene",  "archive", "entry",  "stream",  "table",
        "flare",   "music",  "timing", "frame",   "mesh",   "light",  "shadow",  "colour", "picture", "loading",
        "decoder", "symbol", "length", "distance", "match", "buffer", "channel", "sample", "predict", "weight"};
    std::mt19937 rng(seed);
    std::geometric_distribution<int> pick(0.08);
    Bytes out;
    out.reserve(size + 16);
    int wordsInLine = 0;
    while (out.size() < size) {
        const char* w = words[pick(rng) % 60];
        out.insert(out.end(), w, w + std::strlen(w));
        // r runs from 0 to 19: 0 adds a comma, 1 a full stop, and once twelve words are on the
        // line, r below 6 ends it, so every line holds at least twelve words.
        uint32_t r = rng() % 20;
        if (r == 0) out.push_back(',');
        if (r == 1) out.push_back('.');
        if (++wordsInLine >= 12 && r < 6) {
            out.push_back('\n');
            wordsInLine = 0;
        } else {
            out.push_back(' ');
        }
    }
    // The loop overshoots by up to one word and its separator; resize cuts that tail off.
    out.resize(size);
    return out;
}

// Something like machine code and data tables: instruction templates with
// varying operands, little-endian counters, zero padding and strings.
inline Bytes makeBinary(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 64);
    uint32_t counter = 0x401000;
    // Zero bytes in these templates mark operand slots, which are filled below; nonzero bytes are
    // copied unchanged.
    static const uint8_t templates[8][6] = {{0x48, 0x8B, 0x45, 0, 0, 0}, {0xE8, 0, 0, 0, 0, 0x90},
                                            {0x89, 0x44, 0x24, 0, 0x90, 0x90}, {0x0F, 0x1F, 0x44, 0, 0, 0},
                                            {0x48, 0x83, 0xC4, 0, 0xC3, 0xCC}, {0x41, 0x57, 0x41, 0x56, 0x55, 0x53},
                                            {0x8B, 0x0D, 0, 0, 0, 0},          {0x66, 0x90, 0x31, 0xC0, 0xC3, 0}};
    while (out.size() < size) {
        // Of 16 kinds, 10 give 20 instructions (120 bytes), 3 give 32 rising counters (128 bytes),
        // 2 give 16 to 215 zero bytes and 1 gives the string block.
        uint32_t kind = rng() % 16;
        if (kind < 10) {
            for (int k = 0; k < 20; ++k) {
                const uint8_t* t = templates[rng() % 8];
                // An operand slot gets a random byte one time in seven, and otherwise 8 times its
                // position plus one, for example 24 at index 2.
                for (int i = 0; i < 6; ++i) out.push_back(t[i] ? t[i] : uint8_t(rng() % 7 == 0 ? rng() : 8 * (i + 1)));
            }
        } else if (kind < 13) {
            for (int k = 0; k < 32; ++k) {
                // Each counter rises by 4 to 67 and is written low byte first.
                counter += 4 + rng() % 64;
                for (int i = 0; i < 4; ++i) out.push_back(uint8_t(counter >> (8 * i)));
            }
        } else if (kind < 15) {
            out.insert(out.end(), 16 + rng() % 200, 0);
        } else {
            const char* s = "GLIBC_2.2.5\0_ZNSt6vector\0archive::fetch\0__cxa_finalize\0";
            out.insert(out.end(), s, s + 56);
        }
    }
    out.resize(size);
    return out;
}

// A RIFF WAVE file of 16-bit stereo PCM: two voices of tones with noise.
inline Bytes makePcmWave(size_t frames, uint32_t seed) {
    // 44 header bytes, then 4 per frame: 1000 frames give 4044 bytes, with 4036 in the RIFF size
    // and 4000 in the data size.
    Bytes d(44 + frames * 4);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&d[at], &v, 2); };
    std::memcpy(&d[0], "RIFF", 4);
    put32(4, uint32_t(36 + frames * 4));
    std::memcpy(&d[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&d[36], "data", 4);
    put32(40, uint32_t(frames * 4));
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 150);
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / 44100.0;
        // The envelope swings between 0 and 1 every two seconds, so the left peak of about 11000
        // plus noise stays inside int16.
        double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
        double left = envelope * (8000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 331 * t)) + noise(rng);
        double right = envelope * (7000 * std::sin(2 * M_PI * 221 * t) + 2500 * std::sin(2 * M_PI * 442 * t)) + noise(rng);
        int16_t l = int16_t(left), r = int16_t(right);
        std::memcpy(&d[44 + i * 4], &l, 2);
        std::memcpy(&d[46 + i * 4], &r, 2);
    }
    return d;
}

// Random blocks, later ones copying earlier ones from up to the full window
// back, with small changes: matches at the longest distances and lengths.
inline Bytes makeLongRange(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        size_t n = 2000 + rng() % 30000;
        // Copying starts only after 300000 bytes. From then on, two draws in three copy from a
        // distance of 0x40000 to 0xFFFFE bytes back.
        if (out.size() > 300000 && rng() % 3 != 0) {
            size_t back = std::min(out.size(), size_t(0x40000 + rng() % (0x100000 - 0x40000 - 1)));
            size_t from = out.size() - back;
            // Every source index stays below the current length, because the distance is at least
            // 0x40000 and a block is at most 31999 bytes; one byte in 997 is replaced by a random
            // one.
            for (size_t i = 0; i < n && out.size() < size; ++i)
                out.push_back(rng() % 997 == 0 ? uint8_t(rng()) : out[from + i]);
        } else {
            for (size_t i = 0; i < n && out.size() < size; ++i) out.push_back(uint8_t(rng()));
        }
    }
    return out;
}

}  // namespace testsupport
