// TextWriter: ten words that gather out of glowing particles in their windows.
#pragma once

#include <cstdint>

namespace overlay {

void textWriterDraw(uint32_t localTimeMs);
void textWriterPrepare();
void textWriterLoad();

}  // namespace overlay
