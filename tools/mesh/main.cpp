// glimmerwake-mesh: converts a Wavefront OBJ mesh into the compact 3DS layout
// the show reads from data\objects\, with its lights, texture name and scales.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/mesh/obj_mesh.h"
#include "version/version.h"

namespace {

// "X,Y,Z" or "X,Y,Z,R,G,B".
bool parseLight(const std::string& text, assets::ModelLight& light, std::string& error) {
    // Values are split on commas, and each item must parse completely: "1.5x" fails because stof
    // used 3 of its 4 characters, and an empty item as in "1,,2" throws and is reported the same
    // way.
    std::vector<float> values;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        try {
            size_t used = 0;
            values.push_back(std::stof(item, &used));
            if (used != item.size()) throw std::invalid_argument(item);
        } catch (const std::exception&) {
            error = "--light " + text + ": '" + item + "' is not a number";
            return false;
        }
    }
    // Example: "0,5,-10" sets the position and a white colour 1,1,1; "0,5,-10,1,0.5,0" also sets
    // the colour; "1,2" is refused.
    if (values.size() != 3 && values.size() != 6) {
        error = "--light " + text + ": give X,Y,Z or X,Y,Z,R,G,B";
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        light.position[k] = values[k];
        light.colour[k] = values.size() == 6 ? values[3 + k] : 1.0f;
    }
    return true;
}

// Writes bytes to path; a failed write says why and leaves no partial file
// (a device such as /dev/full is written to, never removed).
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    // The file is truncated or created at once, so on failure the removal below is what keeps a
    // partial file from staying.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    // fflush brings buffered write errors to light before fclose, and errno is saved right away so
    // fclose cannot replace the write's reason.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    int writeErrno = errno;
    // errno is taken from fclose only when the write itself had succeeded.
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) {
        error = "cannot write '" + path + "': " + std::strerror(writeErrno);
        struct stat info {};
        // Only a regular file is removed, so a failed write to a device leaves the device in
        // place.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());  // never a device
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "glimmerwake-mesh: convert a Wavefront OBJ mesh into the show's compact 3DS layout.\n"
        "Positions are in the show's axes (y up, the camera looks along +z from z = -20); faces are\n"
        "split into triangles and their corners reversed, since the show draws clockwise fronts;\n"
        "texture coordinates are flipped vertically (the show's textures hold the top row first).\n"
        "Positions and texture coordinates are stored as 16-bit values (the upper half of a float),\n"
        "rounded to the nearest; at most 65535 vertices and faces."};
    app.set_version_flag("--version", version::versionLine("glimmerwake-mesh"));
    std::string objPath, outPath, textureName;
    std::vector<std::string> lightTexts;
    std::vector<float> uvScale = {1.0f, 1.0f};
    bool noLights = false;
    meshtool::ObjReadOptions options;
    app.add_option("OBJ_FILE", objPath, "the mesh to convert")->required();
    app.add_option("OUT_3DS", outPath, "the file to write")->required();
    app.add_option("--texture", textureName,
                   "texture picture: a JPEG member name under data\\objects\\ (at most 20 bytes)");
    app.add_option("--light", lightTexts,
                   "a point light X,Y,Z or X,Y,Z,R,G,B (repeatable; the show uses the first 8). "
                   "Default: one white light at 0,0,-100, on the camera's side");
    app.add_flag("--no-lights", noLights, "write no light (the mesh is lit by the ambient term only)");
    // expected(2) with a ',' delimiter takes "--uv-scale 2,0.5" as S = 2 and T = 0.5.
    app.add_option("--uv-scale", uvScale, "factors S,T applied to the texture coordinates (default 1,1)")
        ->expected(2)
        ->delimiter(',');
    app.add_flag("--keep-winding", options.keepWinding, "write face corners in the OBJ's order");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the parse error; a zero status stays 0, and any
        // other parse outcome becomes 2, the same status used for bad --light values and
        // conflicting flags.
        int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    assets::Model3dsSource mesh;
    std::string error;
    // Lights are parsed before any file is read, so a bad --light fails with status 2 without
    // touching the input.
    for (const std::string& text : lightTexts) {
        assets::ModelLight light{};
        if (!parseLight(text, light, error)) {
            std::fprintf(stderr, "glimmerwake-mesh: %s\n", error.c_str());
            return 2;
        }
        mesh.lights.push_back(light);
    }
    if (noLights && !mesh.lights.empty()) {
        std::fprintf(stderr, "glimmerwake-mesh: --no-lights and --light exclude each other\n");
        return 2;
    }
    // When neither flag is given, one white light is placed at 0,0,-100.
    if (!noLights && mesh.lights.empty()) mesh.lights.push_back({{0.0f, 0.0f, -100.0f}, {1.0f, 1.0f, 1.0f}});
    // This is only a warning: every light given is still passed to writeModel3ds.
    if (mesh.lights.size() > 32) {
        std::fprintf(stderr, "glimmerwake-mesh: warning: %zu lights given; the show reads 32 and lights 8\n",
                     mesh.lights.size());
    }
    mesh.textureName = textureName;
    mesh.uvScaleS = uvScale[0];
    mesh.uvScaleT = uvScale[1];

    std::string text;
    // Reading, converting, encoding and writing run in that order, and a failure at any step
    // returns 1 with that step's message.
    if (!meshtool::readBoundedFile(objPath, meshtool::kMaxObjFileBytes, text, error)) {
        std::fprintf(stderr, "glimmerwake-mesh: %s\n", error.c_str());
        return 1;
    }
    if (!meshtool::readObjMesh(text, options, mesh, error)) {
        std::fprintf(stderr, "glimmerwake-mesh: %s: %s\n", objPath.c_str(), error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!assets::writeModel3ds(mesh, bytes, error)) {
        std::fprintf(stderr, "glimmerwake-mesh: %s: %s\n", objPath.c_str(), error.c_str());
        return 1;
    }
    if (!writeWholeFile(outPath, bytes, error)) {
        std::fprintf(stderr, "glimmerwake-mesh: %s\n", error.c_str());
        return 1;
    }
    // Counts come from the converted mesh, at three floats per vertex position and three indices
    // per triangle; the texture prefix and name are printed only when a name was given.
    std::printf("%s: %zu vertices, %zu faces, %zu lights%s%s\n", outPath.c_str(), mesh.positions.size() / 3,
                mesh.faces.size() / 3, mesh.lights.size(), textureName.empty() ? "" : ", texture data\\objects\\",
                textureName.c_str());
    return 0;
}
