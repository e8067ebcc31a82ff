// Music (placeholder until implemented: no stream is ever opened).
#include "timeline/music.h"

namespace timeline {

MusicStream* musicStream = nullptr;

MusicStream* startMusic() { return nullptr; }
void closeMusic(MusicStream*) {}
uint32_t musicStreamTimeMs(MusicStream*) { return 0; }
void musicStreamStop(MusicStream*) {}

}  // namespace timeline
