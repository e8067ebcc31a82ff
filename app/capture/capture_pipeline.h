// The frames of a capture on their way to its sink. Each drawn frame is read
// back through a small ring of pixel buffers (the copy overlaps drawing the
// next frame), then, on a second thread, made RGB at the output size (rows
// flipped, a supersampled frame shrunk) and handed to `write`, in order, at
// most two frames behind. With GLIMMERWAKE_CAPTURE_DIRECT=1 in the
// environment each frame is read and written at once on the GL thread
// instead, as before the ring existed (for comparing the two).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

using FrameWrite = std::function<bool(uint64_t frameNumber, const std::vector<uint8_t>& rgb, uint32_t width,
                                      uint32_t height, std::string& error)>;
void startCapturePipeline(FrameWrite write);
// Frames that stand alone once encoded (PNG files): `encode` runs on up to
// `encoders` frames side by side, `store` takes the encoded frames one at a
// time in order, none after a failed one.
using FrameEncode = std::function<bool(uint64_t frameNumber, const std::vector<uint8_t>& rgb, uint32_t width,
                                       uint32_t height, std::vector<uint8_t>& encoded, std::string& error)>;
using FrameStore = std::function<bool(uint64_t frameNumber, const std::vector<uint8_t>& encoded, std::string& error)>;
void startCapturePipeline(FrameEncode encode, FrameStore store, unsigned encoders);
// Reads the drawn frame and queues it. False with the failed write's reason
// once one has failed: the frames still in hand are dropped, and the writing
// has stopped (so the sink may close what `write` writes to).
bool queueShowFrame(uint64_t frameNumber, std::string& error);
// Writes every frame still in hand and stops the thread; false with the reason
// when a write failed. Needs the GL context still current.
bool finishCapturePipeline(std::string& error);
// Frames `write` has taken whole.
uint64_t capturedFramesWritten();

// Finishes any capture still running and forgets it (the start of a run).
void resetCapturePipeline();

}  // namespace app
