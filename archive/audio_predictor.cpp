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

void audioRoundSums(const AudioChannel& c, uint32_t sums[11]) {
    Lanes s[11] = {};
    laneSums(c, s);
    totals(s, sums);
}

void finishAudioRound(AudioChannel& c) {
    uint32_t sums[11];
    audioRoundSums(c, sums);
    adaptAudioWeights(c, sums);
    // The next round's first two bytes see these as delta4 and delta3.
    c.delta2s[0] = c.delta2s[kAudioAdaptBytes];
    c.delta2s[1] = c.delta2s[kAudioAdaptBytes + 1];
}

}  // namespace archive
