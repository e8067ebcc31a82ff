// The built programs the tests run, where the build puts them.
#pragma once

namespace testsupport {

inline constexpr const char* kShowProgram = GW_BINARY_DIR "/app/glimmerwake";
inline constexpr const char* kArchiveToolProgram = GW_BINARY_DIR "/tools/archive/glimmerwake-archive";
inline constexpr const char* kMeshToolProgram = GW_BINARY_DIR "/tools/mesh/glimmerwake-mesh";

}  // namespace testsupport
