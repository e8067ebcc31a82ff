// GDI-style text into a 32-bit bottom-up bitmap, on fontconfig (which face)
// and FreeType (which pixels). The cell convention follows Windows: a font
// asked for with a positive height h is scaled so that its ascent + descent
// (usWinAscent + usWinDescent of the OS/2 table) is h pixels, and the text's
// y is the top of that cell. TA_CENTER places the centre of the line's
// advance width on x. GDI does not kern in TextOut, so neither do we.
#include "platform/text_raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// The loaded face is kept between calls: a caller usually renders several
// words in the same face and size.
struct TextRasterState {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string faceName;  // the family asked for
    std::string fontFile;  // what fontconfig matched it to
    bool embolden = false;
    bool fontConfigStarted = false;  // FcInit succeeded and FcFini is owed
};

TextRasterState state;

// Windows-1252 bytes 0x80..0x9F; the rest of the code page equals Latin-1.
// Unassigned bytes keep their own value, as GDI does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t cp1252ToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
    return byte;
}

void releaseFace() {
    if (state.face) FT_Done_Face(state.face);
    state.face = nullptr;
    state.faceName.clear();
    state.fontFile.clear();
}

// Finds the bold face of the family through fontconfig (which substitutes a
// similar family when the named one is not installed) and opens it.
bool openFace(const char* faceName, std::string& error) {
    if (state.face && state.faceName == faceName) return true;
    releaseFace();
    if (!state.library && FT_Init_FreeType(&state.library) != 0) {
        state.library = nullptr;
        error = "FreeType could not be initialised";
        return false;
    }
    if (!FcInit()) {
        error = "fontconfig could not be initialised";
        return false;
    }
    state.fontConfigStarted = true;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        if (match) FcPatternDestroy(match);
        error = std::string("no font found for '") + faceName + "' (is fonts-dejavu-core installed?)";
        return false;
    }
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    std::string path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);

    if (FT_New_Face(state.library, path.c_str(), index, &state.face) != 0) {
        state.face = nullptr;
        error = "cannot load the font " + path;
        return false;
    }
    if (!FT_IS_SCALABLE(state.face)) {
        releaseFace();
        error = "the font " + path + " is not scalable";
        return false;
    }
    state.faceName = faceName;
    state.fontFile = path;
    state.embolden = weight < FC_WEIGHT_DEMIBOLD;
    return true;
}

// The Windows cell of the face in font units: usWinAscent and usWinDescent,
// or the horizontal header's values for a font without an OS/2 table.
void cellInFontUnits(FT_Face face, double& ascent, double& descent) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFFu && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    } else {
        ascent = face->ascender;
        descent = -face->descender;
    }
    if (ascent + descent <= 0) {
        ascent = face->units_per_EM * 0.8;
        descent = face->units_per_EM * 0.2;
    }
}

// Adds one rendered glyph, whose top-left pixel lands at (left, top) of the
// top-down image, into the bottom-up 32-bit block. Overlapping glyphs keep the
// larger coverage.
void blendGlyph(const FT_Bitmap& bitmap, int32_t left, int32_t top, uint32_t* pixels, uint32_t width,
                uint32_t rows) {
    const uint32_t pitch = static_cast<uint32_t>(std::abs(bitmap.pitch));
    for (uint32_t r = 0; r < bitmap.rows; ++r) {
        const int64_t imageRow = static_cast<int64_t>(top) + r;
        if (imageRow < 0 || imageRow >= static_cast<int64_t>(rows)) continue;
        const uint32_t sourceRow = bitmap.pitch >= 0 ? r : bitmap.rows - 1 - r;
        const uint8_t* source = bitmap.buffer + static_cast<size_t>(sourceRow) * pitch;
        uint8_t* destinationRow =
            reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(rows - 1 - imageRow) * width);
        for (uint32_t c = 0; c < bitmap.width; ++c) {
            const int64_t imageColumn = static_cast<int64_t>(left) + c;
            if (imageColumn < 0 || imageColumn >= static_cast<int64_t>(width)) continue;
            uint8_t coverage;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                coverage = (source[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            } else {
                coverage = source[c];
            }
            if (coverage == 0) continue;
            uint8_t* pixel = destinationRow + imageColumn * 4;
            const uint8_t level = std::max(pixel[0], coverage);
            pixel[0] = level;  // blue
            pixel[1] = level;  // green
            pixel[2] = level;  // red
            pixel[3] = 0;
        }
    }
}

}  // namespace

bool renderTextToBitmap(int32_t x, int32_t y, int32_t cellHeightPx, const char* text, uint32_t length,
                        const char* faceName, uint32_t* pixels, uint32_t width, uint32_t rows,
                        std::string& error) {
    if (!pixels || width == 0 || rows == 0) {
        error = "no bitmap to render into";
        return false;
    }
    std::memset(pixels, 0, static_cast<size_t>(width) * rows * 4);
    if (cellHeightPx <= 0) {
        error = "the character cell height must be positive";
        return false;
    }
    if (!openFace(faceName ? faceName : "", error)) return false;
    FT_Face face = state.face;

    double cellAscent = 0, cellDescent = 0;
    cellInFontUnits(face, cellAscent, cellDescent);
    const double scale = cellHeightPx / (cellAscent + cellDescent);  // pixels per font unit
    const FT_F26Dot6 emSize = static_cast<FT_F26Dot6>(std::lround(face->units_per_EM * scale * 64.0));
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(emSize, 1), 72, 72) != 0) {
        error = "the font " + state.fontFile + " cannot be scaled to " + std::to_string(cellHeightPx) + " pixels";
        return false;
    }
    const int32_t baseline = y + static_cast<int32_t>(std::lround(cellAscent * scale));

    // TA_CENTER: the line's advance width decides where the pen starts.
    int64_t advance26 = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const FT_UInt glyph = FT_Get_Char_Index(face, cp1252ToUnicode(static_cast<uint8_t>(text[i])));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) continue;
        if (state.embolden) FT_GlyphSlot_Embolden(face->glyph);
        advance26 += face->glyph->advance.x;
    }
    int64_t pen = static_cast<int64_t>(x) - (advance26 / 64) / 2;

    for (uint32_t i = 0; i < length; ++i) {
        const FT_UInt glyph = FT_Get_Char_Index(face, cp1252ToUnicode(static_cast<uint8_t>(text[i])));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (state.embolden) FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            blendGlyph(slot->bitmap, static_cast<int32_t>(pen + slot->bitmap_left), baseline - slot->bitmap_top,
                       pixels, width, rows);
        }
        pen += slot->advance.x / 64;
    }
    return true;
}

const std::string& textRasterFontFile() { return state.fontFile; }

void releaseTextRaster() {
    releaseFace();
    if (state.library) FT_Done_FreeType(state.library);
    state.library = nullptr;
    // fontconfig keeps its configuration and font list until told to let go;
    // nothing else in the program uses it, so it is released with the face
    // (a later render starts it again).
    if (state.fontConfigStarted) FcFini();
    state.fontConfigStarted = false;
}

}  // namespace platform
