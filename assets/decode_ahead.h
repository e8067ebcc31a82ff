// Pictures decoded on other threads ahead of the loader that uploads them.
// The loader names the pictures it will load, in order, then takes them one by
// one. Each is fetched from the archive on the loader's thread, a few ahead of
// the one taken, so the fetches (and what they say about damaged entries or a
// wrong password) keep the loader's order; workers decode them while the
// loader uploads the ones before and the loading screen repaints; they also
// summarise each picture's values (texel_summary.h). Decoding
// problems are said on the loader's thread, when the picture is taken. Nothing
// here touches GL.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/image.h"
#include "assets/texel_summary.h"

namespace assets {

class DecodeAhead {
public:
    // Starts the workers (at most one a processor); nothing is fetched
    // before the first take. ahead: how many pictures after the one taken are
    // fetched and handed to the workers (each holds its decoded pixels until
    // taken). One worker keeps up with the loader, whose fetches and uploads
    // are the longer part: a second one only takes processor time from it.
    // colourWithAlpha: colour pictures come as RGBA where they can (see decodePicture).
    explicit DecodeAhead(std::vector<std::string> names, size_t ahead = 4, unsigned workers = 1,
                         bool colourWithAlpha = false);
    // Stops the workers; pictures never taken are released.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // loadImageOrSayWhy for memberName, which should be the next name of the
    // list; any other name (or every name, when no thread could be started)
    // is loaded at once, on this thread, as loadImageOrSayWhy would. With
    // `summary`, the worker's summary of the decoded pixels comes too (an
    // unknown one for a picture loaded here).
    bool take(const char* memberName, ImageData& image, std::string& fetchError, TexelSummary* summary = nullptr);

private:
    struct Picture {
        std::string name;
        bool fetched = false;
        std::string fetchError;
        uint8_t* bytes = nullptr;  // from the fetch, released by its worker once decoded
        uint32_t sizeBytes = 0;
        bool decoded = false;  // set by its worker (or at once when the fetch failed)
        ImageData image;
        TexelSummary summary;
        std::string problem;
    };

    void fetchUpTo(size_t end);
    void work();

    std::vector<Picture> pictures_;
    size_t ahead_;
    bool colourWithAlpha_;
    size_t nextTaken_ = 0;
    size_t nextFetched_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<size_t> queue_;  // fetched, waiting for a worker
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace assets
