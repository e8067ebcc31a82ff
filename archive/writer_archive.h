// Writing RAR 2.x archives: the 7-byte marker, the main header, one file block
// per entry (header with its CRC, then the packed data) and the end-of-archive
// block. Entries are stored or packed by the RAR 2.x method (unpack version
// 20), optionally encrypted with the RAR 2.0 cipher; in a solid archive the
// packed entries form one stream.
//
// Layout written (all fields little-endian):
//   marker       52 61 72 21 1A 07 00 ("Rar!" 1A 07 00)
//   main header  CRC16, type 0x73, flags (0x0008 solid), size 13, 6 reserved zero bytes
//   file block   CRC16, type 0x74, flags, header size, packed size, unpacked size,
//                host 0 (MS-DOS: names use backslashes), data CRC-32, DOS date and
//                time, unpack version 20, method, name size, DOS attributes, name
//   end block    CRC16, type 0x7B, flags 0x4000 (older readers skip it), size 7
// A header's CRC16 is the low 16 bits of the CRC-32 of the header from its
// type byte on. File flags: 0x8000 (the data size follows), 0x0080 (the 1 MB
// window), 0x0004 encrypted, 0x0010 continues the solid stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
// 1980-01-01 00:00:00, the earliest DOS date.
inline constexpr uint32_t kEarliestDosTime = 0x00210000;

// DOS date and time (local time) of a Unix time, clamped to 1980..2107.
uint32_t dosTimeFromUnix(std::time_t t);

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
