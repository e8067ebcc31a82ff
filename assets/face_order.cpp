// Face ordering by centroid distance: the selection-sort order, computed with
// one distance per face and a segment tree of the places not yet fixed.
#include "assets/face_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "core/progress.h"
#include "assets/display_lists.h"

namespace assets {

float faceCentroidDistance(const Model3ds& model, uint32_t face) {
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    const uint16_t* corners = &model.faces[3 * face];
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = corners[k] < model.vertexCount ? &model.vertices[3 * corners[k]] : kOrigin;
    const float third = 0.33333334f;
    const float cx = (p[0][0] + p[1][0] + p[2][0]) * third;
    const float cy = (p[0][1] + p[1][1] + p[2][1]) * third;
    const float cz = (p[0][2] + p[1][2] + p[2][2]) * third;
    return std::sqrt(cx * cx + cy * cy + cz * cz);
}

namespace {

// A distance as an unsigned key whose order is the floats' order: -0 and +0
// share a key (they compare equal) and NaN sorts after +infinity.
uint32_t distanceKey(float distance) {
    if (std::isnan(distance)) return 0xFFFFFFFFu;
    if (distance == 0.0f) distance = 0.0f;
    uint32_t bits = std::bit_cast<uint32_t>(distance);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

constexpr uint64_t kFixedPlace = ~uint64_t(0);

// Min tree over (key << 32 | place): the smallest entry is the leftmost
// place holding the smallest key. Fixed places hold kFixedPlace.
struct PlaceTree {
    uint32_t leafCount = 1;
    std::vector<uint64_t> nodes;

    explicit PlaceTree(const float* distances, uint32_t count) {
        while (leafCount < count) leafCount <<= 1;
        nodes.assign(2 * size_t(leafCount), kFixedPlace);
        for (uint32_t i = 0; i < count; ++i) nodes[leafCount + i] = entry(distances[i], i);
        for (uint32_t n = leafCount - 1; n >= 1; --n) nodes[n] = std::min(nodes[2 * n], nodes[2 * n + 1]);
    }

    static uint64_t entry(float distance, uint32_t place) { return (uint64_t(distanceKey(distance)) << 32) | place; }

    void set(uint32_t place, uint64_t value) {
        size_t n = leafCount + size_t(place);
        nodes[n] = value;
        for (n >>= 1; n >= 1; n >>= 1) nodes[n] = std::min(nodes[2 * n], nodes[2 * n + 1]);
    }

    uint32_t leftmostMinimum() const { return uint32_t(nodes[1] & 0xFFFFFFFFu); }
};

struct ModelOrdering {
    Model3ds* model;
};

// Exchanges the faces and moves the loading bar as the selection loop does.
void exchangeFacesStep(void* context, uint32_t place, uint32_t best) {
    Model3ds& model = *static_cast<ModelOrdering*>(context)->model;
    uint16_t* a = &model.faces[3 * place];
    uint16_t* b = &model.faces[3 * best];
    for (int k = 0; k < 3; ++k) std::swap(a[k], b[k]);
    if (place % 1000 == 0) {
        core::loadProgress += 0.001f;
        core::pumpOneMessage();
    }
}

}  // namespace

void selectByDistance(float* distances, uint32_t count, SelectionStep step, void* context) {
    if (count == 0) return;
    PlaceTree tree(distances, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Nothing compares less than a NaN: such a face keeps its place.
        uint32_t best = std::isnan(distances[i]) ? i : tree.leftmostMinimum();
        step(context, i, best);
        if (best != i) {
            std::swap(distances[i], distances[best]);
            tree.set(best, PlaceTree::entry(distances[best], best));
        }
        tree.set(i, kFixedPlace);
    }
}

void selectByDistanceQuadratic(float* distances, uint32_t count, SelectionStep step, void* context) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t best = i;
        float bestDistance = distances[i];
        for (uint32_t j = i + 1; j < count; ++j) {
            if (distances[j] < bestDistance) {
                best = j;
                bestDistance = distances[j];
            }
        }
        step(context, i, best);
        std::swap(distances[i], distances[best]);
    }
}

void orderFacesByDistanceReference(Model3ds& model) {
    if (!model.faces) return;
    ModelOrdering ordering{&model};
    for (uint32_t i = 0; i < model.faceCount; ++i) {
        uint32_t best = i;
        float bestDistance = faceCentroidDistance(model, i);
        for (uint32_t j = i + 1; j < model.faceCount; ++j) {
            if (faceCentroidDistance(model, j) < bestDistance) {
                best = j;
                bestDistance = faceCentroidDistance(model, j);
            }
        }
        exchangeFacesStep(&ordering, i, best);
    }
}

void orderFacesByDistance(Model3ds& model) {
    if (!model.faces || model.faceCount == 0) return;
    std::vector<float> distances(model.faceCount);
    for (uint32_t f = 0; f < model.faceCount; ++f) distances[f] = faceCentroidDistance(model, f);
    ModelOrdering ordering{&model};
    selectByDistance(distances.data(), model.faceCount, exchangeFacesStep, &ordering);
}

}  // namespace assets
