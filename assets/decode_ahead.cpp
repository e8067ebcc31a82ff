// Pictures decoded on other threads ahead of their loader; see decode_ahead.h.
#include "assets/decode_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "assets/fetch.h"
#include "assets/warn_once.h"

namespace assets {

// Decodes a named list of pictures on worker threads while the caller takes them in list order.
// Each take fetches, on the caller's thread, the taken picture and up to ahead_ after it, queuing
// each fetched index; a worker pops an index, decodes and summarises outside the lock, then marks
// the picture decoded. lock_ guards queue_, stopping_ and the picture fields written after a
// fetch, and changed_ wakes both the workers and a waiting take. A failed fetch is marked decoded
// at once, so take never waits on it.
DecodeAhead::DecodeAhead(std::vector<std::string> names, size_t ahead, unsigned workers, bool colourWithAlpha)
    : ahead_(ahead), colourWithAlpha_(colourWithAlpha) {
    pictures_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) pictures_[i].name = std::move(names[i]);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // For example, 1 worker asked on 8 processors with 3 pictures gives 1 thread; an empty list
    // gives none, so every take loads on the caller's thread.
    const size_t count = std::min<size_t>({workers, processors, pictures_.size()});
    try {
        for (size_t k = 0; k < count; ++k) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the workers there are decode, or, with none,
        // every take loads its picture there and then.
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard<std::mutex> held(lock_);
        // Set under the lock so a worker between its predicate check and its wait cannot miss the
        // stop.
        stopping_ = true;
    }
    changed_.notify_all();
    // A worker returns on stopping_ even with indices still queued; those pictures keep their
    // fetched bytes, which are freed below.
    for (std::thread& worker : workers_) worker.join();
    for (Picture& picture : pictures_) {
        std::free(picture.bytes);
        freeImage(picture.image);
    }
}

void DecodeAhead::fetchUpTo(size_t end) {
    if (end > pictures_.size()) end = pictures_.size();
    for (; nextFetched_ < end; ++nextFetched_) {
        Picture& picture = pictures_[nextFetched_];
        uint32_t sizeBytes = 0;
        std::string error;
        // Fetched without the lock, so workers keep decoding meanwhile.
        uint8_t* bytes = fetchAsset(picture.name.c_str(), sizeBytes, error);
        {
            std::lock_guard<std::mutex> held(lock_);
            picture.fetched = bytes != nullptr;
            picture.fetchError = std::move(error);
            if (bytes) {
                picture.bytes = bytes;
                picture.sizeBytes = sizeBytes;
                queue_.push_back(nextFetched_);
            } else {
                picture.decoded = true;  // the empty record
            }
        }
        changed_.notify_all();
    }
}

void DecodeAhead::work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Picture& picture = pictures_[queue_.front()];
        queue_.pop_front();
        // Safe to use picture unlocked: pictures_ is never resized after construction, and take
        // reads it only once decoded is set.
        held.unlock();
        ImageData image;
        std::string problem;
        decodePicture(image, picture.bytes, picture.sizeBytes, picture.name.c_str(), problem, colourWithAlpha_);
        std::free(picture.bytes);
        TexelSummary summary =
            summarizeTexels(image.pixels, image.width, image.height, image.bytesPerPixel, image.alphaOpaque ? 3 : 0);
        held.lock();
        picture.bytes = nullptr;
        picture.image = image;
        picture.summary = std::move(summary);
        picture.problem = std::move(problem);
        picture.decoded = true;
        changed_.notify_all();
    }
}

bool DecodeAhead::take(const char* memberName, ImageData& image, std::string& fetchError, TexelSummary* summary) {
    if (summary) *summary = TexelSummary{};
    if (workers_.empty() || nextTaken_ >= pictures_.size() || !memberName || pictures_[nextTaken_].name != memberName)
        return loadImageOrSayWhy(image, memberName, fetchError);
    const size_t index = nextTaken_++;
    // For example, taking index 0 with ahead_ 4 fetches indices 0 to 4.
    fetchUpTo(index + 1 + ahead_);
    Picture& picture = pictures_[index];
    {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [&picture] { return picture.decoded; });
    }
    image = picture.image;
    // Cleared so the destructor does not free an image now owned by the caller.
    picture.image = ImageData{};
    if (summary) *summary = std::move(picture.summary);
    fetchError = picture.fetchError;
    if (!picture.problem.empty()) warnEntry(memberName, "%s", picture.problem.c_str());
    return picture.fetched;
}

}  // namespace assets
