// MP3 fixtures made in the test from a synthesised tone (libmp3lame), so no
// audio blobs live in the tree. Tests that include this link mp3lame.
#pragma once

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// Interleaved 16-bit frames as MP3 at `rate`, 128 kbit/s CBR. With `withTag`
// the first frame is LAME's Info tag, which records the encoder delay and
// padding so a gapless decoder yields exactly the frames given.
inline std::vector<uint8_t> encodeMp3(std::vector<int16_t> pcm, int rate = 44100, int channels = 2,
                                      bool withTag = true) {
    const int frames = static_cast<int>(pcm.size() / static_cast<size_t>(channels));
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 7);
    lame_set_bWriteVbrTag(lame, withTag ? 1 : 0);
    lame_init_params(lame);

    std::vector<uint8_t> mp3(static_cast<size_t>(1.25 * frames + 7200) * 2);
    int used = 0;
    if (channels == 1) {
        used = lame_encode_buffer(lame, pcm.data(), pcm.data(), frames, mp3.data(), static_cast<int>(mp3.size()));
    } else {
        used = lame_encode_buffer_interleaved(lame, pcm.data(), frames, mp3.data(), static_cast<int>(mp3.size()));
    }
    if (used < 0) used = 0;
    const int tail = lame_encode_flush(lame, mp3.data() + used, static_cast<int>(mp3.size()) - used);
    if (tail > 0) used += tail;
    mp3.resize(static_cast<size_t>(used));
    if (withTag) {
        // LAME left an empty frame at the start for the tag; fill it in.
        unsigned char tag[4096];
        const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
        if (tagSize > 0 && tagSize <= sizeof tag && tagSize <= mp3.size()) std::memcpy(mp3.data(), tag, tagSize);
    }
    lame_close(lame);
    return mp3;
}

// `frames` frames of a 440 Hz tone at `rate`, as encodeMp3 encodes them.
inline std::vector<uint8_t> makeToneMp3(int frames, int rate = 44100, int channels = 2, bool withTag = true) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = v;
    }
    return encodeMp3(pcm, rate, channels, withTag);
}

}  // namespace testsupport
