// The RAR 2.x archive format's fixed values, in one place for the reader and
// the writer: marker, block types, header flags, host, method bytes, unpack
// versions, fixed header sizes and limits. All fields are little-endian.
//
// An archive is the 7-byte marker, a main header, then blocks. Every block
// header starts with the same 7 bytes: header CRC 16 (the low half of the
// CRC-32 of the header from its type byte on), type 8, flags 16, header size
// 16; with kBlockHasData a 32-bit data size follows at offset 7 and that many
// data bytes follow the header. A file entry's header goes on with unpacked
// size 32, host 8, data CRC-32, DOS date and time 32, unpack version 8,
// method 8, name size 16, attributes 32, then the name.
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

// Host system: the system the entry was archived on (how to read its name and attributes).
inline constexpr uint8_t kHostMsDos = 0;  // names use backslashes; DOS attributes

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
inline constexpr size_t kFileHeaderBytes = 32;  // fixed part before the name
// Longest entry name compared in full; longer names are cut to it.
inline constexpr size_t kMaxNameLength = 259;

}  // namespace archive
