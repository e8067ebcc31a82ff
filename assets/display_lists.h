// Meshes named by FXLOADOBJ lines compiled into lit, textured display lists,
// and the two kept meshes whose faces are ordered by centroid distance.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "assets/model3ds.h"

namespace assets {

inline constexpr int kObjectDisplayListCount = 24;

// Display-list names by slot; a file numbered N goes to slot N - 1. 0 = no list.
extern uint32_t objectDisplayLists[kObjectDisplayListCount];

// The number in a mesh file's name: the characters at positions 3 and 4 read
// as a decimal integer (blanks skipped, optional sign, digits up to the first
// non-digit; none gives 0). "xx007.3ds" is 7, "xx123.3ds" is 23.
int objectFileNumber(const char* fileName);

// One FXLOADOBJ line: fileName is the word after the keyword ("xx007.3ds").
// Builds the list for slot N - 1 and, for N = 6 and 7, reads and orders the
// fixed files "data\objects\xx006.3ds" / "xx007.3ds" into keptModel6 / 7.
// A name whose number has no slot builds nothing, with one warning, but
// still advances the loading bar by 0.029 and pumps one message like any line.
// Each distinct problem of the line's files is warned about once.
void loadObjectFile(const char* fileName);

// Reads archivePath into scratchModel, compiles it into a new display list,
// advances the loading bar by 0.029, pumps one message, frees scratchModel.
uint32_t buildModelDisplayList(const char* archivePath, uint32_t* textureMade = nullptr);

// Compiles a model already in memory: its texture (when it has pixels) is
// uploaded at once as a mipmapped RGB texture, and the list sets up its
// lights and material, binds or disables the texture and draws its triangles.
// textureMade, when given, receives the texture's name (0: none).
uint32_t compileModelDisplayList(const Model3ds& model, uint32_t* textureMade = nullptr);

// Every mesh an FXLOADOBJ line built is kept by its file name with its list
// and texture. With reuse on, a line naming a mesh built before takes that
// list without reading the archive (a reload of a changed script over an
// unchanged archive); with it off, every line builds its mesh afresh.
void reuseBuiltMeshes(bool reuse);

// Deletes every kept mesh's list and texture and empties the slots (before
// the archive's meshes are read again).
void releaseBuiltMeshes();

// Deletes the kept meshes whose building read an entry `changed` names (and
// the kept mesh of numbers 6 and 7 with them), so the next FXLOADOBJ of
// theirs builds them again; returns how many went.
uint32_t releaseBuiltMeshesReading(const std::function<bool(const std::string& entryName)>& changed);

// Reorders the model's faces by ascending centroid distance from the origin,
// with the tie order of a selection sort; advances the loading bar by 0.001
// and pumps one message at faces 0, 1000, 2000, ...
void orderFacesByDistance(Model3ds& model);

}  // namespace assets
