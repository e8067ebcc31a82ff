// FXLOADOBJ meshes as display lists. Each list enables lighting, turns on the
// mesh's lights (at most eight, positional, given inside the list so they move
// with the object), sets colour material and a white specular, binds or
// disables the mesh's texture, and draws one batch of triangles. It leaves
// that state set: the Object effect's sweep relies on it.
#include "assets/display_lists.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/progress.h"
#include "platform/gl.h"
#include "assets/fetch.h"
#include "assets/warn_once.h"

namespace assets {

uint32_t objectDisplayLists[kObjectDisplayListCount];

namespace {

// Every mesh built for an FXLOADOBJ line, by the line's file name, with the
// GL objects it owns. A reload that reuses meshes takes lists from here
// instead of reading the archive again.
struct BuiltMesh {
    std::string fileName;
    uint32_t list = 0;
    uint32_t texture = 0;
    std::vector<std::string> entries;  // what building it read: the mesh, its texture, the kept mesh
};
std::vector<BuiltMesh> builtMeshes;
bool reuseMeshes = false;

void deleteMeshObjects(const BuiltMesh& mesh) {
    if (mesh.list) glDeleteLists(mesh.list, 1);
    const GLuint texture = mesh.texture;
    if (texture) glDeleteTextures(1, &texture);
}

BuiltMesh* builtMesh(const char* fileName) {
    for (BuiltMesh& mesh : builtMeshes) {
        if (mesh.fileName == fileName) return &mesh;
    }
    return nullptr;
}

bool modelHeld(const Model3ds& model) { return model.vertices != nullptr; }

}  // namespace

void reuseBuiltMeshes(bool reuse) { reuseMeshes = reuse; }

void releaseBuiltMeshes() {
    for (const BuiltMesh& mesh : builtMeshes) deleteMeshObjects(mesh);
    builtMeshes.clear();
    for (uint32_t& list : objectDisplayLists) list = 0;
}

uint32_t releaseBuiltMeshesReading(const std::function<bool(const std::string& entryName)>& changed) {
    uint32_t released = 0;
    for (size_t i = 0; i < builtMeshes.size();) {
        const BuiltMesh& mesh = builtMeshes[i];
        if (std::none_of(mesh.entries.begin(), mesh.entries.end(), changed)) {
            ++i;
            continue;
        }
        // The kept mesh of the number is read again with the list.
        const int number = objectFileNumber(mesh.fileName.c_str());
        if (number == 6) freeModel(keptModel6);
        if (number == 7) freeModel(keptModel7);
        deleteMeshObjects(mesh);
        builtMeshes.erase(builtMeshes.begin() + static_cast<std::ptrdiff_t>(i));
        ++released;
    }
    return released;
}

int objectFileNumber(const char* fileName) {
    if (!fileName) return 0;
    char digits[3] = {0, 0, 0};
    for (int i = 0; i < 5 && fileName[i] != '\0'; ++i) {
        if (i >= 3) digits[i - 3] = fileName[i];  // a shorter name gives fewer characters
    }
    const char* p = digits;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return negative ? -value : value;
}

// The mesh texture: mipmapped RGB, whatever the picture's own channel count.
static uint32_t makeMeshTexture(const ImageData& image) {
    std::vector<uint8_t> converted;
    const uint8_t* pixels = imagePixelsAs(image, 3, converted);
    GLuint texture = 0;
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // 3-byte rows are not padded
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, GLint(image.width), GLint(image.height), GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
    return texture;
}

uint32_t compileModelDisplayList(const Model3ds& model, uint32_t* textureMade) {
    const bool textured = model.texture.pixels && model.texture.width > 0 && model.texture.height > 0;
    const uint32_t texture = textured ? makeMeshTexture(model.texture) : 0;
    if (textureMade) *textureMade = texture;

    const GLuint list = glGenLists(1);
    if (list == 0) return 0;
    glNewList(list, GL_COMPILE);
    glEnable(GL_LIGHTING);
    for (int unit = 0; unit < 8; ++unit) glDisable(GL_LIGHT0 + unit);
    const uint32_t lights = model.lightCount < 8 ? model.lightCount : 8;
    for (uint32_t i = 0; i < lights; ++i) {
        const ModelLight& light = model.lights[i];
        const GLenum unit = GL_LIGHT0 + i;
        const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const GLfloat colour[4] = {light.colour[0], light.colour[1], light.colour[2], 1.0f};
        const GLfloat position[4] = {light.position[0], light.position[1], light.position[2], 1.0f};
        glLightfv(unit, GL_AMBIENT, ambient);
        glLightfv(unit, GL_DIFFUSE, colour);
        glLightfv(unit, GL_SPECULAR, colour);
        glLightfv(unit, GL_POSITION, position);
        glEnable(unit);
    }
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, white);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }

    // Texture coordinates only with both a texture and coordinates; a vertex
    // past the coordinate list gets (0, 0).
    const bool withUvs = textured && model.uvs && model.uvCount > 0;
    glBegin(GL_TRIANGLES);
    for (uint32_t f = 0; f < model.faceCount && model.faces; ++f) {
        for (int corner = 0; corner < 3; ++corner) {
            const uint32_t v = model.faces[3 * f + corner];
            if (v >= model.vertexCount) continue;  // the reader leaves no such faces
            glNormal3fv(&model.normals[3 * v]);
            if (withUvs) {
                const float u = v < model.uvCount ? model.uvs[2 * v] : 0.0f;
                const float t = v < model.uvCount ? model.uvs[2 * v + 1] : 0.0f;
                glTexCoord2f(model.uvScaleS * u, model.uvScaleT * t);
            }
            glVertex3fv(&model.vertices[3 * v]);
        }
    }
    glEnd();
    glEndList();
    return list;
}

uint32_t buildModelDisplayList(const char* archivePath, uint32_t* textureMade) {
    readModel3ds(scratchModel, archivePath);
    const uint32_t list = compileModelDisplayList(scratchModel, textureMade);
    core::loadProgress += 0.029f;
    core::pumpOneMessage();
    freeModel(scratchModel);  // the texture object stays with the list
    return list;
}

void loadObjectFile(const char* fileName) {
    // The kept mesh is usually the same file as the list's: its problems are said once.
    WarningsOnce onePerProblem;
    const int number = objectFileNumber(fileName);
    if (number < 1 || number > kObjectDisplayListCount) {
        const char* name = fileName ? fileName : "";
        if (number == 0) {
            warnAsset("FXLOADOBJ %s: the name carries no file number in its 4th and 5th characters; name it like "
                      "xx001.3ds (numbers 1 to %d); not loaded",
                      name, kObjectDisplayListCount);
        } else {
            warnAsset("FXLOADOBJ %s: file number %d has no display-list slot; name it like xx001.3ds (numbers 1 to "
                      "%d); not loaded",
                      name, number, kObjectDisplayListCount);
        }
        // No list is built, but the bar moves for every FXLOADOBJ line, as
        // the length of the loading screen was made for.
        core::loadProgress += 0.029f;
        core::pumpOneMessage();
        return;
    }
    // The point and sweep modes always use these two files, whatever the
    // script line named; loading the number again replaces the kept mesh.
    Model3ds* kept = number == 7 ? &keptModel7 : number == 6 ? &keptModel6 : nullptr;
    BuiltMesh* built = builtMesh(fileName);
    FetchRecorder reading;
    if (reuseMeshes && built) {
        objectDisplayLists[number - 1] = built->list;
        if (!kept || modelHeld(*kept)) return;
    } else {
        // Built again (the same line twice, or a fresh load): the older
        // objects of that name go, as nothing draws them any more.
        if (built) deleteMeshObjects(*built);
        else built = &builtMeshes.emplace_back(BuiltMesh{fileName, 0, 0, {}});
        built->entries.clear();
        const std::string path = std::string("data\\objects\\") + fileName;
        built->list = buildModelDisplayList(path.c_str(), &built->texture);
        objectDisplayLists[number - 1] = built->list;
    }
    if (kept) {
        freeModel(*kept);
        readModel3ds(*kept, number == 7 ? "data\\objects\\xx007.3ds" : "data\\objects\\xx006.3ds");
        orderFacesByDistance(*kept);
    }
    built->entries.insert(built->entries.end(), reading.names().begin(), reading.names().end());
}

}  // namespace assets
