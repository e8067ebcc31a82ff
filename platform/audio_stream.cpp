// MPEG stream from memory, played through SDL2's audio callback (stands in for
// FSOUND_Init, FSOUND_Stream_OpenFile with FSOUND_LOADMEMORY, _Play,
// FSOUND_SetVolume, _GetTime, _Stop, _Close and FSOUND_Close).
//
// The callback decodes straight into the device's buffer. Each call records the
// frames handed over so far and a time stamp; the heard position is
//   consumed before this buffer + min(time since the callback, one buffer),
// so it moves smoothly between callbacks and never runs ahead of the device.
#include "platform/audio_stream.h"

#include <SDL.h>
#include <dlfcn.h>
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

struct AudioStream {
    // The memory block, read by mpg123 through the reader below.
    const uint8_t* data = nullptr;
    size_t sizeBytes = 0;
    size_t readPos = 0;
    mpg123_handle* decoder = nullptr;
    int rate = 0;
    int channels = 0;
    uint64_t lengthFrames = 0;

    SDL_AudioDeviceID device = 0;
    int deviceFrames = 0;
    bool playing = false;
    bool stopped = false;
    uint32_t stoppedMs = 0;
    uint32_t lastReportedMs = 0;
    int volume = 255;  // read by the callback; set under the device lock
    // Seeking and pausing: the heard position counts from baseMs, the place
    // the decoder was last moved to; a paused stream reports pausedMs.
    uint32_t baseMs = 0;
    bool paused = false;
    uint32_t pausedMs = 0;

    // Written by the callback, read by the position query, under `clockLock`.
    std::mutex clockLock;
    uint64_t framesConsumed = 0;        // through the last callback
    uint64_t framesBeforeLastCall = 0;  // through the callback before it
    uint64_t lastCallCounter = 0;       // SDL performance counter at the last callback
    uint64_t framesDecoded = 0;
    bool musicEnded = false;
};

namespace {

const char* fallbackDriver = "dummy";
// Why initAudio fell back, until the first stream that plays reports it (once).
std::string initFallbackReason;
bool audioUp = false;

// mpg123 reads the block through these, as if it were a file.
ssize_t readBlock(void* handle, void* buffer, size_t count) {
    auto* s = static_cast<AudioStream*>(handle);
    const size_t left = s->sizeBytes - s->readPos;
    const size_t n = std::min(count, left);
    std::memcpy(buffer, s->data + s->readPos, n);
    s->readPos += n;
    return static_cast<ssize_t>(n);
}

off_t seekBlock(void* handle, off_t offset, int whence) {
    auto* s = static_cast<AudioStream*>(handle);
    off_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<off_t>(s->readPos);
    else if (whence == SEEK_END) base = static_cast<off_t>(s->sizeBytes);
    else if (whence != SEEK_SET) return -1;
    const off_t target = base + offset;
    if (target < 0 || target > static_cast<off_t>(s->sizeBytes)) return -1;
    s->readPos = static_cast<size_t>(target);
    return target;
}

void SDLCALL fillDeviceBuffer(void* user, Uint8* out, int lenBytes) {
    auto* s = static_cast<AudioStream*>(user);
    const uint64_t now = SDL_GetPerformanceCounter();
    const int frameBytes = s->channels * 2;
    const size_t len = static_cast<size_t>(lenBytes);
    size_t filled = 0;
    bool ended = s->musicEnded;
    int emptyReads = 0;
    while (!ended && filled < len) {
        size_t got = 0;
        const int result = mpg123_read(s->decoder, out + filled, len - filled, &got);
        filled += got;
        // A decoder that keeps returning nothing must not hold the device thread.
        if (got == 0 && ++emptyReads > 16) ended = true;
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
        // MPG123_DONE at the end; any other failure also ends the music (the
        // decoder already skips damaged frames on its own), and silence follows.
        ended = true;
    }
    std::memset(out + filled, 0, len - filled);

    if (s->volume < 255) {
        auto* samples = reinterpret_cast<int16_t*>(out);
        for (size_t i = 0; i < filled / 2; ++i) samples[i] = static_cast<int16_t>(samples[i] * s->volume / 255);
    }

    std::lock_guard<std::mutex> lock(s->clockLock);
    s->framesBeforeLastCall = s->framesConsumed;
    s->framesConsumed += len / static_cast<size_t>(frameBytes);
    s->framesDecoded += filled / static_cast<size_t>(frameBytes);
    s->lastCallCounter = now;
    s->musicEnded = ended;
}

// With no sound card, alsa-lib prints a screenful of configuration errors
// while SDL tries the default device; SDL's own error says the same in one
// line. SDL loads alsa-lib itself, so its handler hook is found at run time.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa(bool quiet) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "alsa") != 0) return;
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa) return;
    if (auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(quiet ? ignoreAlsaError : nullptr);  // null restores alsa-lib's default
    dlclose(alsa);
}

SDL_AudioDeviceID openDevice(const SDL_AudioSpec& want, SDL_AudioSpec& have) {
    quietAlsa(true);
    // No allowed changes: SDL converts to whatever the hardware wants, so the
    // callback always works in the stream's own frames.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    quietAlsa(false);
    return device;
}

uint32_t heardMs(AudioStream* s) {
    uint64_t before, consumed, counter;
    {
        std::lock_guard<std::mutex> lock(s->clockLock);
        before = s->framesBeforeLastCall;
        consumed = s->framesConsumed;
        counter = s->lastCallCounter;
    }
    if (consumed == 0) return s->baseMs;
    // Doubles: counter * 1e9 would overflow 64 bits.
    const double elapsedSeconds =
        static_cast<double>(SDL_GetPerformanceCounter() - counter) / static_cast<double>(SDL_GetPerformanceFrequency());
    const double playing = std::min(elapsedSeconds * s->rate, static_cast<double>(consumed - before));
    const double heardFrames = static_cast<double>(before) + std::max(playing, 0.0);
    const double ms = heardFrames * 1000.0 / s->rate + s->baseMs;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

}  // namespace

bool initAudio(std::string& error) {
    if (audioUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // The default (or the one SDL_AUDIODRIVER names) cannot start, e.g. no
        // sound server: the fallback keeps streams playing in real time.
        std::string reason = SDL_GetError();
        // Override: otherwise SDL_AUDIODRIVER in the environment wins over the hint.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, fallbackDriver, SDL_HINT_OVERRIDE);
        const int result = SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (result != 0) {
            error = reason + "; " + fallbackDriver + " driver: " + SDL_GetError();
            return false;
        }
        initFallbackReason = reason;
    }
    audioUp = true;
    return true;
}

void shutdownAudio() {
    if (!audioUp) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioUp = false;
}

const char* audioDriverName() {
    if (!audioUp) return "";
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}

void setAudioFallbackDriver(const char* driverName) { fallbackDriver = driverName; }

AudioStream* openAudioStream(const uint8_t* data, size_t sizeBytes, std::string& error) {
    if (!data || sizeBytes == 0) {
        error = "no data";
        return nullptr;
    }
    auto* s = new AudioStream;
    s->data = data;
    s->sizeBytes = sizeBytes;
    int result = MPG123_OK;
    s->decoder = mpg123_new(nullptr, &result);
    if (!s->decoder) {
        error = std::string("mpg123: ") + mpg123_plain_strerror(result);
        delete s;
        return nullptr;
    }
    // MPG123_FLAGS would replace every flag and turn gapless decoding off.
    mpg123_param(s->decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Signed 16-bit output at whatever rate and channel count the stream has.
    mpg123_format_none(s->decoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(s->decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    long rate = 0;
    int channels = 0, encoding = 0;
    auto fail = [&](const char* what) {
        error = std::string(what) + " (mpg123: " + mpg123_strerror(s->decoder) + ")";
        mpg123_delete(s->decoder);
        delete s;
        return nullptr;
    };
    if (mpg123_replace_reader_handle(s->decoder, readBlock, seekBlock, nullptr) != MPG123_OK)
        return fail("mpg123 reader");
    if (mpg123_open_handle(s->decoder, s) != MPG123_OK) return fail("not MPEG audio");
    if (mpg123_getformat(s->decoder, &rate, &channels, &encoding) != MPG123_OK) return fail("not MPEG audio");
    // Keep this one format for the whole stream: the device is opened for it.
    mpg123_format_none(s->decoder);
    mpg123_format(s->decoder, rate, channels, MPG123_ENC_SIGNED_16);
    // A scan over every frame gives the exact length also without an encoder tag.
    if (mpg123_scan(s->decoder) != MPG123_OK) return fail("not MPEG audio");
    const off_t length = mpg123_length(s->decoder);
    if (length <= 0) {
        error = "no MPEG audio frames";
        mpg123_close(s->decoder);
        mpg123_delete(s->decoder);
        delete s;
        return nullptr;
    }
    s->rate = static_cast<int>(rate);
    s->channels = channels;
    s->lengthFrames = static_cast<uint64_t>(length);
    return s;
}

bool playAudioStream(AudioStream* s, std::string& error, std::string& note) {
    if (!s) {
        error = "no stream";
        return false;
    }
    if (s->playing) return true;
    if (!audioUp && !initAudio(error)) return false;

    SDL_AudioSpec want{};
    want.freq = s->rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(s->channels);
    want.samples = 1024;
    want.callback = fillDeviceBuffer;
    want.userdata = s;
    SDL_AudioSpec have{};
    s->device = openDevice(want, have);
    if (s->device == 0) {
        const std::string reason = SDL_GetError();
        const char* current = SDL_GetCurrentAudioDriver();
        if (current && std::strcmp(current, fallbackDriver) == 0) {
            error = reason;
            return false;
        }
        SDL_AudioQuit();
        if (SDL_AudioInit(fallbackDriver) != 0) {
            error = reason + "; " + fallbackDriver + " driver: " + SDL_GetError();
            return false;
        }
        s->device = openDevice(want, have);
        if (s->device == 0) {
            error = reason + "; " + fallbackDriver + " driver: " + SDL_GetError();
            return false;
        }
        note = reason;
    }
    if (note.empty() && !initFallbackReason.empty()) note = initFallbackReason;
    initFallbackReason.clear();
    s->deviceFrames = have.samples;
    s->playing = true;
    SDL_PauseAudioDevice(s->device, 0);
    return true;
}

void setAudioStreamVolume(AudioStream* s, int volume) {
    if (!s) return;
    volume = std::clamp(volume, 0, 255);
    if (s->device) SDL_LockAudioDevice(s->device);
    s->volume = volume;
    if (s->device) SDL_UnlockAudioDevice(s->device);
}

uint32_t audioStreamPositionMs(AudioStream* s) {
    if (!s || !s->playing) return 0;
    if (s->stopped) return s->stoppedMs;
    if (s->paused) return s->pausedMs;
    s->lastReportedMs = std::max(s->lastReportedMs, heardMs(s));
    return s->lastReportedMs;
}

void stopAudioStream(AudioStream* s) {
    if (!s || !s->playing || s->stopped) return;
    s->stoppedMs = audioStreamPositionMs(s);
    s->stopped = true;
    SDL_PauseAudioDevice(s->device, 1);
}

void seekAudioStream(AudioStream* s, uint32_t positionMs) {
    if (!s || !s->playing) return;
    // The device lock keeps the callback out while the decoder moves.
    SDL_LockAudioDevice(s->device);
    const off_t frame = static_cast<off_t>(static_cast<uint64_t>(positionMs) * static_cast<uint64_t>(s->rate) / 1000);
    const bool inside = static_cast<uint64_t>(frame) < s->lengthFrames && mpg123_seek(s->decoder, frame, SEEK_SET) >= 0;
    {
        std::lock_guard<std::mutex> lock(s->clockLock);
        s->framesConsumed = 0;
        s->framesBeforeLastCall = 0;
        s->framesDecoded = 0;
        s->musicEnded = !inside;  // past the end: silence, and the clock still runs
    }
    s->baseMs = positionMs;
    s->lastReportedMs = positionMs;
    s->pausedMs = positionMs;
    SDL_UnlockAudioDevice(s->device);
    if (s->stopped) {
        // A stopped stream (the show's end) plays again from here.
        s->stopped = false;
        if (!s->paused) SDL_PauseAudioDevice(s->device, 0);
    }
}

void pauseAudioStream(AudioStream* s, bool pause) {
    if (!s || !s->playing || s->stopped || pause == s->paused) return;
    if (pause) {
        s->pausedMs = audioStreamPositionMs(s);
        s->paused = true;
        SDL_PauseAudioDevice(s->device, 1);
    } else {
        // What the device still held when it paused is dropped: playing
        // resumes exactly at the paused position.
        s->paused = false;
        seekAudioStream(s, s->pausedMs);
        SDL_PauseAudioDevice(s->device, 0);
    }
}

void closeAudioStream(AudioStream* s) {
    if (!s) return;
    // Closing the device waits for the callback thread, so the decoder and the
    // block are unused from here on.
    if (s->device) SDL_CloseAudioDevice(s->device);
    mpg123_close(s->decoder);
    mpg123_delete(s->decoder);
    delete s;
}

bool decodeAudioBlock(const uint8_t* data, size_t sizeBytes, std::vector<int16_t>& pcm, int& rate, int& channels,
                      std::string& error) {
    AudioStream* s = openAudioStream(data, sizeBytes, error);
    if (!s) return false;
    rate = s->rate;
    channels = s->channels;
    pcm.assign(static_cast<size_t>(s->lengthFrames) * static_cast<size_t>(s->channels), 0);
    size_t filled = 0;
    const size_t bytes = pcm.size() * sizeof(int16_t);
    auto* out = reinterpret_cast<unsigned char*>(pcm.data());
    int emptyReads = 0;
    while (filled < bytes) {
        size_t got = 0;
        const int result = mpg123_read(s->decoder, out + filled, bytes - filled, &got);
        filled += got;
        if (got == 0 && ++emptyReads > 16) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;  // the end, or a failure: keep what came
    }
    pcm.resize(filled / sizeof(int16_t));
    closeAudioStream(s);
    return true;
}

AudioStreamInfo audioStreamInfo(AudioStream* s) {
    AudioStreamInfo info;
    if (!s) return info;
    info.rate = s->rate;
    info.channels = s->channels;
    info.lengthFrames = s->lengthFrames;
    info.lengthMs = static_cast<uint32_t>(s->lengthFrames * 1000 / static_cast<uint64_t>(s->rate));
    info.deviceFrames = s->deviceFrames;
    std::lock_guard<std::mutex> lock(s->clockLock);
    info.framesConsumed = s->framesConsumed;
    info.framesDecoded = s->framesDecoded;
    info.musicEnded = s->musicEnded;
    return info;
}

}  // namespace platform
