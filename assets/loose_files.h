// Loose files standing for archive entries (--assets DIR): while working on a
// show, an author keeps pictures, meshes and music as files laid out as the
// archive's entries (DIR/data/layers/BG_layer_1.jpg for data\layers\BG_layer_1.jpg).
// A file stands for the entry whose lookup key (archive::entryLookupKey) its
// path below DIR has; the fetch reads such an entry from the file and every
// other one from the archive.
//
// Nothing outside DIR is ever read: the folder is listed without following a
// link, a link is taken only when its target is a regular file inside DIR,
// and a file is opened one folder at a time from DIR down with O_NOFOLLOW, by
// the path the listing resolved. Entry names are never turned into paths: a
// name with '..' or an absolute one is only a key, which at most a file
// inside DIR can carry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace assets {

struct LooseFile {
    std::string path;      // below the folder as listed, '/' between names (messages, the key)
    std::string realPath;  // below the folder, without links: what is opened
    uint64_t sizeBytes = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    dev_t device = 0;
    ino_t inode = 0;
    // The CRC-32 of the bytes, worked out when first asked for and kept while
    // the file's stamps above stay the same.
    bool crcKnown = false;
    uint32_t crc = 0;
    bool sameFileAs(const LooseFile& other) const {
        return realPath == other.realPath && sizeBytes == other.sizeBytes && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs && device == other.device && inode == other.inode;
    }
};

// The loose files by their lookup key.
struct LooseFolder {
    std::string folder;      // as given; empty: no loose files
    std::string realFolder;  // without links, what the files are opened below
    std::map<std::string, LooseFile> files;
};

// Lists folder: every regular file below it by its key. False with one line
// naming the file in error when a link leads out of the folder or nowhere, two
// files have one key (both named), or the folder cannot be listed. Anything
// else that is no regular file (a FIFO, a device, a socket) is passed over
// with one warning. CRCs that `before` knows for unchanged files are kept.
bool scanLooseFolder(const std::string& folder, LooseFolder& scanned, std::string& error,
                     const LooseFolder* before = nullptr);

// True when the two listings hold the same files with the same stamps.
bool sameLooseFiles(const LooseFolder& a, const LooseFolder& b);

// The loose files the fetch uses: core::runOptions.assetsDir as last scanned.
// useLooseFolder scans it afresh (an empty setting empties it); false, with
// the listing kept as it was, when the scan fails.
bool useLooseFolder(std::string& error);
const LooseFolder& looseFolder();
// Replaces the listing in use (a rescan the caller made).
void setLooseFolder(LooseFolder folder);

// Fills in the CRC of every file in the listing in use that can be read;
// false with the first reason when one cannot.
bool checksumLooseFiles(std::string& error);

// One CRC-32 over the keys, sizes and CRCs of every loose file in use (the
// show's identity covers them); 0 when there are none. False when a file
// cannot be read.
bool looseFilesChecksum(uint32_t& checksum, std::string& error);

// The loose file standing for memberName, if any. None: the archive has it;
// Read: data (std::malloc'd) and sizeBytes; Failed: error names the file.
enum class LooseRead { None, Read, Failed };
LooseRead readLooseFile(const char* memberName, uint8_t*& data, uint32_t& sizeBytes, std::string& error);

// Loose files read so far in this process.
uint64_t looseReadCount();

// The file's place for messages: the folder and its path below it.
std::string looseFileShown(const LooseFolder& folder, const LooseFile& file);

}  // namespace assets
