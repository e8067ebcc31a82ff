// The mutating archive target's content. Made for every input, and at -O0
// with tracing it took about an eighth of each input's time (the PCM
// samples' random numbers mostly), so this file is built like the writer:
// optimised, sanitized, not traced.
#include "fuzz/support/mutated_content.h"

#include <random>

#include "tests/support/test_data.h"

namespace fuzzsupport {

std::vector<uint8_t> makeMixedContent(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 4096);
    while (out.size() < size) {
        size_t n = 1 + rng() % 4096;
        switch (rng() % 5) {
            case 0: {
                testsupport::Bytes t = testsupport::makeText(n, rng());
                out.insert(out.end(), t.begin(), t.end());
                break;
            }
            case 1:
                for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(rng()));
                break;
            case 2:
                out.insert(out.end(), n, uint8_t(rng()));
                break;
            case 3:
                if (!out.empty()) {
                    size_t distance = 1 + rng() % out.size();
                    for (size_t i = 0; i < n; ++i) out.push_back(out[out.size() - distance]);
                }
                break;
            default: {
                testsupport::Bytes pcm = testsupport::makePcmWave(n / 4 + 1, rng());
                out.insert(out.end(), pcm.begin() + 44, pcm.end());
            }
        }
    }
    out.resize(size);
    return out;
}

}  // namespace fuzzsupport
