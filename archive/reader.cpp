// The archive reader (reader.h): opens the archive, walks its blocks (layout:
// format.h) to the entry with the wanted name and hands back that entry's
// bytes.
//
// Each fetch walks the archive's headers from its start. In a solid archive
// every entry before the wanted one is decompressed too, with nothing written
// out, so the window and tables are those the wanted entry was compressed
// against. So that fetching a solid archive's entries one by one does not
// decode its stream again and again, the reader keeps where the last such
// fetch stopped (SolidResume: decoder state and window) and a fetch of a later
// entry of the same archive goes on from there.
//
// Sections: reader record, names, packed input, marker and blocks, entries,
// continuing a solid stream, fetch, comment, the show's entry point.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "archive/block_header.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader_internal.h"

namespace archive {

namespace {

constexpr uint32_t kStoredChunkBytes = 256 * 1024;

void setError(ReaderState& reader, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setError(ReaderState& reader, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(reader.error, sizeof reader.error, format, args);
    va_end(args);
}

void wipeBytes(void* bytes, size_t sizeBytes) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < sizeBytes; ++i) p[i] = 0;
}

}  // namespace

// ---- reader record -----------------------------------------------------------

ReaderState& globalReaderState() {
    static ReaderState reader;  // zero-initialised; a fetch resets it
    return reader;
}

static_assert(offsetof(ReaderState, headerBytes) + sizeof ReaderState::headerBytes + alignof(ReaderState) >
                  sizeof(ReaderState),
              "the reset clears everything before headerBytes: it must be the record's last member");

void resetReaderState(ReaderState& reader) {
    wipeBytes(reader.password, sizeof reader.password);
    wipeCipherState(reader.cipher);
    bool throughWindow = reader.decodeThroughWindow;
    SolidResume* resume = reader.solidResume;
    std::memset(static_cast<void*>(&reader), 0, offsetof(ReaderState, headerBytes));
    reader.decodeThroughWindow = throughWindow;
    reader.solidResume = resume;
}

ReaderState::~ReaderState() { releaseSolidResume(*this); }

ArchiveReader::ArchiveReader()
    : state(*new ReaderState()),  // value-initialised: zeroed, as a reset leaves it
      error(state.error),
      mainHeader(state.mainHeader),
      entryHeader(state.fileHeader),
      entryName(state.entryName) {}

ArchiveReader::~ArchiveReader() { delete &state; }

// Releases the window and any output still held; clears the secrets.
static void endReading(ReaderState& reader) {
    std::free(reader.unpack.window);
    reader.unpack.window = nullptr;
    std::free(reader.passBlock);
    reader.passBlock = nullptr;
    reader.passCapacity = 0;
    std::free(reader.outputBlock);
    reader.outputBlock = nullptr;
    reader.outputCapacity = 0;
    wipeBytes(reader.password, sizeof reader.password);
    wipeCipherState(reader.cipher);
    reader.input = nullptr;
}

// Copies the password into its field; false (with an error) when too long.
static bool takePassword(ReaderState& reader, const char* password) {
    if (!password) password = "";
    size_t length = strnlen(password, kMaxPasswordLength + 1);
    if (length > kMaxPasswordLength) {
        setError(reader, "password longer than %zu characters", kMaxPasswordLength);
        return false;
    }
    std::memcpy(reader.password, password, length);
    reader.password[length] = 0;
    return true;
}

// ---- names -------------------------------------------------------------------------

int compareEntryNames(const char* a, const char* b) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y) {
        uint8_t cx = entryNameKey(*x), cy = entryNameKey(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

// ---- packed input --------------------------------------------------------------------

uint32_t readPackedBytes(ReaderState& reader, uint8_t* buffer, uint32_t count) {
    uint32_t r = 0;
    if (count > 0) {
        uint32_t n = count < reader.packedRemaining ? count : reader.packedRemaining;
        r = readInput(*reader.input, buffer, n);
        reader.packedRemaining -= r;
    }
    if (reader.cryptVersion >= kNewestUnpackVersion) {
        uint32_t whole = r & ~uint32_t(kCipherBlockBytes - 1);
        decryptCipherBlocks(reader.cipher, buffer, whole);
        if (r > whole) {
            // Packed data that ends inside a block (damaged): decrypt the part
            // that is there through a scratch block, never past the buffer.
            uint8_t scratch[kCipherBlockBytes] = {};
            std::memcpy(scratch, buffer + whole, r - whole);
            decryptCipherBlock(reader.cipher, scratch);
            std::memcpy(buffer + whole, scratch, r - whole);
        }
    }
    return r;
}

// ---- marker and blocks --------------------------------------------------------------

// A problem with the archive's block structure. The walk (strictHeaders)
// fails with it; the show's fetch keeps the first one as its warning and reads
// on as it always has. Returns whether the caller must stop.
static bool blockProblem(ReaderState& reader, const char* format, ...) __attribute__((format(printf, 2, 3)));
static bool blockProblem(ReaderState& reader, const char* format, ...) {
    char* target = reader.strictHeaders ? reader.error : reader.headerWarning;
    size_t size = reader.strictHeaders ? sizeof reader.error : sizeof reader.headerWarning;
    if (!reader.strictHeaders && reader.headerWarning[0]) return false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(target, size, format, args);
    va_end(args);
    return reader.strictHeaders;
}

static uint16_t crc16Of(const uint8_t* bytes, size_t sizeBytes) { return uint16_t(crc32Of(bytes, sizeBytes)); }

// Whether a whole block header (h, size bytes, size >= 7) matches its stored
// CRC: the low 16 bits of the CRC-32 from the type byte on. Most types cover
// the whole header; a few writers' blocks cover less or more, as noted in
// format.h, and those are accepted too.
static bool blockCrcMatches(ReaderState& reader, const uint8_t* h, uint32_t size, int64_t start) {
    uint16_t stored = load16(h + kAtHeaderCrc);
    if (crc16Of(h + kAtBlockType, size - kAtBlockType) == stored) return true;
    uint16_t flags = load16(h + kAtFlags);
    switch (h[kAtBlockType]) {
        case kBlockMain:
            return size >= kMainHeaderBytes && crc16Of(h + kAtBlockType, kMainHeaderBytes - kAtBlockType) == stored;
        case kBlockFile: {
            if (!(flags & kFileComment) || size < kFileHeaderBytes) return false;
            uint32_t named = uint32_t(kFileHeaderBytes) + load16(h + kAtNameSize);
            return named <= size && crc16Of(h + kAtBlockType, named - kAtBlockType) == stored;
        }
        case kBlockAuthenticity:
            return size >= kAuthenticityCheckedBytes &&
                   crc16Of(h + kAtBlockType, kAuthenticityCheckedBytes - kAtBlockType) == stored;
        case kBlockSub: {
            // Header and data; a sub-block's data is small (owner names, extra times).
            constexpr uint32_t kMaxCheckedData = 65536;
            uint32_t dataSize = (flags & kBlockHasData) && size >= kAtDataSize + 4 ? load32(h + kAtDataSize) : 0;
            if (dataSize > kMaxCheckedData) return false;
            uint8_t data[kMaxCheckedData];
            int64_t back = inputPosition(*reader.input);
            if (!seekInput(*reader.input, start + size)) return false;
            bool whole = readInput(*reader.input, data, dataSize) == dataSize;
            seekInput(*reader.input, back);
            return whole && crc32Update(crc32Of(h + kAtBlockType, size - kAtBlockType), data, dataSize) % 65536 ==
                                stored;
        }
        default:
            return false;
    }
}

// Reads the rest of a block header of which `have` bytes are in
// reader.headerBytes; returns how many of its headerSize bytes there are.
static uint32_t readWholeHeader(ReaderState& reader, uint32_t have, uint32_t headerSize) {
    if (have >= headerSize) return headerSize;
    return have + readInput(*reader.input, reader.headerBytes + have, headerSize - have);
}

const char* markerProblem(const uint8_t* marker) {
    if (std::memcmp(marker, kRarMarker, kMarkerBytes) == 0 || std::memcmp(marker, kAltMarker, kMarkerBytes) == 0)
        return nullptr;
    if (std::memcmp(marker, kOldMarker, sizeof kOldMarker) == 0)
        return "an archive of the older 1.x format, which this reader does not read";
    return "not a RAR 2.x archive (unknown marker)";
}

bool checkArchiveMarker(ReaderState& reader) {
    uint8_t marker[kMarkerBytes];
    uint32_t got = readInput(*reader.input, marker, kMarkerBytes);
    if (got < kMarkerBytes) {
        if (got == 0 && reader.input->knownSize == 0) setError(reader, "not an archive: the file is empty");
        else setError(reader, "not an archive: shorter than the 7-byte marker");
        return false;
    }
    if (const char* problem = markerProblem(marker)) {
        setError(reader, "%s", problem);
        return false;
    }
    uint8_t* header = reader.headerBytes;
    if (readInput(*reader.input, header, kMainHeaderBytes) < kMainHeaderBytes) {
        setError(reader, "main header cut short");
        return false;
    }
    reader.mainHeader.flags = load16(header + kAtFlags);
    reader.mainHeader.headerSize = load16(header + kAtHeaderSize);
    if (reader.mainHeader.headerSize < kMainHeaderBytes) {
        setError(reader, "damaged main header (size %u)", reader.mainHeader.headerSize);
        return false;
    }
    uint32_t size = reader.mainHeader.headerSize;
    if (readWholeHeader(reader, kMainHeaderBytes, size) < size) {
        if (blockProblem(reader, "the archive ends inside its main header (damaged or cut short)")) return false;
    } else if (!blockCrcMatches(reader, header, size, int64_t(kMarkerBytes))) {
        if (blockProblem(reader, "damaged main header (its CRC does not match)")) return false;
    }
    // Past the rest of the main header (an archive comment may sit there).
    if (!seekInput(*reader.input, int64_t(kMarkerBytes) + reader.mainHeader.headerSize)) {
        setError(reader, "cannot seek past the main header");
        return false;
    }
    return true;
}

BlockKind readNextFileBlock(ReaderState& reader) {
    ArchiveInput& input = *reader.input;
    uint8_t* header = reader.headerBytes;
    BlockHeader block;
    int64_t start;
    int64_t next;
    uint32_t n;
    uint32_t whole;
    for (;;) {
        start = inputPosition(input);
        std::memset(header, 0, kFileHeaderBytes);
        n = readInput(input, header, kFileHeaderBytes);
        // Fewer bytes than a block's common part: the end of the archive.
        if (n < kBlockCommonBytes) {
            if (n > 0 && blockProblem(reader, "the archive ends inside the block header at offset %lld (cut short)",
                                      (long long)start))
                return BlockKind::Damaged;
            return BlockKind::End;
        }
        decodeBlockHeader(header, block);
        if (block.headerSize < kBlockCommonBytes) {
            setError(reader, "damaged block header at offset %lld (header size %u)", (long long)start,
                     block.headerSize);
            return BlockKind::Damaged;
        }
        // The end-of-archive block ends the walk; whatever follows (transfer
        // padding, a signature) is not part of the archive. The fetch passes
        // over it, as it always has.
        if (reader.strictHeaders && block.blockType == kBlockEnd) {
            whole = readWholeHeader(reader, n, block.headerSize);
            if (whole < block.headerSize)
                blockProblem(reader, "the archive ends inside its end block at offset %lld", (long long)start);
            else if (!blockCrcMatches(reader, header, whole, start))
                blockProblem(reader, "damaged end-of-archive block at offset %lld (its CRC does not match)",
                             (long long)start);
            else
                return BlockKind::End;
            return BlockKind::Damaged;
        }
        next = start + block.headerSize + ((block.flags & kBlockHasData) ? int64_t(block.packedSize) : 0);
        if (next <= start) {
            setError(reader, "damaged block header at offset %lld", (long long)start);
            return BlockKind::Damaged;
        }
        whole = readWholeHeader(reader, n, block.headerSize);
        if (whole < block.headerSize) {
            if (blockProblem(reader, "the archive ends inside the block header at offset %lld (cut short)",
                             (long long)start))
                return BlockKind::Damaged;
        } else if (!blockCrcMatches(reader, header, whole, start)) {
            if (blockProblem(reader, "damaged block header at offset %lld (its CRC does not match)", (long long)start))
                return BlockKind::Damaged;
        } else if (input.knownSize >= 0 && next > input.knownSize) {
            if (blockProblem(reader,
                             "the block at offset %lld runs past the end of the archive (its data needs %lld bytes, "
                             "%lld are left; damaged or cut short)",
                             (long long)start, (long long)(next - start - block.headerSize),
                             (long long)(input.knownSize - start - block.headerSize)))
                return BlockKind::Damaged;
        }
        if (block.blockType == kBlockFile || block.blockType == kBlockSub) break;
        // Comments, the end-of-archive block and every other type are passed over.
        if (!seekInput(input, next)) return BlockKind::End;
    }

    reader.blockStart = start;
    reader.nextBlockStart = next;
    if (block.blockType == kBlockSub) return BlockKind::SubBlock;

    if (n < kFileHeaderBytes) {
        setError(reader, "file header at offset %lld cut short by the end of the archive", (long long)start);
        return BlockKind::Damaged;
    }
    if (block.headerSize < kFileHeaderBytes + block.nameSize) {
        setError(reader, "damaged file header at offset %lld (its name runs past the header)", (long long)start);
        return BlockKind::Damaged;
    }
    reader.fileHeader = block;
    uint32_t nameLength = block.nameSize < kMaxNameLength ? block.nameSize : uint32_t(kMaxNameLength);
    if (whole < kFileHeaderBytes + nameLength) {
        setError(reader, "file header at offset %lld cut short by the end of the archive", (long long)start);
        return BlockKind::Damaged;
    }
    std::memcpy(reader.entryName, header + kAtName, nameLength);
    reader.entryName[nameLength] = 0;
    // The entry's data follows the whole header, not the name.
    if (!seekInput(input, start + block.headerSize)) {
        setError(reader, "cannot seek to the data of the entry at offset %lld", (long long)start);
        return BlockKind::Damaged;
    }
    return BlockKind::FileEntry;
}

// ---- entries --------------------------------------------------------------------------

// A stored entry: its bytes as they are, decrypted when needed. Encrypted data
// is padded to whole 16-byte blocks; a last partial block is decrypted whole in
// a scratch block and only the entry's bytes are kept.
// The same, handed to the reader's stream chunk by chunk.
static void streamStoredEntry(ReaderState& reader) {
    uint32_t size = reader.fileHeader.unpackedSize;
    bool decrypting = reader.cryptVersion >= kNewestUnpackVersion;
    static uint8_t chunk[kStoredChunkBytes];  // one reader runs at a time, as with the show's reader
    while (reader.outputWritten < size && !reader.streamFailed) {
        uint32_t want = size - reader.outputWritten;
        if (want > kStoredChunkBytes) want = kStoredChunkBytes;
        uint32_t keep;
        bool last = false;
        if (decrypting && want < kCipherBlockBytes) {
            uint32_t r = readPackedBytes(reader, chunk, kCipherBlockBytes);
            keep = r < want ? r : want;
            last = true;
        } else {
            if (decrypting) want &= ~uint32_t(kCipherBlockBytes - 1);
            keep = readPackedBytes(reader, chunk, want);
            last = keep < want;  // the packed data is shorter than the entry
        }
        reader.outputCrc = crc32Update(reader.outputCrc, chunk, keep);
        if (keep && !reader.streamOutput(reader.streamContext, chunk, keep)) reader.streamFailed = true;
        reader.outputWritten += keep;
        reader.outputCrcBytes = reader.outputWritten;
        if (last) return;
    }
}

static void readStoredEntry(ReaderState& reader) {
    if (reader.streamOutput) return streamStoredEntry(reader);
    uint32_t size = reader.fileHeader.unpackedSize;
    bool decrypting = reader.cryptVersion >= kNewestUnpackVersion;
    while (reader.outputWritten < size) {
        uint32_t want = size - reader.outputWritten;
        if (want > kStoredChunkBytes) want = kStoredChunkBytes;
        if (!reserveEntryOutput(reader, reader.outputWritten + want)) return;
        uint8_t* out = reader.outputBlock + reader.outputWritten;
        if (decrypting && want < kCipherBlockBytes) {
            uint8_t scratch[kCipherBlockBytes];
            uint32_t r = readPackedBytes(reader, scratch, kCipherBlockBytes);
            uint32_t keep = r < want ? r : want;
            std::memcpy(out, scratch, keep);
            reader.outputWritten += keep;
            return;
        }
        if (decrypting) want &= ~uint32_t(kCipherBlockBytes - 1);
        uint32_t r = readPackedBytes(reader, out, want);
        reader.outputWritten += r;
        if (r < want) return;  // the packed data is shorter than the entry
    }
}

// The first 16 bytes of the entry's data as the keys just set decipher them,
// read without disturbing the input's position or the keys. False when the
// entry holds fewer.
static bool decipherFirstBlock(ReaderState& reader, const CipherState& keys, int64_t at,
                               uint8_t (&block)[kCipherBlockBytes]) {
    int64_t back = inputPosition(*reader.input);
    bool whole = seekInput(*reader.input, at) && readInput(*reader.input, block, kCipherBlockBytes) == kCipherBlockBytes;
    seekInput(*reader.input, back);
    if (!whole) return false;
    CipherState scratch = keys;
    decryptCipherBlock(scratch, block);
    wipeCipherState(scratch);
    return true;
}

// Notes how an encrypted compressed entry of the stream is deciphered (the
// input stands at its data), so that a later fetch continues this stream
// only with the same password.
static void noteStreamCipher(ReaderState& reader) {
    if (reader.streamCipherUse != StreamCipher::None) return;
    if (reader.cryptVersion < kNewestUnpackVersion) {
        reader.streamCipherUse = StreamCipher::NoPassword;
        return;
    }
    int64_t at = inputPosition(*reader.input);
    if (reader.fileHeader.packedSize >= kCipherBlockBytes &&
        decipherFirstBlock(reader, reader.cipher, at, reader.streamCipherCheck)) {
        reader.streamCipherCheckAt = at;
        reader.streamCipherUse = StreamCipher::Checked;
    } else {
        reader.streamCipherUse = StreamCipher::Unverifiable;
    }
}

bool processEntry(ReaderState& reader) {
    const BlockHeader& h = reader.fileHeader;
    if (h.unpackVersion < kOldestUnpackVersion || h.unpackVersion > kNewestUnpackVersion) {
        setError(reader, "needs unpack version %u; this reader reads versions %u to %u", h.unpackVersion,
                 kOldestUnpackVersion, kNewestUnpackVersion);
        return false;
    }
    bool knownMethod = h.method >= kMethodStored && h.method <= kMethodBest;
    if (!knownMethod && reader.strictHeaders) {
        setError(reader, "unknown packing method 0x%02x (this format's methods are 0x30 to 0x35)", h.method);
        return false;
    }
    if (h.method != kMethodStored && h.unpackVersion < kNewestUnpackVersion) {
        setError(reader, "compressed by the older method of unpack version %u, which this reader does not decode",
                 h.unpackVersion);
        return false;
    }
    if (reader.password[0] && (h.flags & kFileEncrypted)) {
        reader.cryptVersion = h.unpackVersion;
        initCipherKeys(reader.cipher, reader.password);
    } else {
        reader.cryptVersion = 0;
    }
    reader.packedRemaining = h.packedSize;
    reader.unpackRemaining = h.unpackedSize;
    reader.outputOverflow = false;
    reader.outputCrc = 0;
    reader.outputCrcBytes = 0;
    if (!seekInput(*reader.input, reader.blockStart + h.headerSize)) {
        setError(reader, "cannot seek to the entry's data");
        return false;
    }
    if (h.method != kMethodStored && (h.flags & kFileEncrypted)) noteStreamCipher(reader);

    if (h.method == kMethodStored) {
        if (reader.entryFound) readStoredEntry(reader);
    } else {
        if (!reader.unpack.window) {
            // Stale as a whole: it is cleared before its first use, so nothing
            // of the heap can leak into an entry, even one that claims to
            // continue a stream this walk never started.
            reader.unpack.window = static_cast<uint8_t*>(std::malloc(kWindowBytes));
            if (!reader.unpack.window) {
                setError(reader, "out of memory for the 1 MB window");
                return false;
            }
            reader.unpack.windowDirtyBytes = kWindowBytes;
            reader.unpack.windowStale = true;
        }
        unpackEntry(reader);
    }
    if (reader.outOfMemory) {
        setError(reader, "out of memory for the entry's %u bytes", h.unpackedSize);
        return false;
    }
    return true;
}

// Hands the output of the entry just processed to result, with its checks.
void attachEntryStream(ReaderState& reader, const EntryStream* stream) {
    reader.streamOutput = nullptr;
    reader.streamContext = nullptr;
    reader.streamFailed = false;
    if (!stream || !stream->consume || !reader.entryFound || reader.fileHeader.unpackedSize <= stream->above) return;
    reader.streamOutput = stream->consume;
    reader.streamContext = stream->context;
}

// What the caller needs to say why an entry failed its check, once its
// delivered size is known: the same for a streamed and a held entry.
static void noteWhyEntryMayFail(const ReaderState& reader, EntryResult& result) {
    const BlockHeader& h = reader.fileHeader;
    const bool encrypted = (h.flags & kFileEncrypted) != 0;
    result.encryptedWithoutPassword = encrypted && !reader.password[0];
    result.encryptedOldCipher = encrypted && reader.password[0] && h.unpackVersion < kNewestUnpackVersion;
    result.packedDataEnded = h.method == kMethodStored ? result.sizeBytes < h.unpackedSize
                                                       : reader.unpack.inputExhausted;
    result.outputOverflow = reader.outputOverflow;
    result.unknownMethod = h.method < kMethodStored || h.method > kMethodBest;
}

void takeEntryResult(ReaderState& reader, EntryResult& result) {
    const BlockHeader& h = reader.fileHeader;
    if (reader.streamOutput) {
        result.data = nullptr;
        result.sizeBytes = reader.outputWritten;
        result.streamed = true;
        result.streamFailed = reader.streamFailed;
        result.crcMatches = !reader.streamFailed && reader.outputWritten == h.unpackedSize &&
                            reader.outputCrcBytes == reader.outputWritten && reader.outputCrc == h.dataCrc;
        noteWhyEntryMayFail(reader, result);
        reader.streamOutput = nullptr;
        return;
    }
    if (!reader.outputBlock) reserveEntryOutput(reader, 0);
    result.data = reader.outputBlock;
    result.sizeBytes = reader.outputWritten;
    reader.outputBlock = nullptr;
    reader.outputCapacity = 0;
    // The part checksummed during decoding counts when the delivered bytes
    // still include it (an overflowing last chunk may have been dropped).
    uint32_t crc = 0, done = 0;
    if (reader.outputCrcBytes <= result.sizeBytes) {
        crc = reader.outputCrc;
        done = reader.outputCrcBytes;
    }
    result.crcMatches = result.data && result.sizeBytes == h.unpackedSize &&
                        crc32Update(crc, result.data + done, result.sizeBytes - done) == h.dataCrc;
    noteWhyEntryMayFail(reader, result);
}

// ---- continuing a solid stream ------------------------------------------------------------

// What the reader keeps after a fetch from a solid archive: the decoder's
// state as the delivered entry left it (its window included, owned here) and
// where the walk goes on, with what identifies the archive: for a block in
// memory its address, size and the CRC-32 of its bytes up to that point, for
// a file its device, inode, size and change times.
struct SolidResume {
    UnpackState unpack;
    int64_t nextBlockStart;
    bool throughWindow;
    StreamCipher streamCipherUse;
    int64_t streamCipherCheckAt;
    uint8_t streamCipherCheck[kCipherBlockBytes];
    const uint8_t* bytes;
    uint64_t sizeBytes;
    uint32_t prefixCrc;
    bool isFile;
    dev_t device;
    ino_t inode;
    off_t fileSize;
    struct timespec modified;
    struct timespec changed;
};

void releaseSolidResume(ReaderState& reader) {
    SolidResume* resume = reader.solidResume;
    if (!resume) return;
    std::free(resume->unpack.window);
    wipeBytes(resume->streamCipherCheck, sizeof resume->streamCipherCheck);
    delete resume;
    reader.solidResume = nullptr;
}

// Fills in what identifies the input's archive; false when it cannot be told
// (a file that cannot be examined), and then nothing is kept or continued.
static bool identifyArchive(ArchiveInput& input, int64_t upTo, SolidResume& id) {
    id.isFile = input.file != nullptr;
    if (id.isFile) {
        struct stat st;
        if (fstat(fileno(input.file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        id.bytes = nullptr;
        id.sizeBytes = 0;
        id.prefixCrc = 0;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.fileSize = st.st_size;
        id.modified = st.st_mtim;
        id.changed = st.st_ctim;
        return true;
    }
    if (!input.bytes || upTo < 0 || uint64_t(upTo) > input.sizeBytes) return false;
    id.bytes = input.bytes;
    id.sizeBytes = input.sizeBytes;
    id.prefixCrc = crc32Of(input.bytes, size_t(upTo));
    id.device = 0;
    id.inode = 0;
    id.fileSize = 0;
    id.modified = {};
    id.changed = {};
    return true;
}

static bool sameArchive(const SolidResume& a, const SolidResume& b) {
    if (a.isFile != b.isFile) return false;
    if (!a.isFile) return a.bytes == b.bytes && a.sizeBytes == b.sizeBytes && a.prefixCrc == b.prefixCrc;
    return a.device == b.device && a.inode == b.inode && a.fileSize == b.fileSize &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

// Whether the kept state may serve this fetch: the same archive, and the
// stream so far deciphered as this fetch's password would.
static bool resumeUsable(ReaderState& reader, const SolidResume& resume) {
    SolidResume now;
    if (!identifyArchive(*reader.input, resume.nextBlockStart, now) || !sameArchive(resume, now)) return false;
    // The test mode that decodes through the window never continues what the
    // in-place decoding left, nor the other way round.
    if (resume.throughWindow != reader.decodeThroughWindow) return false;
    bool withPassword = reader.password[0] != 0;
    switch (resume.streamCipherUse) {
        case StreamCipher::None:
            return true;
        case StreamCipher::NoPassword:
            return !withPassword;
        case StreamCipher::Checked: {
            if (!withPassword) return false;
            CipherState keys;
            initCipherKeys(keys, reader.password);
            uint8_t block[kCipherBlockBytes];
            bool same = decipherFirstBlock(reader, keys, resume.streamCipherCheckAt, block) &&
                        std::memcmp(block, resume.streamCipherCheck, sizeof block) == 0;
            wipeCipherState(keys);
            wipeBytes(block, sizeof block);
            return same;
        }
        case StreamCipher::Unverifiable:
            return false;
    }
    return false;
}

// Keeps the decoder's state after a successful fetch from a solid archive
// (the window moves to the kept record).
static void keepSolidResume(ReaderState& reader) {
    SolidResume* resume = reader.solidResume;
    if (!resume) resume = reader.solidResume = new (std::nothrow) SolidResume();
    if (!resume) return;
    std::free(resume->unpack.window);
    if (!identifyArchive(*reader.input, reader.nextBlockStart, *resume)) {
        resume->unpack.window = nullptr;
        releaseSolidResume(reader);
        return;
    }
    resume->unpack = reader.unpack;
    reader.unpack.window = nullptr;
    resume->nextBlockStart = reader.nextBlockStart;
    resume->throughWindow = reader.decodeThroughWindow;
    resume->streamCipherUse = reader.streamCipherUse;
    resume->streamCipherCheckAt = reader.streamCipherCheckAt;
    std::memcpy(resume->streamCipherCheck, reader.streamCipherCheck, sizeof resume->streamCipherCheck);
}

// Takes the kept state back into the reader, where the walk has reached the
// entry that follows the last one decoded.
static void takeBackSolidResume(ReaderState& reader) {
    SolidResume& resume = *reader.solidResume;
    std::free(reader.unpack.window);
    reader.unpack = resume.unpack;
    resume.unpack.window = nullptr;
    reader.streamCipherUse = resume.streamCipherUse;
    reader.streamCipherCheckAt = resume.streamCipherCheckAt;
    std::memcpy(reader.streamCipherCheck, resume.streamCipherCheck, sizeof reader.streamCipherCheck);
    reader.resumedSolidStream = true;
}

// ---- fetch -------------------------------------------------------------------------------

enum class WalkEnd { Found, Failed, StartOver };

// With `resume` (the kept state, checked usable) the entries before its stop
// are passed over, only their names compared: the wanted one among them
// means starting over from the archive's start without it.
static WalkEnd walkToEntry(ReaderState& reader, EntryResult& result, const EntryStream* stream,
                           const SolidResume* resume) {
    reader.entryFound = false;
    if (!checkArchiveMarker(reader)) return WalkEnd::Failed;
    bool solid = (reader.mainHeader.flags & kMainSolid) != 0;
    if (!solid) resume = nullptr;
    // A solid stream may go on past the wanted entry: its window is kept.
    reader.streamGoesOn = solid;
    for (;;) {
        switch (readNextFileBlock(reader)) {
            case BlockKind::End:
                setError(reader, "no such entry");
                return WalkEnd::Failed;
            case BlockKind::Damaged:
                return WalkEnd::Failed;
            case BlockKind::SubBlock:
                setError(reader, "no such entry before the sub-block at offset %lld, where reading stops",
                         (long long)reader.blockStart);
                return WalkEnd::Failed;
            case BlockKind::FileEntry:
                break;
        }
        reader.entryFound = compareEntryNames(reader.wantedName, reader.entryName) == 0;
        if (resume) {
            if (reader.blockStart < resume->nextBlockStart) {
                if (reader.entryFound) return WalkEnd::StartOver;
                if (!seekInput(*reader.input, reader.nextBlockStart)) {
                    setError(reader, "no such entry");
                    return WalkEnd::Failed;
                }
                continue;
            }
            if (reader.blockStart != resume->nextBlockStart) return WalkEnd::StartOver;
            takeBackSolidResume(reader);
            resume = nullptr;
        }
        if (reader.entryFound) reader.outputWritten = 0;
        attachEntryStream(reader, stream);
        if (solid || reader.entryFound) {
            if (!processEntry(reader)) return WalkEnd::Failed;
        }
        if (reader.entryFound) {
            takeEntryResult(reader, result);
            return WalkEnd::Found;
        }
        if (!seekInput(*reader.input, reader.nextBlockStart)) {
            setError(reader, "no such entry");
            return WalkEnd::Failed;
        }
    }
}

bool fetchEntry(ReaderState& reader, ArchiveInput& input, const char* fileName, const char* password,
                EntryResult& result, const EntryStream* stream) {
    result = EntryResult{};
    resetReaderState(reader);
    reader.input = &input;
    bool ok = false;
    if (!fileName) {
        setError(reader, "no entry name given");
    } else if (strnlen(fileName, kMaxNameLength + 1) > kMaxNameLength) {
        setError(reader, "entry name longer than %zu characters", kMaxNameLength);
    } else if (takePassword(reader, password)) {
        std::strcpy(reader.wantedName, fileName);
        int64_t start = inputPosition(input);
        const SolidResume* resume = reader.solidResume;
        if (resume && !resumeUsable(reader, *resume)) {
            releaseSolidResume(reader);
            resume = nullptr;
        }
        WalkEnd end = walkToEntry(reader, result, stream, resume);
        if (end == WalkEnd::StartOver) {
            // The wanted entry comes before where the kept state stopped:
            // decode the stream again from its start.
            releaseSolidResume(reader);
            endReading(reader);
            resetReaderState(reader);
            reader.input = &input;
            takePassword(reader, password);
            std::strcpy(reader.wantedName, fileName);
            end = seekInput(input, start) ? walkToEntry(reader, result, stream, nullptr) : WalkEnd::Failed;
        }
        ok = end == WalkEnd::Found;
        if (ok && reader.streamGoesOn) keepSolidResume(reader);
        else releaseSolidResume(reader);
    }
    endReading(reader);
    if (!ok) {
        std::free(result.data);
        result = EntryResult{};
    }
    return ok;
}

bool fetchEntry(ArchiveReader& reader, ArchiveInput& input, const char* fileName, const char* password,
                EntryResult& result, const EntryStream* stream) {
    return fetchEntry(reader.state, input, fileName, password, result, stream);
}

void releaseSolidResume(ArchiveReader& reader) { releaseSolidResume(reader.state); }

// ---- comment -------------------------------------------------------------------------------

ArchiveComment readArchiveComment(ArchiveInput& input, const MainHeader& main) {
    ArchiveComment comment;
    if (!(main.flags & kMainComment) || main.headerSize <= kMainHeaderBytes + kCommentHeaderBytes) return comment;
    std::string h(main.headerSize - kMainHeaderBytes, '\0');
    int64_t back = inputPosition(input);
    bool read = seekInput(input, kMarkerBytes + kMainHeaderBytes) &&
                readInput(input, h.data(), uint32_t(h.size())) == h.size();
    seekInput(input, back);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(h.data());
    if (!read || b[kAtBlockType] != kBlockComment) return comment;
    uint32_t blockSize = load16(b + kAtHeaderSize);
    comment.textSize = load16(b + kAtCommentTextSize);
    comment.unpackVersion = b[kAtCommentVersion];
    comment.method = b[kAtCommentMethod];
    if (comment.method != kMethodStored) {
        comment.present = comment.packed = true;
        return comment;
    }
    if (blockSize > h.size() || blockSize < kCommentHeaderBytes) return comment;
    comment.present = true;
    comment.text = h.substr(kCommentHeaderBytes, blockSize - kCommentHeaderBytes);
    return comment;
}

// ---- the show's entry point ------------------------------------------------------------

// Why a delivered entry's bytes are not what the archive says they should be.
const char* entryDamageReason(const EntryResult& result) {
    if (result.crcMatches) return "";
    if (result.encryptedWithoutPassword) return "encrypted, and no password was given";
    if (result.encryptedOldCipher) return "encrypted with an older cipher this reader does not apply";
    if (result.unknownMethod) return "unknown packing method (decoded as the LZ method)";
    if (result.streamFailed) return "its output could not be written";
    if (result.outputOverflow) return "its data decodes to more bytes than its size; the last part was dropped";
    if (result.packedDataEnded) return "its data ends early";
    return "CRC-32 mismatch (damaged, or a wrong password)";
}

int fetchArchiveFile(uint8_t** outData, uint32_t* outSize, const char* fileName, const char* archivePath,
                     const char* archivePassword) {
    ReaderState& reader = globalReaderState();
    *outData = nullptr;
    *outSize = 0;
    if (!archivePath || strnlen(archivePath, kMaxArchivePathLength + 1) > kMaxArchivePathLength) {
        resetReaderState(reader);
        setError(reader, archivePath ? "archive path longer than 255 characters" : "no archive path given");
        return 0;
    }
    ArchiveInput input;
    std::string openError;
    if (!openArchiveFile(input, archivePath, openError)) {
        resetReaderState(reader);
        setError(reader, "cannot open the archive: %s", openError.c_str());
        return 0;
    }
    EntryResult result;
    bool ok = fetchEntry(reader, input, fileName, archivePassword, result);
    closeArchive(input);
    if (!ok) return 0;
    // A damaged entry is still delivered, as the show expects; the caller
    // decides how to tell the user (lastFetchDamage).
    if (!result.crcMatches) std::snprintf(reader.damage, sizeof reader.damage, "%s", entryDamageReason(result));
    *outData = result.data;
    *outSize = result.sizeBytes;
    return 1;
}

const char* lastFetchError() { return globalReaderState().error; }

const char* lastFetchDamage() { return globalReaderState().damage; }

const char* lastFetchHeaderWarning() { return globalReaderState().headerWarning; }

}  // namespace archive
