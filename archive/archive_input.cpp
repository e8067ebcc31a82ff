// The archive's byte source: a file read with stdio, or a block in memory.
// Positions are 64-bit, so archives past 2 GB are walked like small ones.
#include <cstring>

#include "archive/reader.h"

namespace archive {

bool openArchiveFile(ArchiveInput& input, const char* path) {
    input = ArchiveInput{};
    input.file = std::fopen(path, "rb");
    return input.file != nullptr;
}

ArchiveInput memoryArchive(const uint8_t* bytes, size_t sizeBytes) {
    ArchiveInput input;
    input.bytes = bytes;
    input.sizeBytes = sizeBytes;
    return input;
}

void closeArchive(ArchiveInput& input) {
    if (input.file) std::fclose(input.file);
    input = ArchiveInput{};
}

uint32_t readInput(ArchiveInput& input, void* buffer, uint32_t count) {
    if (count == 0) return 0;
    if (input.file) return uint32_t(std::fread(buffer, 1, count, input.file));
    if (!input.bytes || input.position < 0 || uint64_t(input.position) >= input.sizeBytes) return 0;
    uint64_t available = input.sizeBytes - uint64_t(input.position);
    uint32_t n = available < count ? uint32_t(available) : count;
    std::memcpy(buffer, input.bytes + input.position, n);
    input.position += n;
    return n;
}

bool seekInput(ArchiveInput& input, int64_t offset) {
    if (offset < 0) return false;
    if (input.file) return fseeko(input.file, off_t(offset), SEEK_SET) == 0;
    input.position = offset;
    return true;
}

int64_t inputPosition(ArchiveInput& input) {
    if (input.file) return int64_t(ftello(input.file));
    return input.position;
}

}  // namespace archive
