#include "tools/sample/jpeg_writer.h"

#include <IL/il.h>

namespace sample {

static void startDevil() {
    static bool started = false;
    if (started) return;
    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    // The canvas is top row first; tell DevIL so it writes the rows in that order.
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    started = true;
}

bool writeJpeg(const Canvas& canvas, const std::string& path, std::string& error) {
    startDevil();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    const ILenum format = canvas.channels == 1 ? IL_LUMINANCE : IL_RGB;
    bool ok = ilTexImage(static_cast<ILuint>(canvas.width), static_cast<ILuint>(canvas.height), 1,
                         static_cast<ILubyte>(canvas.channels), format, IL_UNSIGNED_BYTE,
                         const_cast<uint8_t*>(canvas.pixels.data())) == IL_TRUE;
    if (ok) {
        ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
        ilSetInteger(IL_JPG_QUALITY, 92);
        ok = ilSave(IL_JPG, path.c_str()) == IL_TRUE;
    }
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

bool writePngRgba(const uint8_t* rgba, int width, int height, const std::string& path, std::string& error) {
    startDevil();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    bool ok = ilTexImage(static_cast<ILuint>(width), static_cast<ILuint>(height), 1, 4, IL_RGBA, IL_UNSIGNED_BYTE,
                         const_cast<uint8_t*>(rgba)) == IL_TRUE;
    if (ok) {
        ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
        ok = ilSave(IL_PNG, path.c_str()) == IL_TRUE;
    }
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

}  // namespace sample
