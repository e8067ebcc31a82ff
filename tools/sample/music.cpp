/*
 * Synthesises the sample show's music sample by sample and encodes it as MP3 with LAME.
 * synthesizeMusic walks the track bar by bar and picks its voices from the bar's section and
 * chord. Each voice adds its samples into a float Mix through put, with equal-power panning. The
 * Mix is then faded, soft-clipped and turned into interleaved 16-bit stereo for encodeMp3. All
 * noise comes from one Random with a fixed seed, consumed in call order, so repeated runs produce
 * the same samples.
 */
#include "tools/sample/music.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>

#include "tools/sample/canvas.h"

namespace sample {

namespace {

constexpr double kTau = 6.283185307179586;

// MIDI note 69 is 440 Hz and each semitone is a factor of 2^(1/12): note 57 gives 220 Hz and note
// 45 gives 110 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Mix {
    std::vector<float> left, right;
    explicit Mix(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t frames() const { return left.size(); }
    // Equal-power pan: pan 0 scales both sides by sqrt(0.5), about 0.707, and pan 1 gives left 0
    // and right 1. Frames past the end are dropped, so tails and echoes may safely run over.
    void put(size_t i, double value, double pan) {  // pan -1 left .. 1 right
        if (i >= left.size()) return;
        left[i] += static_cast<float>(value * std::sqrt(0.5 * (1.0 - pan)));
        right[i] += static_cast<float>(value * std::sqrt(0.5 * (1.0 + pan)));
    }
};

// Negative times clamp to frame 0, and the product is truncated towards zero.
size_t frameAt(double seconds) { return static_cast<size_t>(std::max(0.0, seconds) * kMusicSampleRate); }

// Bars: 0-7 intro, 8-23 groove, 24-31 breakdown, 32-47 full, 48-49 outro.
enum Section { Intro, Groove, Breakdown, Full, Outro };
Section sectionOfBar(int bar) {
    if (bar < 8) return Intro;
    if (bar < 24) return Groove;
    if (bar < 32) return Breakdown;
    if (bar < 48) return Full;
    return Outro;
}

// A minor: Am, F, C, G; the root in octave 2 and the triad above it.
const int kRoots[4] = {45, 41, 48, 43};
const int kTriads[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

void pad(Mix& mix, double start, double length, int note, double level) {
    const size_t a = frameAt(start), b = frameAt(start + length + 0.6);
    const double detune[3] = {-0.11, 0.0, 0.13};
    double low[2] = {0, 0};
    for (size_t i = a; i < b && i < mix.frames(); ++i) {
        double t = static_cast<double>(i - a) / kMusicSampleRate;
        // Attack over 0.45 s, then full level, then a linear 0.6 s release after length, which is
        // why b extends 0.6 s past the note.
        double env = std::min(t / 0.45, 1.0) * (t > length ? std::max(0.0, 1.0 - (t - length) / 0.6) : 1.0);
        for (int side = 0; side < 2; ++side) {
            double s = 0;
            for (int k = 0; k < 3; ++k) {
                // Three saws detuned by a fraction of a semitone, with each side shifted by a
                // further ±0.04 semitone and given its own phase offset, which widens the stereo
                // image.
                double f = midiToHz(note) * std::pow(2.0, (detune[k] + (side ? 0.04 : -0.04)) / 12.0);
                double phase = std::fmod(t * f + k * 0.31 + side * 0.17, 1.0);
                s += 2.0 * phase - 1.0;
            }
            low[side] += (s / 3.0 - low[side]) * 0.06;  // one-pole low-pass: a soft pad
            mix.put(i, low[side] * env * level, side ? 0.7 : -0.7);
        }
    }
}

void bass(Mix& mix, double start, double length, int note, double level) {
    const size_t a = frameAt(start), b = frameAt(start + length);
    double low = 0;
    const double f = midiToHz(note);
    for (size_t i = a; i < b && i < mix.frames(); ++i) {
        double t = static_cast<double>(i - a) / kMusicSampleRate;
        double phase = std::fmod(t * f, 1.0);
        double saw = 2.0 * phase - 1.0;
        // The filter coefficient falls from 0.2 at the start towards 0.02, closing the sound over
        // the note; the 10 ms ramp brings the envelope to zero exactly at length.
        double cutoff = 0.02 + 0.18 * std::exp(-t * 14.0);
        low += (saw - low) * cutoff;
        double env = std::exp(-t * 3.0) * std::min(1.0, (length - t) / 0.01);
        mix.put(i, (low + 0.4 * std::sin(kTau * f * t)) * env * level, 0.0);
    }
}

void kick(Mix& mix, double start, double level) {
    const size_t a = frameAt(start), b = frameAt(start + 0.35);
    double phase = 0;
    for (size_t i = a; i < b && i < mix.frames(); ++i) {
        double t = static_cast<double>(i - a) / kMusicSampleRate;
        // The pitch glides from 135 Hz down to 45 Hz; the phase is accumulated because t * f would
        // jump whenever f changes.
        double f = 45.0 + 90.0 * std::exp(-t * 28.0);
        phase += f / kMusicSampleRate;
        mix.put(i, std::sin(kTau * phase) * std::exp(-t * 9.0) * level, 0.0);
    }
}

void noiseHit(Mix& mix, double start, double decay, double level, double tone, double pan, Random& rnd) {
    // Runs for six decay times, by which point the envelope is down to about e^-6, or 0.0025.
    const size_t a = frameAt(start), b = frameAt(start + decay * 6.0);
    double previous = 0;
    for (size_t i = a; i < b && i < mix.frames(); ++i) {
        double t = static_cast<double>(i - a) / kMusicSampleRate;
        // One random number per frame, so a longer hit advances rnd further and changes every
        // later hit.
        double n = rnd.unit() * 2.0 - 1.0;
        double high = n - previous;  // first difference: a bright, hissy noise
        previous = n;
        double body = tone > 0 ? 0.5 * std::sin(kTau * tone * t) * std::exp(-t * 30.0) : 0.0;
        mix.put(i, (high * 0.5 + body) * std::exp(-t / decay) * level, pan);
    }
}

void pluck(Mix& mix, double start, double length, int note, double level, double pan) {
    const size_t a = frameAt(start), b = frameAt(start + length + 0.25);
    const double f = midiToHz(note);
    double low = 0;
    for (size_t i = a; i < b && i < mix.frames(); ++i) {
        double t = static_cast<double>(i - a) / kMusicSampleRate;
        // A pulse wave with a 30% duty cycle, passed through a low-pass whose coefficient starts
        // near 0.45 and settles to 0.05.
        double pulse = std::fmod(t * f, 1.0) < 0.3 ? 1.0 : -1.0;
        low += (pulse - low) * (0.05 + 0.4 * std::exp(-t * 20.0));
        mix.put(i, low * std::exp(-t * 7.0) * level, pan);
    }
}

void lead(Mix& mix, double start, double length, int note, double level) {
    const size_t a = frameAt(start), b = frameAt(start + length + 0.2);
    const double f = midiToHz(note);
    double phase = 0;
    for (size_t i = a; i < b && i < mix.frames(); ++i) {
        double t = static_cast<double>(i - a) / kMusicSampleRate;
        // Vibrato of ±0.4% at 5.5 Hz, faded in over the first 0.3 s.
        double vibrato = 1.0 + 0.004 * std::sin(kTau * 5.5 * t) * std::min(t / 0.3, 1.0);
        phase += f * vibrato / kMusicSampleRate;
        double s = std::sin(kTau * phase) + 0.3 * std::sin(2 * kTau * phase) + 0.12 * std::sin(3 * kTau * phase);
        double env = std::min(t / 0.04, 1.0) * (t > length ? std::max(0.0, 1.0 - (t - length) / 0.2) : 1.0);
        mix.put(i, s * env * level, 0.15);
        // A quiet echo a dotted eighth later, on the other side.
        mix.put(i + frameAt(0.375), s * env * level * 0.3, -0.5);
    }
}

// The lead melody: eight bars of half-bar notes over the chord cycle (MIDI notes, 0 = rest).
const int kMelody[16] = {76, 72, 77, 72, 79, 76, 74, 71, 76, 79, 81, 77, 79, 76, 74, 0};

}  // namespace

std::vector<int16_t> synthesizeMusic() {
    Mix mix(frameAt(kMusicSeconds));
    Random rnd(0x5EED1234u);
    // Only whole bars are played; any remainder after the last full bar holds only the tails of
    // earlier notes.
    const int bars = static_cast<int>(kMusicSeconds / (4 * kBeatSeconds));
    for (int bar = 0; bar < bars; ++bar) {
        const double barStart = bar * 4 * kBeatSeconds;
        const Section section = sectionOfBar(bar);
        const int chord = bar % 4;
        const double padLevel = section == Outro ? 0.16 : (section == Breakdown ? 0.2 : 0.13);
        for (int note : kTriads[chord]) pad(mix, barStart, 4 * kBeatSeconds, note, padLevel);
        if (section == Groove || section == Full) {
            for (int beat = 0; beat < 4; ++beat) {
                kick(mix, barStart + beat * kBeatSeconds, 0.55);
                noiseHit(mix, barStart + (beat + 0.5) * kBeatSeconds, 0.02, 0.12, 0.0, 0.3, rnd);
                if (section == Full && (beat == 1 || beat == 3))
                    noiseHit(mix, barStart + beat * kBeatSeconds, 0.06, 0.22, 190.0, -0.1, rnd);
            }
            for (int eighth = 0; eighth < 8; ++eighth) {
                // Eighths 3 and 7 go up an octave; each note is 20 ms shorter than an eighth so
                // the notes do not run together.
                int note = kRoots[chord] + ((eighth % 4 == 3) ? 12 : 0);
                bass(mix, barStart + eighth * kBeatSeconds / 2, kBeatSeconds / 2 - 0.02, note, 0.22);
            }
        }
        // Plucks start at bar 4 of the intro and stop in the outro, and they are quieter during
        // the intro.
        if (section != Outro && (section != Intro || bar >= 4)) {
            const double level = section == Intro ? 0.05 : 0.08;
            for (int step = 0; step < 16; ++step) {
                // An arpeggio over the triad, an octave higher on alternate groups of three steps:
                // steps 0-2 plain, 3-5 +12, 6-8 plain, and so on up to step 15 at +12.
                int note = kTriads[chord][step % 3] + 12 * ((step / 3) % 2);
                pluck(mix, barStart + step * kBeatSeconds / 4, kBeatSeconds / 4, note, level, (step % 2) ? 0.6 : -0.6);
            }
        }
        if (section == Breakdown || section == Full) {
            for (int half = 0; half < 2; ++half) {
                // Only reached from bar 24 on, so bar - 24 is never negative: bar 24 plays entries
                // 0 and 1, bar 31 plays entries 14 and 15 (a rest), and bar 32 starts over.
                int note = kMelody[((bar - 24) % 8) * 2 + half];
                if (note) lead(mix, barStart + half * 2 * kBeatSeconds, 2 * kBeatSeconds - 0.1, note, section == Full ? 0.1 : 0.12);
            }
        }
        // A closing accent on the downbeat of the last bar.
        if (bar == bars - 1) kick(mix, barStart, 0.7);
    }
    // Master: gentle fade in and out, soft saturation, 16-bit.
    std::vector<int16_t> pcm(mix.frames() * 2);
    for (size_t i = 0; i < mix.frames(); ++i) {
        double t = static_cast<double>(i) / kMusicSampleRate;
        // Fades in over 1.5 s and out over the last 3 s; tanh keeps each side inside ±1, so
        // multiplying by 30000 stays within the int16 range.
        double fade = std::min(1.0, t / 1.5) * std::min(1.0, (kMusicSeconds - t) / 3.0);
        pcm[2 * i] = static_cast<int16_t>(std::tanh(mix.left[i] * 1.2) * fade * 30000.0);
        pcm[2 * i + 1] = static_cast<int16_t>(std::tanh(mix.right[i] * 1.2) * fade * 30000.0);
    }
    return pcm;
}

bool encodeMp3(const std::vector<int16_t>& stereoPcm, std::vector<uint8_t>& mp3, std::string& error) {
    lame_global_flags* lame = lame_init();
    if (!lame) {
        error = "lame_init failed";
        return false;
    }
    lame_set_in_samplerate(lame, kMusicSampleRate);
    lame_set_out_samplerate(lame, kMusicSampleRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 160);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);  // the LAME tag carries encoder delay and padding: exact length
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        error = "lame_init_params failed";
        return false;
    }
    const int frames = static_cast<int>(stereoPcm.size() / 2);
    // LAME's documented worst-case output size: 1.25 times the samples per channel, plus 7200
    // bytes.
    mp3.assign(static_cast<size_t>(frames) * 5 / 4 + 7200, 0);
    int written = lame_encode_buffer_interleaved(lame, const_cast<short*>(stereoPcm.data()), frames, mp3.data(),
                                                 static_cast<int>(mp3.size()));
    if (written < 0) {
        lame_close(lame);
        error = "lame_encode_buffer_interleaved failed (" + std::to_string(written) + ")";
        return false;
    }
    // The flush writes the final frames after the encoded data, and the buffer is then trimmed to
    // the bytes actually produced.
    int flushed = lame_encode_flush(lame, mp3.data() + written, static_cast<int>(mp3.size()) - written);
    if (flushed < 0) {
        lame_close(lame);
        error = "lame_encode_flush failed";
        return false;
    }
    mp3.resize(static_cast<size_t>(written + flushed));
    // The tag frame was reserved as the first frame; fill it in now that the stream is complete.
    std::vector<uint8_t> tag(2880);
    size_t tagSize = lame_get_lametag_frame(lame, tag.data(), tag.size());
    // The tag is copied in only if it fits inside the stream.
    if (tagSize > 0 && tagSize <= mp3.size()) std::copy(tag.begin(), tag.begin() + static_cast<long>(tagSize), mp3.begin());
    lame_close(lame);
    return true;
}

}  // namespace sample
