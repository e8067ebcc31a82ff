// TextWriter (placeholder until implemented).
#include "effects/overlay/text_writer.h"

namespace overlay {

void textWriterDraw(uint32_t) {}
void textWriterPrepare() {}
void textWriterLoad() {}

}  // namespace overlay
