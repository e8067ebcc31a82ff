// The RAR 2.x packed stream writer (the inverse of the LZ and multimedia
// decoder). Input is taken in chunks; each chunk is coded either as LZ
// (literals, new matches, repeats, earlier distances and short matches) or in
// the multimedia mode (one predicted symbol per byte, 1 to 4 interleaved
// channels), whichever is estimated shorter. Chunks of one mode with similar
// statistics share a block, coded with one set of Huffman tables; a block that
// follows another in the stream starts with the table-switch symbol (269 for
// LZ, 256 for audio) and its new tables.
//
// In a solid archive the entries form one stream: a continuing entry keeps the
// window, tables, match history and predictor state of the entry before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace archive {

struct PackOptions {
    int level = 6;          // 1..9: effort of the match search
    bool lz = true;         // LZ blocks allowed
    bool audio = false;     // multimedia blocks allowed
    uint32_t channels = 0;  // audio channels 1..4; 0: chosen per chunk
};

struct StreamPackerState;

class StreamPacker {
public:
    StreamPacker();
    ~StreamPacker();
    StreamPacker(const StreamPacker&) = delete;
    StreamPacker& operator=(const StreamPacker&) = delete;

    // Starts an entry. When continuing is false a new stream begins from the
    // empty state the decoder resets to; otherwise the entry continues the
    // stream (file flag 0x0010).
    void beginEntry(bool continuing, const PackOptions& options);

    // Packs more of the entry's bytes; call as often as needed.
    void pack(const uint8_t* data, size_t size);

    // Ends the entry and returns its packed bytes. moreFollows: a continuing
    // entry may come next, so the last tables keep a code for the switch
    // symbol (without it the next entry must start a new stream). padForCipher: the bytes will be padded to whole 16-byte cipher
    // blocks; the decoder then tries one more symbol from the padding (looking
    // for tables written at the end of an entry), so the bits after the end are
    // made to decode to a symbol that is not the switch symbol.
    std::vector<uint8_t> finishEntry(bool moreFollows, bool padForCipher);

    // For tests and reports: how the entry's chunks were coded.
    struct EntryStats {
        uint64_t lzBytes = 0, audioBytes = 0;
        uint32_t tableReads = 0;  // table headers written (including the first)
        // Symbols written, by kind.
        uint64_t literals = 0, newMatches = 0, repeats = 0, earlierDistances = 0, shortMatches = 0;
        uint64_t longDistanceMatches = 0;  // new or earlier-distance matches at 0x2000 or more
    };
    const EntryStats& entryStats() const;

private:
    std::unique_ptr<StreamPackerState> state_;
};

}  // namespace archive
