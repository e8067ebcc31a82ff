// The RAR 2.x archive format, described once for the reader, the writer and
// the archive tool: marker, block layout, header field offsets, block types,
// flags, host, method bytes, unpack versions, sizes and limits.
//
// An archive is the 7-byte marker, the main header, then blocks, one after
// another, all fields little-endian. Every block header starts with the same
// common part (kBlockCommonBytes):
//
//   offset  width  field
//   0       2      header CRC: the low 16 bits of the CRC-32 of the header
//                  from its type byte on (the exceptions are at blockCrcMatches
//                  in reader.cpp)
//   2       1      block type (kBlock*)
//   3       2      flags (kBlock*, kMain*, kFile*)
//   5       2      header size, at least 7
//   7       4      with kBlockHasData: the size of the data after the header
//
// The next block starts at this one's start + header size (+ the data size).
// The main header is the common part and 6 reserved bytes (kMainHeaderBytes);
// with kMainComment an archive comment block sits inside it after those 13
// bytes. A file entry's header (kFileHeaderBytes before the name) goes on:
//
//   7   4  packed size (the data size)     20  4  DOS date and time
//   11  4  unpacked size                   24  1  unpack version
//   15  1  host system                     25  1  method
//   16  4  CRC-32 of the unpacked bytes    26  2  name size
//                                          28  4  attributes
//   32  name size  the name, backslash-separated, not zero-terminated
//
// Whatever follows the name inside the header (a comment, a salt) belongs to
// the header: the entry's data starts at the block start + header size.
// block_header.h reads and writes these fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

// ---- markers -------------------------------------------------------------------

inline constexpr size_t kMarkerBytes = 7;
// "Rar!" 1A 07 00: the start of every archive of this format.
inline constexpr uint8_t kRarMarker[kMarkerBytes] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
// A variant marker the reader accepts in place of kRarMarker.
inline constexpr uint8_t kAltMarker[kMarkerBytes] = {'K', 'o', 'l', 'v', 'i', 'x', '!'};
// "RE~^": the first 4 bytes of an archive of the older 1.x format.
inline constexpr uint8_t kOldMarker[4] = {0x52, 0x45, 0x7E, 0x5E};

// ---- header field offsets --------------------------------------------------------

// The common part of every block.
inline constexpr size_t kAtHeaderCrc = 0;
inline constexpr size_t kAtBlockType = 2;
inline constexpr size_t kAtFlags = 3;
inline constexpr size_t kAtHeaderSize = 5;
inline constexpr size_t kAtDataSize = 7;  // with kBlockHasData
// A file entry.
inline constexpr size_t kAtPackedSize = kAtDataSize;
inline constexpr size_t kAtUnpackedSize = 11;
inline constexpr size_t kAtHostSystem = 15;
inline constexpr size_t kAtDataCrc = 16;
inline constexpr size_t kAtDateTime = 20;
inline constexpr size_t kAtUnpackVersion = 24;
inline constexpr size_t kAtMethod = 25;
inline constexpr size_t kAtNameSize = 26;
inline constexpr size_t kAtAttributes = 28;
inline constexpr size_t kAtName = 32;
// A comment block: the common part, then the text's unpacked size 16, the
// unpack version 8, the method 8 and the text's CRC 16; the text follows.
inline constexpr size_t kAtCommentTextSize = 7;
inline constexpr size_t kAtCommentVersion = 9;
inline constexpr size_t kAtCommentMethod = 10;
inline constexpr size_t kAtCommentTextCrc = 11;
inline constexpr size_t kCommentHeaderBytes = 13;
// An authenticity block's CRC covers only its first 14 bytes.
inline constexpr size_t kAuthenticityCheckedBytes = 14;

// ---- block types (byte 2 of every block header) -------------------------------------

inline constexpr uint8_t kBlockMain = 0x73;     // the main header, right after the marker
inline constexpr uint8_t kBlockFile = 0x74;     // a file entry: header, name, then its packed data
inline constexpr uint8_t kBlockComment = 0x75;  // a comment
inline constexpr uint8_t kBlockAuthenticity = 0x76;  // authenticity data; its CRC covers its first 14 bytes
inline constexpr uint8_t kBlockSub = 0x77;   // a sub-block: extra data, not an entry; its CRC covers its data too
inline constexpr uint8_t kBlockRecovery = 0x78;  // recovery record
inline constexpr uint8_t kBlockEnd = 0x7B;   // end of the archive

// ---- header flags (bytes 3-4) ---------------------------------------------------------

// Any block.
inline constexpr uint16_t kBlockHasData = 0x8000;        // a 32-bit data size follows the common part
inline constexpr uint16_t kBlockSkipIfUnknown = 0x4000;  // readers that do not know the type pass over it

// Main header.
inline constexpr uint16_t kMainComment = 0x0002;  // an archive comment follows the fixed 13 bytes (outside the CRC)
inline constexpr uint16_t kMainSolid = 0x0008;    // the packed entries form one stream

// File entry.
inline constexpr uint16_t kFileEncrypted = 0x0004;  // the data is encrypted
// A comment follows the name inside the header; the header CRC covers the
// header only up to the end of the name.
inline constexpr uint16_t kFileComment = 0x0008;
inline constexpr uint16_t kFileSolid = 0x0010;      // continues the stream of the entry before
// The window (dictionary) size, 64 KB << n for n in bits 5-7; all three bits
// set mark a directory instead.
inline constexpr uint16_t kFileWindowMask = 0x00E0;
inline constexpr uint16_t kFileWindow1M = 0x0080;  // 1 MB, the window the writer packs with

// ---- file entry fields ------------------------------------------------------------------

// Host system: the system the entry was archived on (how to read its name and
// attributes; entry_fields.h).
inline constexpr uint8_t kHostMsDos = 0;  // names use backslashes; DOS attributes
inline constexpr uint8_t kHostUnix = 3;   // attributes are a Unix file mode

// Method byte: stored, or packed with the effort it names.
inline constexpr uint8_t kMethodStored = 0x30;
inline constexpr uint8_t kMethodFastest = 0x31;
inline constexpr uint8_t kMethodFast = 0x32;
inline constexpr uint8_t kMethodNormal = 0x33;
inline constexpr uint8_t kMethodGood = 0x34;
inline constexpr uint8_t kMethodBest = 0x35;

// Unpack version (major * 10 + minor): the decoder an entry needs.
inline constexpr uint8_t kOldestUnpackVersion = 13;
inline constexpr uint8_t kNewestUnpackVersion = 20;  // also the cipher's version

// DOS file attributes: the archive bit, set on every file written, and the
// read-only bit.
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeReadOnly = 0x01;

// ---- sizes and limits --------------------------------------------------------------------

inline constexpr size_t kBlockCommonBytes = 7;  // CRC, type, flags, header size
inline constexpr size_t kMainHeaderBytes = 13;  // the common part and 6 reserved bytes
inline constexpr size_t kFileHeaderBytes = kAtName;  // fixed part before the name
// The largest archive read from a stream (standard input): the show's lookup
// addresses blocks by signed 32-bit offsets, so no archive of this format it
// reads is larger.
inline constexpr uint64_t kMaxArchiveBytes = 0x7FFFFFFF;
// Longest entry name compared in full; longer names are cut to it.
inline constexpr size_t kMaxNameLength = 259;

}  // namespace archive
