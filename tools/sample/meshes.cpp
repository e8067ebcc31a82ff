#include "tools/sample/meshes.h"

namespace sample {

const char* meshTextureName(int kind) {
    static const char* names[3] = {"MARBLE.JPG", "CIRCUIT.JPG", "CHECKER.JPG"};
    return names[kind % 3];
}

bool writeMeshes(const std::string&, std::string&) { return true; }

}  // namespace sample
