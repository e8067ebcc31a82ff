// Reading archives of the show's format (layout: format.h): the byte source,
// the show's lookup of one entry by name, and the walk over every entry that
// the archive tool lists, tests and extracts with. What only the decoder
// needs (its record, tables, buffers and steps) is in reader_internal.h.
//
// Sections: input source, names, entries, reader, fetch, walk, comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/block_header.h"
#include "archive/format.h"

namespace archive {

// ---- input source ----------------------------------------------------------

// The archive's bytes: an open file, or a block in memory (tests, fuzzing).
// Reads past the end deliver nothing; seeking past the end is allowed.
struct ArchiveInput {
    FILE* file = nullptr;
    const uint8_t* bytes = nullptr;
    uint64_t sizeBytes = 0;
    int64_t position = 0;  // of the memory source
    int64_t knownSize = -1;  // the archive's size in bytes, -1 when not known
};

// Opens a regular file; false with errno's text, or with what the path is
// instead of a file (a folder, a FIFO, a device), in error.
bool openArchiveFile(ArchiveInput& input, const char* path, std::string& error);
bool openArchiveFile(ArchiveInput& input, const char* path);
ArchiveInput memoryArchive(const uint8_t* bytes, size_t sizeBytes);
// An archive arriving on a stream (standard input), copied to an unnamed
// temporary file the reader can seek in. Its first bytes must be an archive
// marker before anything is copied; then blocks are copied by their header
// and data sizes up to the end-of-archive block or the end of the stream, and
// a stream that runs past kMaxArchiveBytes is refused. False with the reason
// in error; a cut-short or damaged archive is copied as far as it goes and
// left for the walk to report.
bool openArchiveStream(ArchiveInput& input, std::FILE* in, std::string& error);
void closeArchive(ArchiveInput& input);
uint32_t readInput(ArchiveInput& input, void* buffer, uint32_t count);
bool seekInput(ArchiveInput& input, int64_t offset);
int64_t inputPosition(ArchiveInput& input);

// Longest archive path the show's fetch takes.
inline constexpr size_t kMaxArchivePathLength = 255;

// Why the first kMarkerBytes bytes of an input are not the start of an archive
// this reader reads; null when they are.
const char* markerProblem(const uint8_t* marker);

// ---- names -------------------------------------------------------------------

// The key under which the show's lookup sees one byte of a name: '\' and '/'
// read as '_', ASCII letters as upper case, every other byte as itself. Two
// names whose keys are equal byte for byte name the same entry.
inline uint8_t entryNameKey(uint8_t c) {
    if (c == '\\' || c == '/') return '_';
    if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
    return c;
}

// The key of a whole name, entryNameKey on every byte: two entries whose names
// have one key cannot both be fetched.
inline std::string entryLookupKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = char(entryNameKey(uint8_t(c)));
    return key;
}

// Case- and separator-blind name order: the names' bytes compared by
// entryNameKey. Result -1, 0 or 1.
int compareEntryNames(const char* a, const char* b);

// ---- entries ---------------------------------------------------------------------

// One delivered entry and what is known about its bytes.
struct EntryResult {
    uint8_t* data = nullptr;  // std::malloc'd; the receiver releases it with std::free
    uint32_t sizeBytes = 0;
    bool crcMatches = false;                // size and CRC-32 equal the header's
    bool encryptedWithoutPassword = false;  // delivered as stored, not decrypted
    bool encryptedOldCipher = false;        // unpack version below 20: its cipher is not applied
    bool packedDataEnded = false;           // the packed data ran out before the entry was complete
    bool outputOverflow = false;            // decoding ran past the unpacked size; the last chunk was dropped
    bool unknownMethod = false;             // a method byte no known writer uses; decoded as the LZ method
    bool streamed = false;      // the bytes went to a stream as they decoded; data is null
    bool streamFailed = false;  // the stream refused a chunk; decoding stopped there
};

// Where a large entry's bytes go as they decode, instead of into one block.
struct EntryStream {
    uint32_t above = 0;  // entries of more than this many bytes stream; smaller ones are held whole
    bool (*consume)(void* context, const uint8_t* bytes, uint32_t count) = nullptr;
    void* context = nullptr;
};

// Why a delivered entry's bytes are not what its header promises, in a few
// words ("" when its CRC matches).
const char* entryDamageReason(const EntryResult& result);

// ---- reader --------------------------------------------------------------------

struct ReaderState;

// A reader for fetches and walks. Its state (tables, buffers, a 1 MB window
// while decoding) lives on the heap; a reader keeps what a fetch from a solid
// archive lets the next fetch go on from.
class ArchiveReader {
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    ReaderState& state;  // reader_internal.h
    // Why the last fetch or walk failed, one line.
    const char* const error;
    // The main header of the archive last read (solid, comment).
    const MainHeader& mainHeader;
    // The header and name of the entry the last fetch stopped at.
    const BlockHeader& entryHeader;
    const char* const entryName;
};

// ---- fetch -----------------------------------------------------------------------

// The show's lookup: walks the archive from its start to the first entry named
// fileName (compareEntryNames) and delivers it. False with reader.error on
// failure (result.data then null). A null password acts as an empty one.
// In a solid archive the entries before the wanted one are decoded too; when
// the last fetch with this reader was from the same archive (same memory
// block and bytes up to where it stopped, or the same file, unchanged) with
// the same password and stopped before the wanted entry, decoding goes on
// from where it stopped (reader.state.resumedSolidStream), so fetching the entries
// one by one in order decodes the stream once. An earlier entry starts over.
bool fetchEntry(ArchiveReader& reader, ArchiveInput& input, const char* fileName, const char* password,
                EntryResult& result, const EntryStream* stream = nullptr);

// Lets go of what a fetch from a solid archive kept to go on from (the next
// fetch decodes from the stream's start).
void releaseSolidResume(ArchiveReader& reader);

// ---- walk ------------------------------------------------------------------------

// One file entry met by a walk.
struct WalkEntry {
    BlockHeader header;
    char name[kMaxNameLength + 1];
    int64_t blockStart;
    bool afterSubBlock;  // the show stops at a sub-block and cannot fetch this entry
};

struct WalkVisitor {
    // Whether the entry's bytes are wanted; null means every entry.
    bool (*wanted)(void* context, const WalkEntry& entry) = nullptr;
    // Called for every entry in archive order. With decode, result holds the
    // bytes of a wanted entry (the visitor takes them over) and failure is null;
    // failure names why a wanted entry could not be decoded at all.
    void (*visit)(void* context, const WalkEntry& entry, EntryResult& result, const char* failure) = nullptr;
    void* context = nullptr;
    bool decode = true;  // false: headers only
    // Wanted entries larger than stream.above bytes go to stream.consume as
    // they decode (visit then gets a result without data, streamed set);
    // startStream, when set, is told first. Null consume: every entry whole.
    EntryStream stream;
    void (*startStream)(void* context, const WalkEntry& entry) = nullptr;
};

// Every entry in one pass: entries of a solid stream are decoded in order,
// wanted ones delivered; sub-blocks are passed over (entries after one are
// marked). False with reader.error when the archive itself is unreadable or
// damaged; the entries before the damage have been visited.
bool walkArchive(ArchiveReader& reader, ArchiveInput& input, const char* password, const WalkVisitor& visitor);

// ---- comment -----------------------------------------------------------------------

// The archive comment held in the main header (kMainComment).
struct ArchiveComment {
    bool present = false;
    bool packed = false;     // packed text is not decoded: only its size, version and method are known
    uint32_t textSize = 0;   // the unpacked text's size
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    std::string text;        // the stored text's bytes, as they are
};

// Reads the comment of the archive whose main header reader last read, from
// input, leaving input's position as it was.
ArchiveComment readArchiveComment(ArchiveInput& input, const MainHeader& main);

}  // namespace archive
