// The archive's byte source: a file read with stdio, or a block in memory.
// Positions are 64-bit, so archives past 2 GB are walked like small ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/block_header.h"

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

namespace {

// Copies from a stream to the temporary file, counting, and refuses to pass
// kMaxArchiveBytes.
struct StreamCopy {
    std::FILE* in;
    std::FILE* out;
    uint64_t copied = 0;
    std::string failure;

    // Reads up to count bytes into buffer and copies them; returns how many
    // arrived (fewer at the end of the stream or on failure).
    size_t take(uint8_t* buffer, size_t count) {
        if (!failure.empty()) return 0;
        size_t got = std::fread(buffer, 1, count, in);
        if (std::ferror(in)) {
            failure = std::string("cannot read it: ") + std::strerror(errno);
            return 0;
        }
        if (copied + got > kMaxArchiveBytes) {
            failure = "it runs past " + std::to_string(kMaxArchiveBytes) +
                      " bytes, the largest archive of this format; not read";
            return 0;
        }
        if (got && std::fwrite(buffer, 1, got, out) != got) {
            failure = std::string("cannot copy it to a temporary file: ") + std::strerror(errno);
            return 0;
        }
        copied += got;
        return got;
    }

    // Copies count bytes (a header's rest, a block's data); returns how many.
    uint64_t pass(uint64_t count) {
        uint8_t chunk[1 << 16];
        uint64_t done = 0;
        while (done < count) {
            size_t want = count - done < sizeof chunk ? size_t(count - done) : sizeof chunk;
            size_t got = take(chunk, want);
            done += got;
            if (got < want) break;
        }
        return done;
    }
};

}  // namespace

bool openArchiveStream(ArchiveInput& input, std::FILE* in, std::string& error) {
    input = ArchiveInput{};
    uint8_t marker[kMarkerBytes];
    size_t got = std::fread(marker, 1, kMarkerBytes, in);
    if (std::ferror(in)) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (got < kMarkerBytes) {
        error = got == 0 ? "not an archive: it is empty" : "not an archive: shorter than the 7-byte marker";
        return false;
    }
    if (const char* problem = markerProblem(marker)) {
        error = problem;
        return false;
    }
    StreamCopy copy{in, std::tmpfile(), 0, {}};
    if (!copy.out) {
        error = std::string("cannot make a temporary file for it: ") + std::strerror(errno);
        return false;
    }
    if (std::fwrite(marker, 1, kMarkerBytes, copy.out) != kMarkerBytes) {
        copy.failure = std::string("cannot copy it to a temporary file: ") + std::strerror(errno);
    }
    copy.copied = kMarkerBytes;
    // The main header, then every block by its header size (and data size),
    // as the walk goes: what follows the end-of-archive block is not part of
    // the archive. A header too short to say where the next block starts
    // ends the copy; the walk then reports the archive as damaged or cut short.
    for (bool mainHeader = true; copy.failure.empty(); mainHeader = false) {
        uint8_t header[kBlockCommonBytes + 4];
        if (copy.take(header, kBlockCommonBytes) < kBlockCommonBytes) break;
        uint8_t type = header[kAtBlockType];
        uint16_t flags = load16(header + kAtFlags);
        uint32_t headerSize = load16(header + kAtHeaderSize);
        uint64_t rest;
        if (!mainHeader && (flags & kBlockHasData)) {
            if (headerSize < kAtDataSize + 4 || copy.take(header + kAtDataSize, 4) < 4) break;
            rest = headerSize - (kAtDataSize + 4) + uint64_t(load32(header + kAtDataSize));
        } else {
            if (headerSize < kBlockCommonBytes) break;
            rest = headerSize - kBlockCommonBytes;
        }
        if (copy.pass(rest) < rest || (!mainHeader && type == kBlockEnd)) break;
    }
    if (copy.failure.empty() && std::fflush(copy.out) != 0)
        copy.failure = std::string("cannot copy it to a temporary file: ") + std::strerror(errno);
    if (!copy.failure.empty()) {
        std::fclose(copy.out);
        error = copy.failure;
        return false;
    }
    std::rewind(copy.out);
    input.file = copy.out;
    input.knownSize = int64_t(copy.copied);
    return true;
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
