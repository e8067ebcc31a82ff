// The built programs the tests run, where the build puts them.
#pragma once

namespace testsupport {

inline constexpr const char* kShowProgram = GW_BINARY_DIR "/app/glimmerwake";
inline constexpr const char* kArchiveToolProgram = GW_BINARY_DIR "/tools/archive/glimmerwake-archive";
inline constexpr const char* kMeshToolProgram = GW_BINARY_DIR "/tools/mesh/glimmerwake-mesh";

// xvfb-run -a picks the first free display number, and two picking at once
// can pick the same one; tests that start a display take this lock first
// (`flock LOCK xvfb-run ...`), so ctest -j never starts two at once.
inline constexpr const char* kXvfbLock = "/tmp/glimmerwake-tests-xvfb.lock";

}  // namespace testsupport
