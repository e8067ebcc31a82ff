// The sample show's music: a 100-second piece synthesised from code
// (pad, bass, drums, arpeggio, lead at 120 BPM) and encoded as MP3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

inline constexpr int kMusicSampleRate = 44100;
inline constexpr double kMusicSeconds = 100.0;
inline constexpr double kBeatSeconds = 0.5;  // 120 BPM, bars of four beats (2 s)

// Interleaved stereo 16-bit PCM.
std::vector<int16_t> synthesizeMusic();

// MP3 (MPEG-1 layer III) with a LAME tag so decoders know the exact length.
bool encodeMp3(const std::vector<int16_t>& stereoPcm, std::vector<uint8_t>& mp3, std::string& error);

}  // namespace sample
