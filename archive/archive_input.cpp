// The archive's byte source: a file read with stdio, or a block in memory.
// Positions are 64-bit, so archives past 2 GB are walked like small ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/reader_internal.h"

namespace archive {

bool openArchiveFile(ArchiveInput& input, const char* path) {
    std::string error;
    return openArchiveFile(input, path, error);
}

// Only a regular file is an archive: a folder opens for reading on Linux and
// then fails every read, and a FIFO or a device cannot be walked twice, so
// each is named as what it is instead of failing later as a short archive.
bool openArchiveFile(ArchiveInput& input, const char* path, std::string& error) {
    input = ArchiveInput{};
    // Opened without blocking: opening a FIFO for reading waits for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "it is a folder, not an archive";
    } else if (S_ISFIFO(st.st_mode)) {
        error = "it is a FIFO (named pipe); the reader needs an archive file it can seek in";
    } else if (!S_ISREG(st.st_mode)) {
        error = "it is a device or special file, not an archive file";
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(input.file = fdopen(fd, "rb"))) {
        error = std::strerror(errno);
    } else {
        input.knownSize = int64_t(st.st_size);
        return true;
    }
    close(fd);
    return false;
}

ArchiveInput memoryArchive(const uint8_t* bytes, size_t sizeBytes) {
    ArchiveInput input;
    input.bytes = bytes;
    input.sizeBytes = sizeBytes;
    input.knownSize = int64_t(sizeBytes);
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
