// The music's loudness over time, for the author's timeline: an envelope
// (the RMS level of each short step, not a spectrum) and the strong onsets in
// it, the moments the level jumps, where an entry can be put on a beat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace timeline {

struct MusicLoudness {
    uint32_t stepMs = 10;
    std::vector<float> level;        // per step from 0: RMS of the samples, full scale 1
    std::vector<uint32_t> onsetsMs;  // the starts of the steps where the level jumps, in order
};

// From interleaved signed 16-bit frames. An onset is a step at least 9 dB
// louder than the steps of the 50 ms before it, above -45 dB full scale, and
// the strongest such rise within 100 ms.
MusicLoudness measureLoudness(const int16_t* pcm, size_t frames, int channels, int rate, uint32_t stepMs = 10);

// The same for an MPEG audio block, decoded whole. False with why when it
// holds no decodable MPEG audio.
bool measureMusicLoudness(const uint8_t* data, size_t sizeBytes, MusicLoudness& out, std::string& error);

}  // namespace timeline
