// The archive reader's inner state and steps, for the reader's own files and
// for tests that drive single steps. Archives are read through reader.h.
//
// File entries are stored, or compressed by the LZ method (unpack.cpp), and
// may be encrypted with the RAR 2.0 cipher (cipher.h). Everything a fetch
// needs lives in one ReaderState passed by reference to every step; the show
// uses one global instance (fetchArchiveFile), an ArchiveReader holds one on
// the heap. The record is large (tables, buffers): never on the stack.
//
// Sections: unpack state, reader record, steps, fetch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/audio_predictor.h"
#include "archive/cipher.h"
#include "archive/huffman.h"
#include "archive/lz_tables.h"
#include "archive/reader.h"

namespace archive {

// ---- unpack state ------------------------------------------------------------

inline constexpr uint32_t kInputBufferBytes = 8192;
inline constexpr uint32_t kInputCarryBytes = 32;  // kept at the front by a refill
// The refill checks keep every read inside kInputBufferBytes; the zeroed slack
// after it is never written and only guards that reasoning.
inline constexpr uint32_t kInputSlackBytes = 8;

struct UnpackState {
    // Input: bits are taken most significant first from inputBuffer[inputPos],
    // bit inputBit (0..7). inputTop is what the format's trailing-table check
    // consults; inputEnd is where the real bytes in the buffer end.
    uint8_t inputBuffer[kInputBufferBytes + kInputSlackBytes];
    uint32_t inputPos;
    uint32_t inputBit;
    uint32_t inputTop;
    uint32_t inputEnd;
    bool inputExhausted;  // a step read bits past the entry's packed data

    // The main, distance and repeat-length tables as the fast loop of the wanted entry reads
    // them: one entry per leading kHuffmanLookupBits bits (unpack.cpp).
    uint32_t mainFast[1u << kHuffmanLookupBits];
    uint64_t distanceFast[1u << kHuffmanLookupBits];
    uint32_t repeatLengthFast[1u << kHuffmanLookupBits];
    HuffmanTable mainTable;
    HuffmanTable distanceTable;
    HuffmanTable repeatLengthTable;
    HuffmanTable preCodeTable;
    HuffmanTable audioTables[kMaxAudioChannels];
    uint8_t previousLengths[kMaxTableLengths];

    uint8_t* window;  // kWindowBytes, owned by the fetch or walk
    // Bytes of the window that may be nonzero: those written since it was last
    // cleared (all of it once the stream has wrapped, or when just allocated).
    // While windowStale is set they stand for zeros: a new stream, or a new
    // window, clears them only when the window is first used
    // (clearStaleWindow), so a fetch that never reaches into it never clears it.
    uint32_t windowDirtyBytes;
    bool windowStale;
    uint32_t unpackPos;
    uint32_t flushPos;
    uint32_t oldDistances[4];
    uint32_t oldDistIndex;
    uint32_t lastDistance;
    uint32_t lastLength;

    bool audioMode;
    uint32_t channelCount;
    uint32_t currentChannel;
    AudioPredictor audio;
};

// ---- reader record -------------------------------------------------------------

// Where a fetch from a solid archive stopped decoding (reader.cpp): the
// decoder's state and window after the delivered entry, and what identifies
// the archive and the password it was decoded with. A later fetch of a later
// entry of the same archive continues from there instead of decoding the
// stream from its start again.
struct SolidResume;

// How the compressed entries decoded so far in a solid stream were
// deciphered, so that a fetch with another password does not continue a
// stream decoded with the first. None is the zero a reset leaves.
enum class StreamCipher : uint8_t {
    None,          // no entry was encrypted
    NoPassword,    // encrypted, but read without a password
    Checked,       // with a password: the first such entry's first 16 bytes as
                   // deciphered, and where they are, tell it again
    Unverifiable,  // with a password that cannot be told again (too little data)
};

struct ReaderState {
    ReaderState() = default;
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;
    ~ReaderState();

    ArchiveInput* input;
    char wantedName[kMaxNameLength + 1];
    char password[kMaxPasswordLength + 1];  // zeroed after every fetch

    MainHeader mainHeader;
    BlockHeader fileHeader;
    char entryName[kMaxNameLength + 1];
    int64_t blockStart;
    int64_t nextBlockStart;

    bool entryFound;
    // A later entry may continue the wanted entry's stream (a walk goes on,
    // a fetch from a solid archive keeps the window for the next fetch): after
    // decoding the wanted entry in place, its last megabyte is copied into the
    // window only when this is set.
    bool streamGoesOn;
    // Output of the wanted entry: grown as bytes are produced, never past the
    // header's unpacked size, so a header that lies costs only what decodes.
    uint8_t* outputBlock;
    uint32_t outputCapacity;
    uint32_t outputWritten;
    // CRC-32 of the output block's first outputCrcBytes bytes, taken while
    // they are fresh in the cache (in-place decoding); the check finishes it.
    // Zeroed as each entry starts.
    uint32_t outputCrc;
    uint32_t outputCrcBytes;
    bool outputOverflow;   // a flush would have passed the unpacked size
    bool outOfMemory;

    uint32_t packedRemaining;
    int64_t unpackRemaining;
    uint32_t cryptVersion;  // 0: no decryption, else the entry's unpack version
    CipherState cipher;

    UnpackState unpack;

    char error[320];  // why the last operation failed, one line

    // For tests: the wanted entry is decoded through the window, as every
    // other entry is, instead of in place: the reference the in-place
    // decoding must match byte for byte, damaged streams included. Kept
    // across resets.
    bool decodeThroughWindow;
    // Why the entry the last fetch delivered failed its CRC-32 check; empty
    // when it passed (the entry is delivered either way).
    char damage[320];

    // Block structure problems: a header whose CRC does not match, an archive
    // that ends inside a block, a size pointing past the end. With
    // strictHeaders (the walk, for the archive tool) each one fails the walk;
    // without (the show's fetch) the walk reads on as it always has and the
    // first problem met is kept in headerWarning. Cleared by a reset.
    bool strictHeaders;
    char headerWarning[320];

    // Bounded memory for large entries (the tool): when streamOutput is set,
    // the wanted entry is decoded through the window and every flushed chunk
    // goes to streamOutput instead of into outputBlock; outputWritten counts
    // it and outputCrc covers all of it. A false return stops decoding
    // (streamFailed). Set per entry, after the reset.
    bool (*streamOutput)(void* context, const uint8_t* bytes, uint32_t count);
    void* streamContext;
    bool streamFailed;

    // The scratch block an entry before the wanted one in a solid stream is
    // decoded into (unpack.cpp), grown as needed and released with the window.
    uint8_t* passBlock;
    uint32_t passCapacity;

    // Kept across resets and fetches, owned by the reader: at most one window
    // (1 MB) and one decoder state, held after a fetch from a solid archive
    // until a fetch from another archive, a failed fetch,
    // releaseSolidResume or the reader's end. Null when nothing is held.
    SolidResume* solidResume;
    // The last fetch went on from where the one before it stopped decoding.
    bool resumedSolidStream;
    // How this solid stream's entries were deciphered so far; with Checked,
    // the first 16 bytes of the first encrypted entry and where they are.
    StreamCipher streamCipherUse;
    int64_t streamCipherCheckAt;
    uint8_t streamCipherCheck[kCipherBlockBytes];

    // The block header being checked, whole. Scratch: every byte read from it
    // was read from the archive for the same block first, so a reset leaves
    // it as it is (it is the largest part of the record). Keep it last.
    uint8_t headerBytes[65536];
};

// ---- steps -----------------------------------------------------------------------

// Clears the record for a new fetch or walk (the window stays unallocated).
// What a solid fetch left to continue from is kept.
void resetReaderState(ReaderState& reader);

// Releases what a fetch from a solid archive kept to continue from.
void releaseSolidResume(ReaderState& reader);

// Up to count bytes of the current entry's packed data, decrypted when needed;
// returns the number read. Never writes past buffer + count.
uint32_t readPackedBytes(ReaderState& reader, uint8_t* buffer, uint32_t count);

// Decodes the current compressed entry (unpack.cpp): its bytes go to the
// output when entryFound, else only into the window (a solid walk).
void unpackEntry(ReaderState& reader);
void resetUnpackState(ReaderState& reader, bool newStream);
void refillInput(ReaderState& reader);
void readCodeTables(ReaderState& reader);
void readTrailingTables(ReaderState& reader);
void flushWindow(ReaderState& reader);
// Makes room for `needed` bytes of output (at most the unpacked size); false
// when memory runs out (reader.outOfMemory).
bool reserveEntryOutput(ReaderState& reader, uint32_t needed);

// Marker and main header; false (with reader.error) when the input is not an
// archive this reader reads.
bool checkArchiveMarker(ReaderState& reader);

// What the walk stopped at.
enum class BlockKind { End, FileEntry, SubBlock, Damaged };

// Reads blocks from the current position, passing over every block that is
// neither a file entry nor a sub-block. At a file entry the header and name are
// in the reader and the input stands at the entry's data.
BlockKind readNextFileBlock(ReaderState& reader);

// Decodes the current entry (stored or compressed), delivering to the output
// when entryFound. False (with reader.error) when it cannot be decoded at all.
bool processEntry(ReaderState& reader);

// ---- fetch -----------------------------------------------------------------------

// Hands the reader the stream for the wanted entry (after processEntry's
// caller has set entryFound), when the entry is large enough to stream.
void attachEntryStream(ReaderState& reader, const EntryStream* stream);

// Hands the output of the entry just processed (entryFound) to result, with
// the checks of its size and CRC-32.
void takeEntryResult(ReaderState& reader, EntryResult& result);

// The show's lookup: walks the archive from its start to the first entry named
// fileName (compareEntryNames) and delivers it. False with reader.error on
// failure (result.data then null). A null password acts as an empty one.
// In a solid archive the entries before the wanted one are decoded too; when
// the last fetch with this reader was from the same archive (same memory
// block and bytes up to where it stopped, or the same file, unchanged) with
// the same password and stopped before the wanted entry, decoding goes on
// from where it stopped (reader.resumedSolidStream), so fetching the entries
// one by one in order decodes the stream once. An earlier entry starts over.
bool fetchEntry(ReaderState& reader, ArchiveInput& input, const char* fileName, const char* password,
                EntryResult& result, const EntryStream* stream = nullptr);

// The global record behind fetchArchiveFile (lastFetchError reads its error).
ReaderState& globalReaderState();

// Every entry in one pass (walk.cpp); as walkArchive in reader.h.
bool walkArchive(ReaderState& reader, ArchiveInput& input, const char* password, const WalkVisitor& visitor);

}  // namespace archive
