// Every entry of an archive in one pass, for the archive tool: listing,
// testing and extracting. Entries are met in archive order; in a solid archive
// each one is decoded in turn, so the stream is decoded once, not once per entry.
// Unlike the show's lookup, the walk passes over sub-blocks (the entries after
// one are marked: the show cannot fetch them) and goes on after an entry that
// cannot be decoded.
#include <cstdlib>
#include <cstring>

#include "archive/reader_internal.h"

namespace archive {

bool walkArchive(ReaderState& reader, ArchiveInput& input, const char* password, const WalkVisitor& visitor) {
    resetReaderState(reader);
    reader.input = &input;
    reader.streamGoesOn = true;
    reader.strictHeaders = true;  // the tool reports every damaged block
    if (!password) password = "";
    if (strnlen(password, kMaxPasswordLength + 1) > kMaxPasswordLength) {
        std::snprintf(reader.error, sizeof reader.error, "password longer than %zu characters", kMaxPasswordLength);
        return false;
    }
    std::strcpy(reader.password, password);

    bool ok = checkArchiveMarker(reader);
    bool solid = ok && (reader.mainHeader.flags & kMainSolid) != 0;
    bool afterSubBlock = false;
    bool streamBroken = false;  // an entry of the solid stream could not be decoded
    while (ok) {
        BlockKind kind = readNextFileBlock(reader);
        if (kind == BlockKind::End) break;
        if (kind == BlockKind::Damaged) {
            ok = false;
            break;
        }
        if (kind == BlockKind::SubBlock) {
            afterSubBlock = true;
            if (!seekInput(input, reader.nextBlockStart)) break;
            continue;
        }

        WalkEntry entry;
        entry.header = reader.fileHeader;
        std::memcpy(entry.name, reader.entryName, sizeof entry.name);
        entry.blockStart = reader.blockStart;
        entry.afterSubBlock = afterSubBlock;

        EntryResult result;
        char failure[sizeof reader.error] = "";
        bool wanted = visitor.decode && (!visitor.wanted || visitor.wanted(visitor.context, entry));
        reader.entryFound = wanted;
        reader.outputWritten = 0;
        attachEntryStream(reader, wanted ? &visitor.stream : nullptr);
        if (reader.streamOutput && visitor.startStream) visitor.startStream(visitor.context, entry);
        if (visitor.decode && (solid || wanted)) {
            bool continuing = solid && (entry.header.flags & kFileSolid);
            if (continuing && streamBroken) {
                std::snprintf(failure, sizeof failure, "an earlier entry of its solid stream could not be decoded");
            } else if (!processEntry(reader)) {
                std::memcpy(failure, reader.error, sizeof failure);
                reader.error[0] = 0;
                std::free(reader.outputBlock);
                reader.outputBlock = nullptr;
                reader.outputCapacity = 0;
                reader.streamOutput = nullptr;
                if (solid) streamBroken = true;
            } else {
                streamBroken = false;
                if (wanted) takeEntryResult(reader, result);
            }
        }
        if (visitor.visit) visitor.visit(visitor.context, entry, result, failure[0] ? failure : nullptr);
        else std::free(result.data);
        if (!seekInput(input, reader.nextBlockStart)) break;
    }

    // The error and the main header (solid flag, comment) stay for the caller.
    char error[sizeof reader.error];
    std::memcpy(error, reader.error, sizeof error);
    MainHeader mainHeader = reader.mainHeader;
    std::free(reader.unpack.window);
    std::free(reader.outputBlock);
    std::free(reader.passBlock);
    resetReaderState(reader);
    std::memcpy(reader.error, error, sizeof error);
    reader.mainHeader = mainHeader;
    return ok;
}

bool walkArchive(ArchiveReader& reader, ArchiveInput& input, const char* password, const WalkVisitor& visitor) {
    return walkArchive(reader.state, input, password, visitor);
}

}  // namespace archive
