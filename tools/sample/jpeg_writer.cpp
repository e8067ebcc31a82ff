/*
 * Saves 8-bit pixel buffers as JPEG or PNG through DevIL. Both writers go through saveImage, which
 * initialises DevIL once, loads the pixels into a fresh DevIL image marked as top row first, saves
 * it, reads out DevIL's pending errors and deletes the image before reporting.
 */
#include "tools/sample/jpeg_writer.h"

#include <IL/il.h>

namespace sample {

static void startDevil() {
    // A plain static flag, so the first save initialises DevIL and every later call skips it.
    static bool started = false;
    if (started) return;
    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    // The canvas is top row first; tell DevIL so it writes the rows in that order.
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    started = true;
}

// Saves top-row-first pixels through DevIL as `type` (IL_JPG or IL_PNG).
static bool saveImage(const uint8_t* pixels, int width, int height, int channels, ILenum format, ILenum type,
                      const std::string& path, std::string& error) {
    startDevil();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    bool ok = ilTexImage(static_cast<ILuint>(width), static_cast<ILuint>(height), 1, static_cast<ILubyte>(channels),
                         format, IL_UNSIGNED_BYTE, const_cast<uint8_t*>(pixels)) == IL_TRUE;
    if (ok) {
        ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
        if (type == IL_JPG) ilSetInteger(IL_JPG_QUALITY, 92);
        ok = ilSave(type, path.c_str()) == IL_TRUE;
    }
    // The loop below drains DevIL's error queue so that no error carries over into the next save;
    // the code reported is the last one read.
    ILenum code = IL_NO_ERROR;
    ILenum last;
    while ((last = ilGetError()) != IL_NO_ERROR) code = last;
    ilDeleteImages(1, &image);
    if (!ok) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%04X", code);
        error = "cannot write " + path + " (DevIL error " + text + ")";
    }
    return ok;
}

bool writeJpeg(const Canvas& canvas, const std::string& path, std::string& error) {
    return saveImage(canvas.pixels.data(), canvas.width, canvas.height, canvas.channels,
                     canvas.channels == 1 ? IL_LUMINANCE : IL_RGB, IL_JPG, path, error);
}

bool writePngRgba(const uint8_t* rgba, int width, int height, const std::string& path, std::string& error) {
    return saveImage(rgba, width, height, 4, IL_RGBA, IL_PNG, path, error);
}

}  // namespace sample
