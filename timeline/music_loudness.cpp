/*
 * Turns decoded PCM into an envelope of per-step RMS levels and picks the onsets where the level
 * jumps. measureLoudness makes both passes over raw interleaved frames: first the levels, then the
 * rise of each step and a check that it beats its neighbours. measureMusicLoudness decodes an MPEG
 * block whole through the platform and hands the samples to measureLoudness.
 */
#include "timeline/music_loudness.h"

#include <algorithm>
#include <cmath>

#include "platform/audio_stream.h"

namespace timeline {

namespace {

constexpr double kOnsetRiseDb = 9.0;
constexpr double kOnsetFloorDb = -45.0;
constexpr uint32_t kLookBackMs = 50;
constexpr uint32_t kOnsetGapMs = 100;

double decibels(float level) { return 20.0 * std::log10(std::max(1e-6, static_cast<double>(level))); }

}  // namespace

MusicLoudness measureLoudness(const int16_t* pcm, size_t frames, int channels, int rate, uint32_t stepMs) {
    MusicLoudness out;
    out.stepMs = std::max<uint32_t>(stepMs, 1);
    if (!pcm || frames == 0 || channels <= 0 || rate <= 0) return out;
    // Frames per step, at least one: 44100 Hz at 10 ms gives 441, while a rate under 100 Hz at 10
    // ms rounds to 0 and is raised to 1.
    const size_t stepFrames = std::max<size_t>(1, static_cast<size_t>(rate) * out.stepMs / 1000);
    const size_t channelCount = static_cast<size_t>(channels);
    for (size_t first = 0; first < frames; first += stepFrames) {
        // The last step may be shorter than the others; its RMS divides by its own sample count.
        const size_t count = std::min(stepFrames, frames - first);
        double sum = 0;
        for (size_t i = first * channelCount; i < (first + count) * channelCount; ++i) {
            const double v = pcm[i] / 32768.0;
            sum += v * v;
        }
        out.level.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(count * channelCount))));
    }

    // The rise of each step over the loudest of the steps just before it.
    const size_t back = std::max<size_t>(1, kLookBackMs / out.stepMs);
    std::vector<double> rise(out.level.size(), 0.0);
    for (size_t i = 0; i < out.level.size(); ++i) {
        float before = 0;
        // For step 0 nothing lies before it, so before stays 0 and decibels clamps it to 1e-6
        // (-120 dB): any step 0 above the floor shows a large rise.
        for (size_t k = i >= back ? i - back : 0; k < i; ++k) before = std::max(before, out.level[k]);
        const double db = decibels(out.level[i]);
        // Steps quieter than -45 dB keep a rise of 0 and so can never be onsets.
        if (db >= kOnsetFloorDb) rise[i] = db - decibels(before);
    }
    const size_t gap = std::max<size_t>(1, kOnsetGapMs / out.stepMs);
    for (size_t i = 0; i < rise.size(); ++i) {
        if (rise[i] < kOnsetRiseDb) continue;
        // The strongest rise near it wins; of equal ones, the first.
        bool strongest = true;
        // With 10 ms steps the window is 10 steps on each side of i, clamped to the ends of rise.
        for (size_t k = i >= gap ? i - gap : 0; k <= std::min(rise.size() - 1, i + gap) && strongest; ++k) {
            if (k < i ? rise[k] >= rise[i] : rise[k] > rise[i]) strongest = false;
        }
        if (strongest) out.onsetsMs.push_back(static_cast<uint32_t>(i * out.stepMs));
    }
    return out;
}

bool measureMusicLoudness(const uint8_t* data, size_t sizeBytes, MusicLoudness& out, std::string& error) {
    std::vector<int16_t> pcm;
    int rate = 0, channels = 0;
    if (!platform::decodeAudioBlock(data, sizeBytes, pcm, rate, channels, error)) return false;
    // pcm holds interleaved samples, so the frame count is the sample count divided by channels.
    out = measureLoudness(pcm.data(), pcm.size() / static_cast<size_t>(channels), channels, rate);
    return true;
}

}  // namespace timeline
