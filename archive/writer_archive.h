// Writing RAR 2.x archives: the 7-byte marker, the main header, one file block
// per entry (header with its CRC, then the packed data) and the end-of-archive
// block. Entries are stored or packed by the RAR 2.x method (unpack version
// 20), optionally encrypted with the RAR 2.0 cipher; in a solid archive the
// packed entries form one stream.
//
// Written as format.h lays it out: host MS-DOS (names use backslashes), unpack
// version 20, the 1 MB window, and an end-of-archive block that older readers
// skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/entry_fields.h"
#include "archive/format.h"
#include "archive/writer_stream.h"

namespace archive {

enum class PackMethod {
    Store,      // the bytes as they are (method 0x30)
    Lz,         // LZ blocks only
    Audio,      // multimedia blocks, with LZ blocks where those are shorter
    Automatic,  // per entry: store when packing does not pay, audio for PCM WAV data, LZ otherwise
};

// Entries must stay below 2 GiB: the reader counts the bytes still to unpack
// in a signed 32-bit value.
inline constexpr uint64_t kMaxEntryBytes = 0x7FFFFFFF;
// Whether the bytes are a RIFF WAVE file of PCM samples.
bool isPcmWave(const uint8_t* data, size_t size);

struct ArchiveOptions {
    bool solid = false;
    std::string password;  // empty: no encryption; at most 254 bytes
    int level = 6;         // 1..9
};

struct EntryOptions {
    PackMethod method = PackMethod::Automatic;
    uint32_t channels = 0;  // audio channels 1..4; 0: chosen per chunk
    uint32_t dosTime = kEarliestDosTime;
    // DOS attributes (host MS-DOS): 0x20 archive, with 0x01 for a read-only file.
    uint32_t attributes = kAttributeArchive;
    // Called while packing with bytes done and the entry's size.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct AddedEntry {
    PackMethod method = PackMethod::Store;  // Store, Lz or Audio (audio: some audio blocks)
    uint64_t packedSize = 0;                // bytes of data in the archive
    uint32_t crc = 0;                       // CRC-32 of the entry's bytes
    bool continuesStream = false;           // file flag 0x0010
    StreamPacker::EntryStats stats;         // how a packed entry was coded
};

struct ArchiveWriterState;

class ArchiveWriter {
public:
    ArchiveWriter();
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Writes the marker and main header to out, which stays owned by the caller.
    bool begin(std::FILE* out, const ArchiveOptions& options, std::string& error);

    // Adds one entry. The name is stored as given (use backslashes, no NUL,
    // 1 to kMaxNameLength = 259 bytes). On failure nothing of the entry may
    // be usable and the archive should be abandoned.
    bool addEntry(std::string_view name, const uint8_t* data, size_t size, const EntryOptions& options,
                  AddedEntry* result, std::string& error);

    // Writes the end-of-archive block and flushes out.
    bool finish(std::string& error);

private:
    std::unique_ptr<ArchiveWriterState> state_;
};

// The name a method has on the command line: "store", "lz", "audio", "auto".
const char* packMethodName(PackMethod method);

}  // namespace archive
