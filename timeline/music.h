// The music: one MPEG entry of the archive, played once from memory; its heard
// position is the show's clock. Stands behind the sound-library calls the
// show makes (init, open from memory, play, volume, position, stop, close).
#pragma once

#include <cstdint>

namespace timeline {

struct MusicStream;  // opaque; null when no stream was opened

extern MusicStream* musicStream;

// Once per run: fetches appSettings.musicFileName from the archive and starts it.
MusicStream* startMusic();
// Once per run: closes the stream, then releases the music's memory.
void closeMusic(MusicStream* stream);

// Milliseconds of the music heard so far (0 for a null stream).
uint32_t musicStreamTimeMs(MusicStream* stream);
void musicStreamStop(MusicStream* stream);

}  // namespace timeline
