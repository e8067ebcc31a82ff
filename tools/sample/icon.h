// The program's icon, drawn from code like the sample pictures: a glimmer of
// light over the wake it leaves, on a dark rounded square. RGBA, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

// size x size RGBA pixels (transparent outside the rounded square).
std::vector<uint8_t> drawIcon(int size);

// The pixels as a C++ initialiser list ("0x12,0x34,...") for the window icon
// compiled into the program, preceded by its width and height.
std::string iconSource(int size);

}  // namespace sample
