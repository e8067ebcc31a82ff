// The music: fetched whole from the archive, streamed from that memory by the
// platform's audio stream, closed once at exit. The block outlives the stream,
// which reads it until it is closed.
#include "timeline/music.h"

#include <cstdlib>
#include <string>

#include "core/diagnostics.h"
#include "core/text.h"
#include "core/settings.h"
#include "assets/fetch.h"
#include "effects/script_stream.h"
#include "platform/audio_stream.h"

namespace timeline {

struct MusicStream {
    platform::AudioStream* audio = nullptr;
};

MusicStream* musicStream = nullptr;
uint8_t musicStarted = 0;
uint8_t musicClosed = 0;

namespace {

struct MusicState {
    uint8_t* data = nullptr;  // from fetchArchiveFile (or a test): released with std::free
    uint32_t sizeBytes = 0;
    MusicStream stream;  // the one stream; `audio` is null when none is open
};

MusicState music;

}  // namespace

MusicStream* startMusic() {
    if (musicStarted || musicClosed) return nullptr;
    if (core::runOptions.mute) {
        // Asked for: no device is opened and nothing is fetched.
        musicStarted = 1;
        core::verbose("sound off (--mute): the show runs on the wall clock");
        return nullptr;
    }
    // The name comes from the script: printed with its control bytes escaped.
    const std::string printable = core::printableText(core::appSettings.musicFileName, 255);
    const char* name = printable.c_str();
    if (name[0] == '\0') {
        musicStarted = 1;
        core::warn("no music: the script has no MUSIC line; the show runs on the wall clock, without sound");
        return nullptr;
    }
    uint32_t size = 0;
    std::string why;
    uint8_t* data = assets::fetchAsset(core::appSettings.musicFileName, size, why);
    if (!data) {
        musicStarted = 1;
        core::warn("music '%s': %s; the show runs on the wall clock, without sound", name, why.c_str());
        return nullptr;
    }
    return startMusicFromMemory(data, size, core::appSettings.musicFileName);
}

MusicStream* startMusicFromMemory(uint8_t* data, uint32_t sizeBytes, const char* rawName) {
    const std::string printable = core::printableText(rawName ? rawName : "", 255);
    const char* name = printable.c_str();
    if (musicStarted || musicClosed) {
        std::free(data);
        return nullptr;
    }
    musicStarted = 1;
    music.data = data;
    music.sizeBytes = sizeBytes;

    std::string error;
    if (!platform::initAudio(error)) {
        core::warn("no sound output (%s); the show runs on the wall clock", error.c_str());
        return nullptr;
    }
    platform::AudioStream* audio = platform::openAudioStream(data, sizeBytes, error);
    if (!audio) {
        core::warn("music '%s' cannot be decoded (%s); the show runs on the wall clock, without sound", name,
                  error.c_str());
        return nullptr;
    }
    std::string note;
    if (!platform::playAudioStream(audio, error, note)) {
        platform::closeAudioStream(audio);
        core::warn("no audio device (%s); the show runs on the wall clock, without sound", error.c_str());
        return nullptr;
    }
    if (!note.empty())
        core::warn("no audio device (%s); the music plays silently on SDL's %s driver", note.c_str(),
                  platform::audioDriverName());
    platform::setAudioStreamVolume(audio, 255);
    const platform::AudioStreamInfo info = platform::audioStreamInfo(audio);
    core::verbose("music '%s': %u ms, %d Hz, %d channel(s), audio driver %s", name, info.lengthMs, info.rate,
                 info.channels, platform::audioDriverName());
    music.stream.audio = audio;
    return &music.stream;
}

void closeMusic(MusicStream*) {
    if (musicClosed) return;
    // The stream first: once it is closed nothing reads the block any more.
    platform::closeAudioStream(music.stream.audio);
    music.stream.audio = nullptr;
    platform::shutdownAudio();
    std::free(music.data);
    music.data = nullptr;
    music.sizeBytes = 0;
    musicClosed = 1;
}

uint32_t musicStreamTimeMs(MusicStream* stream) {
    if (!stream || !stream->audio) return 0;
    return platform::audioStreamPositionMs(stream->audio);
}

void musicStreamStop(MusicStream* stream) {
    if (!stream || !stream->audio) return;
    platform::stopAudioStream(stream->audio);
}

void musicStreamSeek(MusicStream* stream, uint32_t positionMs) {
    if (!stream || !stream->audio) return;
    platform::seekAudioStream(stream->audio, positionMs);
}

void musicStreamPause(MusicStream* stream, bool pause) {
    if (!stream || !stream->audio) return;
    platform::pauseAudioStream(stream->audio, pause);
}

const uint8_t* musicData() { return music.data; }
uint32_t musicSize() { return music.sizeBytes; }

void resetMusic() {
    musicClosed = 0;
    closeMusic(nullptr);
    musicStream = nullptr;
    musicStarted = 0;
    musicClosed = 0;
}

}  // namespace timeline
