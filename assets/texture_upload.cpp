// Level-0 texture uploads of decoded pictures.
#include "assets/texture_upload.h"

#include <vector>

#include "platform/gl.h"

namespace assets {

void uploadImageLevel0(const ImageData& image, uint32_t format, uint8_t emptyFill, TexelSummary* summary,
                       const TexelSummary* decoded) {
    // The first upload has a context to ask; later pictures are then refused
    // from their header when they claim more than this GL can hold.
    static bool limitKnown = false;
    if (!limitKnown) {
        GLint maxSide = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
        if (maxSide > 0) setGlMaxTextureSize(uint32_t(maxSide));
        limitKnown = true;
    }
    const int channels = format == GL_LUMINANCE ? 1 : 3;
    // A colour picture decoded as opaque RGBA goes in as it is, into an RGBA
    // texture: sampled, its alpha of 1 is what an RGB texture gives, and the
    // GL copies the texels instead of converting each one.
    const bool opaqueRgba = channels == 3 && image.pixels && image.bytesPerPixel == 4 && image.alphaOpaque &&
                            image.width > 0 && image.height > 0;
    const int uploaded = opaqueRgba ? 4 : channels;
    std::vector<uint8_t> converted;
    const uint8_t* pixels = opaqueRgba ? image.pixels : imagePixelsAs(image, channels, converted);
    uint32_t width = image.width;
    uint32_t height = image.height;
    uint8_t emptyTexel[3] = {emptyFill, emptyFill, emptyFill};
    if (!pixels || width == 0 || height == 0) {
        pixels = emptyTexel;
        width = height = 1;
    }
    if (summary) {
        const bool asDecoded = decoded && decoded->known() && pixels == image.pixels &&
                               image.bytesPerPixel == uploaded && decoded->width == width &&
                               decoded->height == height;
        *summary = asDecoded ? *decoded : summarizeTexels(pixels, width, height, uploaded, channels);
    }
    // Rows of 1- and 3-byte pixels are not padded to 4 bytes.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (opaqueRgba)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, channels, GLsizei(width), GLsizei(height), 0, format, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
}

}  // namespace assets
