// The content the mutating archive target packs: a seeded mix of text, noise,
// runs, copies and PCM samples. Built optimised and without coverage tracing
// (fuzz/CMakeLists.txt): it is made the same way for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

std::vector<uint8_t> makeMixedContent(uint32_t seed, size_t size);

}  // namespace fuzzsupport
