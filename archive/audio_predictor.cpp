// The audio predictor's adaptation: the eleven error sums of a channel's last
// 32 bytes, taken together from the recorded symbols and changes, and the
// weight they move. The per-byte step is inline in the header.
#include "archive/audio_predictor.h"

#include <cstring>

namespace archive {

namespace {

// Eight 16-bit lanes: a round's sums stay below 32 x (1024 + 255), so they
// fit an unsigned lane, and the compiler adds eight bytes at a time.
typedef int16_t Lanes __attribute__((vector_size(16)));
typedef int8_t ByteLanes __attribute__((vector_size(8)));
static_assert(kAudioAdaptBytes * (1024 + 255) < 65536, "a round's error sum fits 16 bits");
static_assert(kAudioAdaptBytes % 8 == 0);

inline Lanes loadLanes(const int16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The errors e of the recorded symbols: 8 x each, as 16-bit lanes.
inline Lanes loadErrors(const int8_t* p) {
    ByteLanes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes) << 3;
}

// The larger of x and -x, lane by lane (a signed maximum, one instruction
// where SSE2 has it); no lane is ever -32768.
inline Lanes absolute(Lanes x) {
    Lanes negated = -x;
    return x > negated ? x : negated;
}

inline void addPair(Lanes e, Lanes x, Lanes& minus, Lanes& plus) {
    minus += absolute(e - x);
    plus += absolute(e + x);
}

// The sums of all 32 recorded bytes, lane by lane. (Every index into s is a
// constant, so the sums stay in registers.)
void laneSums(const AudioChannel& c, Lanes s[11]) {
    for (uint32_t i = 0; i < kAudioAdaptBytes; i += 8) {
        Lanes e = loadErrors(c.symbols + i);
        s[0] += absolute(e);
        addPair(e, loadLanes(c.delta1s + i), s[1], s[2]);
        addPair(e, loadLanes(c.delta2s + i + 2), s[3], s[4]);
        addPair(e, loadLanes(c.delta2s + i + 1), s[5], s[6]);
        addPair(e, loadLanes(c.delta2s + i), s[7], s[8]);
        addPair(e, loadLanes(c.channelDeltas + i), s[9], s[10]);
    }
}

// Lanes 0-3 of a with lanes 4-7 of a, interleaved with the same of b: two
// vectors' sums halve into one, so three rounds total eight vectors at once.
inline Lanes foldPair(Lanes a, Lanes b) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11) +
           __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

inline void totals(const Lanes s[11], uint32_t sums[11]) {
    // Folded, the lanes hold the totals of s0, s4, s2, s6, s1, s5, s3, s7;
    // then of s8, -, s10, -, s9. Totals fit 16 bits, so lanes may add.
    const Lanes zero = {};
    Lanes low = foldPair(foldPair(foldPair(s[0], s[1]), foldPair(s[2], s[3])),
                         foldPair(foldPair(s[4], s[5]), foldPair(s[6], s[7])));
    Lanes high = foldPair(foldPair(foldPair(s[8], s[9]), foldPair(s[10], zero)), zero);
    sums[0] = uint16_t(low[0]);
    sums[1] = uint16_t(low[4]);
    sums[2] = uint16_t(low[2]);
    sums[3] = uint16_t(low[6]);
    sums[4] = uint16_t(low[1]);
    sums[5] = uint16_t(low[5]);
    sums[6] = uint16_t(low[3]);
    sums[7] = uint16_t(low[7]);
    sums[8] = uint16_t(high[0]);
    sums[9] = uint16_t(high[4]);
    sums[10] = uint16_t(high[2]);
}

// The same sums 16 bytes at a time where the processor has AVX2 (measured
// about a third faster on the whole audio fetch). Written out in full: a
// function built without AVX2 may not take or return these vectors, so the
// helpers above cannot serve here.
typedef int16_t WideLanes __attribute__((vector_size(32)));
typedef int8_t WideByteLanes __attribute__((vector_size(16)));

__attribute__((target("avx2"))) void roundSumsWide(const AudioChannel& c, uint32_t sums[11]) {
    WideLanes w0 = {}, w1 = {}, w2 = {}, w3 = {}, w4 = {}, w5 = {}, w6 = {}, w7 = {}, w8 = {}, w9 = {}, w10 = {};
    for (uint32_t i = 0; i < kAudioAdaptBytes; i += 16) {
        WideByteLanes b;
        std::memcpy(&b, c.symbols + i, sizeof b);
        WideLanes e = __builtin_convertvector(b, WideLanes) << 3;
        WideLanes x1, x2, x3, x4, x5;
        std::memcpy(&x1, c.delta1s + i, sizeof x1);
        std::memcpy(&x2, c.delta2s + i + 2, sizeof x2);
        std::memcpy(&x3, c.delta2s + i + 1, sizeof x3);
        std::memcpy(&x4, c.delta2s + i, sizeof x4);
        std::memcpy(&x5, c.channelDeltas + i, sizeof x5);
        WideLanes t = -e;
        w0 += e > t ? e : t;
        WideLanes m1 = e - x1, p1 = e + x1, m2 = e - x2, p2 = e + x2, m3 = e - x3, p3 = e + x3;
        WideLanes m4 = e - x4, p4 = e + x4, m5 = e - x5, p5 = e + x5;
        w1 += m1 > -m1 ? m1 : -m1;
        w2 += p1 > -p1 ? p1 : -p1;
        w3 += m2 > -m2 ? m2 : -m2;
        w4 += p2 > -p2 ? p2 : -p2;
        w5 += m3 > -m3 ? m3 : -m3;
        w6 += p3 > -p3 ? p3 : -p3;
        w7 += m4 > -m4 ? m4 : -m4;
        w8 += p4 > -p4 ? p4 : -p4;
        w9 += m5 > -m5 ? m5 : -m5;
        w10 += p5 > -p5 ? p5 : -p5;
    }
#define GW_ADD_HALVES(v) \
    (__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) + __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15))
    Lanes s[11] = {GW_ADD_HALVES(w0), GW_ADD_HALVES(w1), GW_ADD_HALVES(w2), GW_ADD_HALVES(w3),
                   GW_ADD_HALVES(w4), GW_ADD_HALVES(w5), GW_ADD_HALVES(w6), GW_ADD_HALVES(w7),
                   GW_ADD_HALVES(w8), GW_ADD_HALVES(w9), GW_ADD_HALVES(w10)};
#undef GW_ADD_HALVES
    totals(s, sums);
}

}  // namespace

void resetAudioPredictor(AudioPredictor& predictor) { std::memset(&predictor, 0, sizeof predictor); }

void audioErrorSums(const AudioChannel& c, uint32_t sums[11]) {
    // A round in progress: the same sums as the adaptation takes, over the
    // bytes recorded so far.
    std::memset(sums, 0, 11 * sizeof sums[0]);
    uint32_t n = c.byteCount % kAudioAdaptBytes;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t e = c.symbols[i] * 8;
        int32_t x[5] = {c.delta1s[i], c.delta2s[i + 2], c.delta2s[i + 1], c.delta2s[i], c.channelDeltas[i]};
        sums[0] += uint32_t(e < 0 ? -e : e);
        for (int k = 0; k < 5; ++k) {
            int32_t minus = e - x[k], plus = e + x[k];
            sums[2 * k + 1] += uint32_t(minus < 0 ? -minus : minus);
            sums[2 * k + 2] += uint32_t(plus < 0 ? -plus : plus);
        }
    }
}

void adaptAudioWeights(AudioChannel& c, const uint32_t sums[11]) {
    // Ties go to the lower candidate; candidate 0 changes nothing.
    uint32_t winner = 0;
    for (uint32_t i = 1; i < 11; ++i)
        if (sums[i] < sums[winner]) winner = i;
    if (winner == 0) return;
    int32_t& w = c.weights[(winner - 1) / 2];
    if (winner & 1) {
        if (w >= -16) w -= 1;  // -16 may still go to -17
    } else {
        if (w < 16) w += 1;
    }
}

bool audioRoundSums(const AudioChannel& c, bool wide, uint32_t sums[11]) {
    static const bool haveWide = __builtin_cpu_supports("avx2");
    if (wide && !haveWide) return false;
    if (wide) {
        roundSumsWide(c, sums);
    } else {
        Lanes s[11] = {};
        laneSums(c, s);
        totals(s, sums);
    }
    return true;
}

void finishAudioRound(AudioChannel& c) {
    uint32_t sums[11];
    if (!audioRoundSums(c, true, sums)) audioRoundSums(c, false, sums);
    adaptAudioWeights(c, sums);
    // The next round's first two bytes see these as delta4 and delta3.
    c.delta2s[0] = c.delta2s[kAudioAdaptBytes];
    c.delta2s[1] = c.delta2s[kAudioAdaptBytes + 1];
}

}  // namespace archive
