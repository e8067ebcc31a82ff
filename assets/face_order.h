// Ordering a mesh's faces by the distance of their centroids from the origin,
// with the exact tie order of a selection sort: at each place i the leftmost
// smallest distance among places i..n-1 (found with a strict "less than")
// is exchanged with the face at i.
#pragma once

#include <cstdint>

#include "assets/model3ds.h"

namespace assets {

// |(Pa + Pb + Pc) * 0.33333334|, in single precision. A corner index past the
// vertex array counts as the origin.
float faceCentroidDistance(const Model3ds& model, uint32_t face);

// Called once per place i, in order, with the place chosen to exchange with it
// (best == i when the face at i stays).
using SelectionStep = void (*)(void* context, uint32_t place, uint32_t best);

// The selection over a distance array, which is permuted along with the
// exchanges. O(n log n): each step takes the leftmost minimum of the places
// not yet fixed from a segment tree. NaN distances behave as under the strict
// comparison: never chosen, and a NaN at place i stays there.
void selectByDistance(float* distances, uint32_t count, SelectionStep step, void* context);

// The same selection as a plain double loop, O(n^2): the reference.
void selectByDistanceQuadratic(float* distances, uint32_t count, SelectionStep step, void* context);

// The selection procedure run literally on the model, recomputing both
// distances at each comparison, with the loading-bar steps of
// orderFacesByDistance. The reference for tests and benchmarks.
void orderFacesByDistanceReference(Model3ds& model);

}  // namespace assets
