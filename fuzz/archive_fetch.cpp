// libFuzzer target: arbitrary bytes as an archive. Fetches entries by name as
// the show does (the last name the archive lists, and one it does not hold)
// and walks every entry in one pass as the tool does.
//
// The first input byte picks the password: bit 0 set "password", bit 1 set an
// odd 17-character one, else none. GW_FUZZ_PASSWORD overrides it for a whole
// run ("-" for none), so a campaign can run with and without a password.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/reader.h"

namespace {

archive::ArchiveReader& fuzzReader() {
    static archive::ArchiveReader* reader = new archive::ArchiveReader();
    return *reader;
}

const char* choosePassword(uint8_t selector) {
    static const char* forced = std::getenv("GW_FUZZ_PASSWORD");
    if (forced) return std::strcmp(forced, "-") == 0 ? nullptr : forced;
    if (selector & 1) return "password";
    if (selector & 2) return "0123456789abcdefg";
    return nullptr;
}

void checkResult(const archive::EntryResult& result) {
    // Touch every delivered byte so a stale or short block shows up under ASan.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < result.sizeBytes; ++i) sink = sink ^ result.data[i];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* password = choosePassword(data[0]);
    ++data;
    --size;
    archive::ArchiveReader& reader = fuzzReader();

    // The names the archive lists, headers only.
    std::vector<std::string> names;
    archive::ArchiveInput input = archive::memoryArchive(data, size);
    archive::WalkVisitor list;
    list.decode = false;
    list.context = &names;
    list.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult&, const char*) {
        // The last entry: in a solid archive its fetch decodes the whole stream.
        auto* n = static_cast<std::vector<std::string>*>(context);
        n->assign(1, entry.name);
    };
    archive::walkArchive(reader, input, password, list);
    names.push_back("data\\no such entry");

    for (const std::string& name : names) {
        input = archive::memoryArchive(data, size);
        archive::EntryResult result;
        if (archive::fetchEntry(reader, input, name.c_str(), password, result)) {
            checkResult(result);
            std::free(result.data);
        }
    }

    input = archive::memoryArchive(data, size);
    archive::WalkVisitor all;
    all.visit = [](void*, const archive::WalkEntry&, archive::EntryResult& result, const char*) {
        checkResult(result);
        std::free(result.data);
    };
    archive::walkArchive(reader, input, password, all);
    return 0;
}
