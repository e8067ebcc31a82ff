// The frames of a capture on their way to its sink. Each drawn frame is read
// back without holding up the drawing of the next (platform/pixel_readback.h:
// by a reading thread of its own on a headless context, otherwise through a
// small ring of pixel buffers), then, on a writer thread, made RGB at the
// output size (a supersampled frame shrunk) and handed to `write`, in order,
// at most two frames behind. For comparing the ways: with
// GLIMMERWAKE_CAPTURE_BUFFERS=1 in the environment frames go through the
// pixel buffers even where the reading thread could be used; with
// GLIMMERWAKE_CAPTURE_DIRECT=1 each frame is read and written at once on the
// GL thread instead, as before either existed.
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
