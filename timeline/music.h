// The music: one MPEG entry of the archive, played once from memory; its heard
// position is the show's clock. Stands behind the sound-library calls the
// show makes (init, open from memory, play, volume, position, stop, close).
#pragma once

#include <cstdint>

namespace timeline {

struct MusicStream;  // opaque; null when no stream was opened

extern MusicStream* musicStream;

// Each does its work once per run.
extern uint8_t musicStarted;
extern uint8_t musicClosed;

// Once per run: fetches appSettings.musicFileName from the archive and starts it
// at full volume. Null when it cannot be heard (no MUSIC line, no such entry,
// not MPEG audio, no sound output at all), after one warning line saying why;
// null with --mute (a line only with --verbose), and null on every later call.
MusicStream* startMusic();
// startMusic's second half, on a block already fetched (tests feed their own):
// takes the block, which is released with std::free by closeMusic.
MusicStream* startMusicFromMemory(uint8_t* data, uint32_t sizeBytes, const char* name);
// Once per run: closes the stream (any the module opened, whatever is passed),
// shuts sound output down, then releases the music's memory.
void closeMusic(MusicStream* stream);

// Milliseconds of the music heard so far (0 for a null stream). Never decreases
// (but for musicStreamSeek) and keeps growing after the music's last frame, through silence.
uint32_t musicStreamTimeMs(MusicStream* stream);
// Stops playback; the position stays where it was.
void musicStreamStop(MusicStream* stream);

// Authoring: playback moved to positionMs (the heard position is re-based
// there), and paused / resumed with the position held still.
void musicStreamSeek(MusicStream* stream, uint32_t positionMs);
void musicStreamPause(MusicStream* stream, bool pause);

// The music block and its size while the module holds it (tests check the release).
const uint8_t* musicData();
uint32_t musicSize();

// Closes anything open and clears the once-only flags (tests).
void resetMusic();

}  // namespace timeline
