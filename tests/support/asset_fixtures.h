// Fixtures for the asset tests: JPEGs made with DevIL's writer from
// procedural pixels, a show archive holding them, and a message-pump counter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Pixel (x, y), y = 0 the top row, into channels bytes (1 grey or 3 RGB).
using PixelFunction = std::function<void(uint32_t x, uint32_t y, uint8_t* out)>;

// A baseline JPEG of the picture, top row first, at JPEG quality 95.
Bytes makeJpeg(uint32_t width, uint32_t height, int channels, const PixelFunction& pixel);

// A uniform picture of one grey level or one colour.
Bytes solidJpeg(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue, int channels);

// Writes data.dat with the entries (names with backslashes) into a fresh
// folder, encrypted with the default archive password, and points the run
// options at it. The folder is removed by the destructor.
class ShowArchive {
public:
    explicit ShowArchive(const std::vector<std::pair<std::string, Bytes>>& entries);
    ~ShowArchive();
    ShowArchive(const ShowArchive&) = delete;
    ShowArchive& operator=(const ShowArchive&) = delete;

private:
    testsupport::TempFolder folder_;
};

// Counts pumpOneMessage calls while alive.
class PumpCounter {
public:
    PumpCounter();
    ~PumpCounter();
    int count() const;
};

}  // namespace testsupport
