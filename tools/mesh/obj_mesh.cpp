// Wavefront OBJ reader for the mesh converter.
#include "tools/mesh/obj_mesh.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace meshtool {

// Reads the whole file into text and refuses anything over maxBytes; on any failure, text is left
// empty and error says why.
bool readBoundedFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Read in blocks until the end or one byte past the bound, so a device or
    // a pipe that never ends (/dev/zero) is refused as soon as it is too long.
    char block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0) {
            // A read interrupted by a signal is retried rather than treated as an error.
            if (errno == EINTR) continue;
            error = "cannot read '" + path + "': " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        // The check runs before appending, so text never exceeds maxBytes, and a file of exactly
        // maxBytes is accepted. The message shows the bound in whole MiB, rounded down by the
        // shift.
        if (text.size() + size_t(got) > maxBytes) {
            error = "'" + path + "' is larger than " + std::to_string(maxBytes >> 20) +
                    " MiB, more than any mesh the show can hold";
            ok = false;
            break;
        }
        text.append(block, size_t(got));
    }
    ::close(fd);
    if (!ok) text.clear();
    return ok;
}

namespace {

// from_chars takes no leading '+', so one is skipped first; the whole word must be consumed, so
// "1.0f" is refused.
bool parseFloat(const std::string& word, float& value) {
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// The whole text must be an integer, so "3x" is refused, and an empty field such as the one in
// "/2" fails.
bool parseIndex(const std::string& text, long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// An OBJ index is 1-based, or negative counting back from the last element.
// -(index + 1) cannot overflow, even for the most negative long.
bool resolveIndex(long index, size_t count, size_t& resolved) {
    // Example with count 4: index 4 gives 3, -1 gives 3 and -4 gives 0, while 0, 5 and -5 all
    // fail.
    if (index > 0 && size_t(index) <= count) {
        resolved = size_t(index) - 1;
        return true;
    }
    if (index < 0) {
        const unsigned long back = static_cast<unsigned long>(-(index + 1));  // 0 for -1
        if (back < count) {
            resolved = count - 1 - back;
            return true;
        }
    }
    return false;
}

}  // namespace

// Turns OBJ text into mesh positions, uvs and triangle faces, clearing the mesh's arrays first; on
// failure, error names the offending line. Each distinct pair of position and texture coordinate
// becomes one output vertex, because the output keeps one index per corner for both.
bool readObjMesh(const std::string& text, const ObjReadOptions& options, assets::Model3dsSource& mesh,
                 std::string& error) {
    std::vector<float> positions;  // x, y, z per OBJ position
    std::vector<float> texcoords;  // u, v per OBJ texture coordinate
    // Key 0 in the second slot means the corner named no texture coordinate, which is why real
    // coordinates are stored as index + 1.
    std::map<std::pair<size_t, size_t>, uint32_t> vertexOf;  // (position, texcoord + 1 or 0) -> vertex
    std::vector<uint32_t> triangles;
    bool anyTexcoord = false;
    mesh.positions.clear();
    mesh.uvs.clear();
    mesh.faces.clear();

    std::istringstream lines(text);
    std::string line;
    size_t lineNumber = 0;
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (line.size() > kMaxObjLineBytes) {
            return fail("longer than " + std::to_string(kMaxObjLineBytes) + " bytes; this is not an OBJ text");
        }
        // Text after '#' is a comment and is dropped before the line is split into words; a line
        // left with no words is skipped.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);

        if (keyword == "v") {
            // Any fourth number and beyond, such as a w weight, is ignored.
            if (args.size() < 3) return fail("a position needs three numbers");
            for (int k = 0; k < 3; ++k) {
                float value;
                if (!parseFloat(args[k], value)) return fail("'" + args[k] + "' is not a number");
                positions.push_back(value);
            }
        } else if (keyword == "vt") {
            if (args.empty()) return fail("a texture coordinate needs at least one number");
            // A texture coordinate with a single number leaves v at 0.
            float uv[2] = {0.0f, 0.0f};
            for (size_t k = 0; k < 2 && k < args.size(); ++k) {
                if (!parseFloat(args[k], uv[k])) return fail("'" + args[k] + "' is not a number");
            }
            texcoords.push_back(uv[0]);
            texcoords.push_back(uv[1]);
        } else if (keyword == "f") {
            if (args.size() < 3) return fail("a face needs at least three corners");
            std::vector<uint32_t> corners;
            for (const std::string& corner : args) {
                // Corners may be written p, p/t, p//n or p/t/n; only p and t are read, and the
                // normal index is ignored.
                size_t slash = corner.find('/');
                long positionIndex = 0;
                if (!parseIndex(corner.substr(0, slash), positionIndex)) {
                    return fail("bad face corner '" + corner + "'");
                }
                size_t position;
                // Indices resolve against the elements read so far, so a face can only name v and
                // vt lines above it.
                if (!resolveIndex(positionIndex, positions.size() / 3, position)) {
                    return fail("face corner '" + corner + "' names a position that does not exist");
                }
                size_t texcoordKey = 0;
                if (slash != std::string::npos) {
                    size_t second = corner.find('/', slash + 1);
                    std::string texcoordText = corner.substr(slash + 1, second == std::string::npos
                                                                            ? std::string::npos
                                                                            : second - slash - 1);
                    if (!texcoordText.empty()) {
                        long texcoordIndex = 0;
                        size_t texcoord;
                        if (!parseIndex(texcoordText, texcoordIndex) ||
                            !resolveIndex(texcoordIndex, texcoords.size() / 2, texcoord)) {
                            return fail("face corner '" + corner + "' names a texture coordinate that does not exist");
                        }
                        texcoordKey = texcoord + 1;
                        anyTexcoord = true;
                    }
                }
                // The new vertex's number is the map size before insertion, so vertices are
                // numbered 0, 1, 2 and so on in order of first use, and a repeated pair reuses its
                // number.
                auto [it, added] = vertexOf.try_emplace({position, texcoordKey}, uint32_t(vertexOf.size()));
                // Only numbers below kMax3dsItems are allowed, so the mesh holds at most
                // kMax3dsItems distinct vertices.
                if (added && it->second >= assets::kMax3dsItems) {
                    return fail("more than 65535 distinct vertices; the show's mesh layout holds no more");
                }
                corners.push_back(it->second);
            }
            // Faces become a fan from the first corner, and an n-corner face makes n-2 triangles.
            // For a quad a,b,c,d the reversed order gives (a,c,b),(a,d,c); with keepWinding it
            // gives (a,b,c),(a,c,d).
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                triangles.push_back(corners[0]);
                triangles.push_back(options.keepWinding ? corners[k] : corners[k + 1]);
                triangles.push_back(options.keepWinding ? corners[k + 1] : corners[k]);
            }
            // The limit is checked after each face, so the error names the line that crossed it.
            if (triangles.size() / 3 > assets::kMax3dsItems) {
                return fail("more than 65535 triangles; the show's mesh layout holds no more");
            }
        }
        // Normals, groups, smoothing, objects and materials carry nothing the show reads.
    }
    // Positions and texture coordinates that no face uses never become vertices, and a file
    // without faces is refused.
    if (triangles.empty()) {
        error = "the file has no faces";
        return false;
    }

    const size_t vertexCount = vertexOf.size();
    mesh.positions.assign(vertexCount * 3, 0.0f);
    // Uvs are written only if some corner had a texture coordinate; corners without one then get
    // 0,0.
    if (anyTexcoord) mesh.uvs.assign(vertexCount * 2, 0.0f);
    // The map iterates in key order, but each vertex is written at its own number, so that order
    // does not affect the output.
    for (const auto& [key, vertex] : vertexOf) {
        for (int k = 0; k < 3; ++k) mesh.positions[3 * vertex + k] = positions[3 * key.first + k];
        if (anyTexcoord && key.second > 0) {
            mesh.uvs[2 * vertex] = texcoords[2 * (key.second - 1)];
            // v is flipped to 1 - v, so a stored v of 0.25 becomes 0.75.
            mesh.uvs[2 * vertex + 1] = 1.0f - texcoords[2 * (key.second - 1) + 1];
        }
    }
    mesh.faces.assign(triangles.begin(), triangles.end());
    return true;
}

}  // namespace meshtool
