// Image loading (placeholder until implemented).
#include "assets/image.h"

namespace assets {

void loadImage(ImageData& image, const char*) { image = ImageData{}; }

}  // namespace assets
