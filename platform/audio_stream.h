// Stands in for the sound library's MPEG stream from memory: libmpg123 decodes
// the block (gapless, exact length) inside SDL2's audio callback, and the
// position reported is what has been heard, not what has been decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AudioStream;  // opaque; one decoder and one SDL audio device

// Prepares sound output (SDL's audio subsystem). When the default driver cannot
// start, SDL's dummy driver is used instead so streams still play (silently)
// in real time; the first stream that plays then gives the reason in its
// `note`. Safe to call again; returns false with a reason when no driver at
// all could start.
bool initAudio(std::string& error);
// Shuts sound output down; every stream must be closed first.
void shutdownAudio();

// Opens an MPEG audio stream on a memory block that must stay valid until the
// stream is closed. Reads the headers and measures the exact length; null with
// a reason when the bytes hold no decodable MPEG audio.
AudioStream* openAudioStream(const uint8_t* data, size_t sizeBytes, std::string& error);

// Opens an audio device for the stream and starts playback, once. When the
// driver has no usable device, falls back to SDL's dummy driver, which
// consumes audio in real time, and says so in `note` (true is returned). False
// with a reason when not even that works.
bool playAudioStream(AudioStream* stream, std::string& error, std::string& note);

// 0 (silent) to 255 (full volume).
void setAudioStreamVolume(AudioStream* stream, int volume);

// Milliseconds of audio heard since playback started: frames the device has
// taken, less the buffer it is still playing, interpolated from the time of the
// last callback. Never decreases; keeps growing through the silence after the
// music's end; frozen by stopAudioStream and while paused; moved only by
// seekAudioStream. 0 before playback.
uint32_t audioStreamPositionMs(AudioStream* stream);

// Stops playback; the position stays where it was.
void stopAudioStream(AudioStream* stream);

// Moves playback to positionMs of the music (past its end: silence); the
// heard position is re-based there and grows from it. A paused stream stays
// paused at the new position.
void seekAudioStream(AudioStream* stream, uint32_t positionMs);
// Pauses or resumes the device; the position holds still while paused.
void pauseAudioStream(AudioStream* stream, bool pause);

// Closes the device and the decoder; the memory block is no longer read once
// this returns. A null stream is ignored.
void closeAudioStream(AudioStream* stream);

// Decodes a whole MPEG audio block at once, without any device: interleaved
// signed 16-bit frames in pcm, their rate and channel count. False with a
// reason when the bytes hold no decodable MPEG audio.
bool decodeAudioBlock(const uint8_t* data, size_t sizeBytes, std::vector<int16_t>& pcm, int& rate, int& channels,
                      std::string& error);

struct AudioStreamInfo {
    int rate = 0;               // frames per second
    int channels = 0;
    uint64_t lengthFrames = 0;  // exact decoded length (encoder delay and padding removed)
    uint32_t lengthMs = 0;
    int deviceFrames = 0;       // frames per device callback, once playing
    uint64_t framesConsumed = 0;  // frames handed to the device so far (music, then silence)
    uint64_t framesDecoded = 0;   // of those, frames of music
    bool musicEnded = false;      // the decoder has delivered the last frame
};
AudioStreamInfo audioStreamInfo(AudioStream* stream);

// The SDL audio driver in use ("alsa", "pulseaudio", "dummy", ...), or "" when
// sound output is not up.
const char* audioDriverName();

// The driver tried when the default one has no device ("dummy"). Tests set a
// driver that does not exist to see what happens with no sound at all.
void setAudioFallbackDriver(const char* driverName);

}  // namespace platform
