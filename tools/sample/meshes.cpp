/*
 * Builds the sample show's meshes from parametric formulas and writes each one as a compact 3DS
 * file. MeshBuilder collects positions, texture coordinates, triangles and lights in an
 * assets::Model3dsSource. grid samples a surface function on a (u, v) lattice and splits each cell
 * into two triangles, each wound by face according to an outward hint. Each maker sets its texture
 * name and its lights, or clears the texture coordinates when the mesh is untextured, and
 * writeMeshes runs the makers in turn and saves their encodings under numbered file names.
 */
#include "tools/sample/meshes.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "assets/model3ds_writer.h"
#include "tools/sample/canvas.h"

namespace sample {

namespace {

constexpr float kPi = 3.14159265358979f;

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct MeshBuilder {
    assets::Model3dsSource source;

    // Appends one position and one texture coordinate and returns the new vertex's index; indices
    // are 16-bit, so a mesh must stay within 65536 vertices for its indices to stay distinct.
    uint16_t vertex(Vec3 p, float u = 0.0f, float v = 0.0f) {
        source.positions.insert(source.positions.end(), {p.x, p.y, p.z});
        source.uvs.insert(source.uvs.end(), {u, v});
        return static_cast<uint16_t>(source.positions.size() / 3 - 1);
    }
    Vec3 at(uint16_t i) const {
        return {source.positions[i * 3u], source.positions[i * 3u + 1], source.positions[i * 3u + 2]};
    }
    // The show draws clockwise faces as front faces, and its normals are
    // (b - a) x (a - c): wind every face so that normal points to `outward`.
    void face(uint16_t a, uint16_t b, uint16_t c, Vec3 outward) {
        // Worked case: a = (0,0,0), b = (1,0,0), c = (0,1,0) gives n = (1,0,0) x (0,-1,0) =
        // (0,0,-1). With outward (0,0,-1) the order stays; with (0,0,1) b and c are swapped, which
        // negates n.
        Vec3 n = cross(at(b) - at(a), at(a) - at(c));
        if (dot(n, outward) < 0) std::swap(b, c);
        source.faces.insert(source.faces.end(), {a, b, c});
    }
    void light(Vec3 p, Color c) { source.lights.push_back({{p.x, p.y, p.z}, {c.r, c.g, c.b}}); }
};

// A (u, v) grid surface; `outward` gives the side facing out at each vertex.
void grid(MeshBuilder& m, int nu, int nv, bool wrapU, bool wrapV, const std::function<Vec3(float, float)>& surface,
          const std::function<Vec3(Vec3, float, float)>& outward, float uvRepeat) {
    // A wrapped direction reuses its first column or row at the seam, so it needs nu (or nv)
    // vertices rather than nu + 1; the torus's 64 x 24 grid, wrapped both ways, has 1536 vertices
    // and 3072 faces.
    const int cols = wrapU ? nu : nu + 1, rows = wrapV ? nv : nv + 1;
    // Offsets the grid's indices past any vertices already in the builder.
    const uint16_t base = static_cast<uint16_t>(m.source.positions.size() / 3);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            float u = static_cast<float>(i) / nu, v = static_cast<float>(j) / nv;
            m.vertex(surface(u, v), u * uvRepeat, v * uvRepeat);
        }
    auto index = [&](int i, int j) {
        // The modulo closes wrapped seams, so i + 1 = nu maps to column 0; on an unwrapped grid i
        // + 1 never exceeds nu, which is less than cols, so the modulo changes nothing.
        return static_cast<uint16_t>(base + (j % rows) * cols + (i % cols));
    };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            uint16_t a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
            // The outward hint is taken at the cell centre, so both triangles of a cell share one
            // hint.
            float u = (i + 0.5f) / nu, v = (j + 0.5f) / nv;
            Vec3 centre = surface(u, v);
            Vec3 out = outward(centre, u, v);
            m.face(a, b, c, out);
            m.face(a, c, d, out);
        }
}

Vec3 fromCentre(Vec3 p, float, float) { return p; }
Vec3 towardCamera(Vec3, float, float) { return {0.0f, 0.0f, -1.0f}; }

assets::Model3dsSource torus() {
    MeshBuilder m;
    grid(m, 64, 24, true, true, [](float u, float v) {
        // A tube of radius 1.8 around a circle of radius 5 in the xz plane; the hint is the point
        // minus the centre of its tube circle.
        float a = u * 2 * kPi, b = v * 2 * kPi, r = 5.0f + 1.8f * std::cos(b);
        return Vec3{r * std::cos(a), 1.8f * std::sin(b), r * std::sin(a)};
    }, [](Vec3 p, float u, float) {
        float a = u * 2 * kPi;
        return p - Vec3{5.0f * std::cos(a), 0.0f, 5.0f * std::sin(a)};
    }, 4.0f);
    m.source.textureName = "MARBLE.JPG";
    m.light({-12, 10, -16}, {0.9f, 0.9f, 1.0f});
    m.light({14, -6, -10}, {1.0f, 0.5f, 0.2f});
    return m.source;
}

assets::Model3dsSource blob() {
    MeshBuilder m;
    grid(m, 72, 40, true, false, [](float u, float v) {
        float a = u * 2 * kPi, b = v * kPi;
        // A sphere of radius about 6, rippled in both angles; v runs from pole to pole (0..pi), so
        // only u wraps.
        float r = 6.0f + 0.9f * std::sin(a * 5) * std::sin(b * 4) + 0.5f * std::cos(b * 7);
        return Vec3{r * std::sin(b) * std::cos(a), r * std::cos(b), r * std::sin(b) * std::sin(a)};
    }, fromCentre, 1.0f);
    // grid always emits texture coordinates, and this mesh is untextured, so they are dropped.
    m.source.uvs.clear();
    m.light({-14, 8, -14}, {0.2f, 0.6f, 1.0f});
    m.light({14, 8, -10}, {1.0f, 0.3f, 0.6f});
    m.light({0, -14, -8}, {0.4f, 1.0f, 0.5f});
    return m.source;
}

assets::Model3dsSource knot() {
    MeshBuilder m;
    auto centreAt = [](float u) {
        float t = u * 2 * kPi;
        return Vec3{2.2f * (std::sin(t) + 2 * std::sin(2 * t)), 2.2f * (std::cos(t) - 2 * std::cos(2 * t)), -2.2f * std::sin(3 * t)};
    };
    grid(m, 200, 14, true, true, [&](float u, float v) {
        // The tangent comes from a forward difference and a frame is built from it: n is
        // perpendicular to the tangent and to the z axis, b is perpendicular to both, and the tube
        // circle of radius 1.1 is swept in that frame.
        Vec3 c = centreAt(u), ahead = centreAt(u + 0.001f);
        Vec3 t = ahead - c;
        float len = std::sqrt(dot(t, t));
        t = {t.x / len, t.y / len, t.z / len};
        Vec3 n = cross(t, {0, 0, 1});
        float nl = std::sqrt(dot(n, n));
        n = {n.x / nl, n.y / nl, n.z / nl};
        Vec3 b = cross(t, n);
        float a = v * 2 * kPi, r = 1.1f;
        return Vec3{c.x + r * (n.x * std::cos(a) + b.x * std::sin(a)), c.y + r * (n.y * std::cos(a) + b.y * std::sin(a)),
                    c.z + r * (n.z * std::cos(a) + b.z * std::sin(a))};
    }, [&](Vec3 p, float u, float) { return p - centreAt(u); }, 8.0f);
    m.source.textureName = "CIRCUIT.JPG";
    m.source.uvScaleS = 1.0f;
    m.source.uvScaleT = 0.5f;
    m.light({-10, 12, -18}, {1.0f, 0.95f, 0.8f});
    m.light({12, -10, -12}, {0.3f, 0.8f, 1.0f});
    return m.source;
}

assets::Model3dsSource crystal() {
    MeshBuilder m;
    // A faceted double pyramid: few faces, hard light.
    const int sides = 7;
    // Two tips and seven ring vertices make fourteen faces; the ring heights alternate between -1
    // and +1, so with seven sides ring vertices 6 and 0 are both at -1.
    uint16_t top = m.vertex({0, 8, 0}), bottom = m.vertex({0, -8, 0});
    std::vector<uint16_t> ring;
    for (int i = 0; i < sides; ++i) {
        float a = static_cast<float>(i) / sides * 2 * kPi;
        ring.push_back(m.vertex({4.5f * std::cos(a), (i % 2) ? 1.0f : -1.0f, 4.5f * std::sin(a)}));
    }
    for (int i = 0; i < sides; ++i) {
        uint16_t a = ring[static_cast<size_t>(i)], b = ring[static_cast<size_t>((i + 1) % sides)];
        Vec3 mid = m.at(a);
        // The hint uses the edge's first ring vertex, pushed up or down towards the side of its
        // tip.
        m.face(top, a, b, {mid.x, 1.0f, mid.z});
        m.face(bottom, a, b, {mid.x, -1.0f, mid.z});
    }
    m.source.uvs.clear();
    m.light({-8, 14, -14}, {1.0f, 1.0f, 1.0f});
    m.light({10, -4, -14}, {0.6f, 0.2f, 1.0f});
    return m.source;
}

assets::Model3dsSource star() {
    MeshBuilder m;
    // A superformula-like star prism, textured with the checker.
    grid(m, 120, 16, true, true, [](float u, float v) {
        float a = u * 2 * kPi, b = v * 2 * kPi;
        // The ring radius peaks where cos(2.5a) is ±1, at a = 0, 0.4pi, ..., 1.6pi, which gives
        // five points; the hint repeats the same radius, so it is measured from the tube's centre
        // line.
        float r = 4.0f + 1.5f * std::pow(std::fabs(std::cos(a * 2.5f)), 3.0f);
        float rr = r + 1.2f * std::cos(b);
        return Vec3{rr * std::cos(a), 1.4f * std::sin(b), rr * std::sin(a)};
    }, [](Vec3 p, float u, float) {
        float a = u * 2 * kPi;
        float r = 4.0f + 1.5f * std::pow(std::fabs(std::cos(a * 2.5f)), 3.0f);
        return p - Vec3{r * std::cos(a), 0.0f, r * std::sin(a)};
    }, 6.0f);
    m.source.textureName = "CHECKER.JPG";
    m.light({0, 12, -16}, {1.0f, 0.9f, 0.7f});
    m.light({-14, -8, -6}, {0.3f, 0.3f, 1.0f});
    return m.source;
}

// Kept mesh 6: a spiral disc facing the camera and receding towards its rim.
// Its few vertices make the fogged point cloud; its many small overlapping
// faces, ordered from the centre, make the sweep a narrow ring running outward
// (the sweep lights 4000 faces a frame, so the mesh needs several times that).
assets::Model3dsSource spiralDisc() {
    MeshBuilder m;
    const int segments = 80, rings = 30;
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            // Each ring is turned by 2.5 v radians, which twists the rings into a spiral; z grows
            // with the radius, so the rim lies at greater z than the centre.
            float v = static_cast<float>(j) / (rings - 1), a = static_cast<float>(i) / segments * 2 * kPi + v * 2.5f;
            float r = 0.3f + v * 7.0f;
            m.vertex({r * std::cos(a), r * std::sin(a), 1.0f + r * 0.35f + 0.4f * std::sin(a * 3.0f) * v});
        }
    }
    // Only i wraps; j stays in range because the loop stops one ring short of the last.
    auto at = [&](int i, int j) { return static_cast<uint16_t>(j * segments + (i % segments)); };
    const Vec3 toCamera{0.0f, 0.0f, -1.0f};
    for (int j = 0; j + 1 < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            // Six overlapping triangles per cell, some spanning two segments through b2 and c2: 29
            // x 80 x 6 = 13920 faces on 2400 vertices.
            const uint16_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            const uint16_t b2 = at(i + 2, j), c2 = at(i + 2, j + 1);
            m.face(a, b, c, toCamera);
            m.face(a, c, d, toCamera);
            m.face(a, b, d, toCamera);
            m.face(b, c, d, toCamera);
            m.face(a, b2, c, toCamera);
            m.face(d, c2, b, toCamera);
        }
    }
    m.source.uvs.clear();
    m.light({-6, 8, -14}, {0.12f, 0.25f, 0.4f});
    m.light({8, -8, -12}, {0.35f, 0.1f, 0.3f});
    return m.source;
}

// Kept mesh 7: a rolling terrain facing the camera, textured.
assets::Model3dsSource terrain() {
    MeshBuilder m;
    grid(m, 150, 110, false, false, [](float u, float v) {
        float x = (u - 0.5f) * 22.0f, y = (v - 0.5f) * 16.0f;
        // fractalNoise lies in 0..1, so h lies in -0.8..0.8, and z = -h brings the hills towards
        // -z; the grid has 151 x 111 vertices and 33000 faces.
        float h = 1.6f * fractalNoise(u * 5.0f, v * 5.0f, 1234u, 4) - 0.8f;
        return Vec3{x, y, -h};
    }, towardCamera, 3.0f);
    m.source.textureName = "CIRCUIT.JPG";
    m.light({0, 0, -12}, {0.9f, 1.0f, 0.9f});
    m.light({-10, 8, -6}, {0.2f, 0.5f, 1.0f});
    return m.source;
}

// A bevelled slab for the credits.
assets::Model3dsSource slab() {
    MeshBuilder m;
    grid(m, 4, 24, true, false, [](float u, float v) {
        // Four wrapped samples at 45-degree offsets give a rectangular cross-section; s narrows it
        // at six notches along the 12-unit height, and the hint is the horizontal part of the
        // position.
        float a = u * 2 * kPi + kPi / 4, y = (v - 0.5f) * 12.0f;
        float s = 3.5f - 0.4f * std::fabs(std::sin(v * kPi * 6));
        return Vec3{s * std::cos(a), y, 1.5f * std::sin(a)};
    }, [](Vec3 p, float, float) { return Vec3{p.x, 0.0f, p.z}; }, 2.0f);
    m.source.textureName = "MARBLE.JPG";
    m.light({-6, 10, -14}, {1.0f, 0.9f, 0.8f});
    return m.source;
}

// Mesh 10 (object number 9, drawn in grey): a ring of twelve linked crystals.
assets::Model3dsSource crystalRing() {
    MeshBuilder m;
    for (int k = 0; k < 12; ++k) {
        const float a = static_cast<float>(k) / 12 * 2 * kPi;
        const Vec3 centre{7.0f * std::cos(a), 7.0f * std::sin(a), 0.0f};
        // Each crystal has two tips on the z axis through its centre and a pentagon turned by the
        // ring angle: 12 x 7 = 84 vertices and 120 faces in all.
        const uint16_t tip1 = m.vertex({centre.x, centre.y, centre.z - 2.2f});
        const uint16_t tip2 = m.vertex({centre.x, centre.y, centre.z + 2.2f});
        std::vector<uint16_t> ring;
        for (int i = 0; i < 5; ++i) {
            float b = static_cast<float>(i) / 5 * 2 * kPi + a;
            ring.push_back(m.vertex({centre.x + 1.3f * std::cos(b), centre.y + 1.3f * std::sin(b), centre.z}));
        }
        for (int i = 0; i < 5; ++i) {
            uint16_t p = ring[static_cast<size_t>(i)], q = ring[static_cast<size_t>((i + 1) % 5)];
            Vec3 out = m.at(p) - centre;
            m.face(tip1, p, q, {out.x, out.y, -1.0f});
            m.face(tip2, p, q, {out.x, out.y, 1.0f});
        }
    }
    m.source.uvs.clear();
    m.light({0, 0, -12}, {0.8f, 0.9f, 1.0f});
    m.light({-10, 10, -6}, {1.0f, 0.4f, 0.2f});
    return m.source;
}

}  // namespace

const char* meshTextureName(int kind) {
    static const char* names[3] = {"MARBLE.JPG", "CIRCUIT.JPG", "CHECKER.JPG"};
    return names[kind % 3];
}

bool writeMeshes(const std::string& objectsDir, std::string& error) {
    // File numbers 1..8 and 10 (the Object effect's object numbers 0..7 and 9).
    const std::function<assets::Model3dsSource()> makers[] = {torus, blob, knot, crystal, star, spiralDisc, terrain, slab, crystalRing};
    const int fileNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    for (size_t i = 0; i < std::size(makers); ++i) {
        std::vector<uint8_t> bytes;
        // The first failure stops the loop; any files already written stay in place.
        if (!assets::writeModel3ds(makers[i](), bytes, error)) return false;
        char name[16];
        // The number is zero-padded to three digits; for example, 10 gives xx010.3ds, which fits
        // in the 16-byte buffer.
        std::snprintf(name, sizeof name, "xx%03d.3ds", fileNumbers[i]);
        std::ofstream out(objectsDir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot write " + objectsDir + "/" + name;
            return false;
        }
    }
    return true;
}

}  // namespace sample
