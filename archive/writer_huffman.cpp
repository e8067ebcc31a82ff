// Length-limited Huffman codes (package-merge) and the pre-coded table header.
#include "archive/writer_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/huffman.h"

namespace archive {

// Leaves are the symbols of nonzero frequency in symbol order, and the lowest zero-frequency
// symbols are added with weight 0 until there are two. Example: frequencies {0, 5, 0} give symbol
// 1 (5) and symbol 0 (0), both of length 1. Only a count of 0 or 1 leaves fewer than two leaves.
void buildLimitedCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t maxLength, uint8_t* lengths) {
    std::memset(lengths, 0, count);
    struct Leaf {
        uint64_t weight;
        uint32_t symbol;
    };
    std::vector<Leaf> leaves;
    leaves.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (frequencies[i] != 0) leaves.push_back({frequencies[i], i});
    for (uint32_t i = 0; leaves.size() < 2 && i < count; ++i)
        if (frequencies[i] == 0) leaves.push_back({0, i});
    if (leaves.size() < 2) {  // an alphabet of one symbol
        if (count == 1) lengths[0] = 1;
        return;
    }
    std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.weight < b.weight; });

    // Package-merge: level by level, pair up the cheapest items of the level
    // below into packages and merge them with the leaves. The 2n - 2 cheapest
    // items of the last level give each leaf its length: the number of times it
    // occurs in them, packages counted through. Only those 2n - 2 items of each
    // level can take part, so every list is cut there.
    struct Node {
        uint64_t weight;
        int32_t left, right;  // packages: the two items of the level below
        int32_t leaf;         // leaves: index into leaves; packages: -1
    };
    const size_t n = leaves.size();
    // Example, weights 1, 1, 2: n = 3, keep = 4. Level 1 packages leaves 0 and 1 into weight 2
    // (leaf 2 has no partner) and merges to leaf 0, leaf 1, leaf 2, package, a tie going to the
    // leaf. Leaves 0 and 1 then count twice and leaf 2 once, giving lengths 2, 2, 1 with a Kraft
    // sum of exactly 1.
    const size_t keep = 2 * n - 2;
    std::vector<Node> nodes;
    nodes.reserve(n + keep * maxLength);
    // Nodes 0..n-1 are the leaves in ascending weight, so one counter walks both the node index
    // and the leaf index in the merge below.
    for (size_t i = 0; i < n; ++i) nodes.push_back({leaves[i].weight, -1, -1, int32_t(i)});
    std::vector<int32_t> list(n), packages, merged;
    for (size_t i = 0; i < n; ++i) list[i] = int32_t(i);
    if (list.size() > keep) list.resize(keep);
    // The leaf list is the first level, so packages nest at most maxLength - 1 deep and no leaf is
    // counted more than maxLength times.
    for (uint32_t level = 1; level < maxLength; ++level) {
        packages.clear();
        // Pairs neighbours of the sorted list, and an odd last item is left out; because the list
        // is sorted, the packages come out in ascending weight too.
        for (size_t k = 0; k + 1 < list.size(); k += 2) {
            nodes.push_back({nodes[list[k]].weight + nodes[list[k + 1]].weight, list[k], list[k + 1], -1});
            packages.push_back(int32_t(nodes.size() - 1));
        }
        merged.clear();
        size_t a = 0, b = 0;
        while (merged.size() < keep && (a < n || b < packages.size())) {
            if (b >= packages.size() || (a < n && nodes[a].weight <= nodes[packages[b]].weight))
                merged.push_back(int32_t(a++));
            else
                merged.push_back(packages[b++]);
        }
        list.swap(merged);
    }

    // Each item among the first keep of the last level adds one to every leaf beneath it.
    std::vector<int32_t> stack;
    for (size_t i = 0; i < keep && i < list.size(); ++i) {
        stack.push_back(list[i]);
        while (!stack.empty()) {
            const Node& node = nodes[stack.back()];
            stack.pop_back();
            if (node.leaf >= 0) {
                lengths[leaves[node.leaf].symbol] += 1;
            } else {
                stack.push_back(node.left);
                stack.push_back(node.right);
            }
        }
    }
}

// The products are taken in 64 bits because a 32-bit frequency times a length can overflow 32
// bits.
uint64_t codedBits(const uint32_t* frequencies, const uint8_t* lengths, uint32_t count) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) bits += uint64_t(frequencies[i]) * lengths[i];
    return bits;
}

namespace {

struct PrecodeItem {
    uint8_t symbol;  // 0..18
    uint8_t extra;   // run count - 3 (16, 17) or - 11 (18)
};

constexpr uint32_t precodeExtraBits(uint32_t symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// The pre-code symbols for lengths[0..count): changes against base (all zero
// when base is null, the direct mode), runs of zeros and of repeated lengths.
size_t makePrecodeItems(const uint8_t* lengths, uint32_t count, const uint8_t* base, PrecodeItem* items) {
    size_t n = 0;
    uint32_t i = 0;
    while (i < count) {
        uint8_t length = lengths[i];
        uint32_t run = 1;
        if (length == 0) {
            while (i + run < count && lengths[i + run] == 0 && run < 138) ++run;
            // Example: 12 zeros give {18, 1} and 5 zeros give {17, 2}. One or two zeros fall
            // through to single symbols, and zeros never use symbol 16.
            if (run >= 11) {
                items[n++] = {18, uint8_t(run - 11)};
                i += run;
                continue;
            }
            if (run >= 3) {
                items[n++] = {17, uint8_t(run - 3)};
                i += run;
                continue;
            }
        } else if (i > 0 && length == lengths[i - 1]) {
            // The run starts at i itself, which already repeats lengths[i - 1]. Example: lengths
            // 5, 5, 5, 5 code the first 5 directly, then {16, 0} for the three after it.
            run = 0;
            while (i + run < count && lengths[i + run] == length && run < 6) ++run;
            if (run >= 3) {
                items[n++] = {16, uint8_t(run - 3)};
                i += run;
                continue;
            }
        }
        // In change mode the difference is taken mod 16, so a length of 3 over a base of 5 is
        // coded as (3 - 5) & 15 = 14.
        uint8_t previous = base ? base[i] : 0;
        items[n++] = {uint8_t((length - previous) & 15), 0};
        ++i;
    }
    return n;
}

// One way of coding the header: its items, pre-code and size.
struct TableCoding {
    PrecodeItem items[kMaxTableLengths];
    size_t itemCount = 0;
    uint8_t precodeLengths[kPreCodeSymbols] = {};
    size_t bits = 0;
};

void planCoding(const CodeTableSet& tables, const uint8_t* base, TableCoding& coding) {
    coding.itemCount = makePrecodeItems(tables.lengths, tables.count, base, coding.items);
    uint32_t frequencies[kPreCodeSymbols] = {};
    for (size_t k = 0; k < coding.itemCount; ++k) frequencies[coding.items[k].symbol] += 1;
    // Limited to 15 so that every pre-code length fits the four bits it is written in.
    buildLimitedCodeLengths(frequencies, kPreCodeSymbols, 15, coding.precodeLengths);
    // The 2 flag bits, 2 more bits for the audio channel count, four bits per pre-code length,
    // then each item's code and its extra bits.
    size_t bits = (tables.audio ? 4 : 2) + 4 * kPreCodeSymbols;
    for (size_t k = 0; k < coding.itemCount; ++k)
        bits += coding.precodeLengths[coding.items[k].symbol] + precodeExtraBits(coding.items[k].symbol);
    coding.bits = bits;
}

bool changeModeAllowed(const CodeTableSet& tables, const PreviousLengths& previous) {
    return previous.definedCount != 0 && tables.count <= previous.definedCount;
}

}  // namespace

size_t codeTablesBits(const CodeTableSet& tables, const PreviousLengths& previous) {
    static thread_local TableCoding direct, change;
    planCoding(tables, nullptr, direct);
    if (!changeModeAllowed(tables, previous)) return direct.bits;
    planCoding(tables, previous.lengths, change);
    return std::min(direct.bits, change.bits);
}

void writeCodeTables(BitWriter& out, const CodeTableSet& tables, PreviousLengths& previous) {
    static thread_local TableCoding direct, change;
    planCoding(tables, nullptr, direct);
    bool useChange = false;
    if (changeModeAllowed(tables, previous)) {
        planCoding(tables, previous.lengths, change);
        // Strictly shorter only, so a tie writes direct mode.
        useChange = change.bits < direct.bits;
    }
    const TableCoding& coding = useChange ? change : direct;

    out.putBits((tables.audio ? 2u : 0u) | (useChange ? 1u : 0u), 2);
    if (tables.audio) out.putBits(tables.channelCount - 1, 2);
    for (uint32_t i = 0; i < kPreCodeSymbols; ++i) out.putBits(coding.precodeLengths[i], 4);
    uint16_t codes[kPreCodeSymbols];
    // These are the canonical codes for the pre-code lengths just written.
    buildCanonicalCodes(coding.precodeLengths, kPreCodeSymbols, codes);
    for (size_t k = 0; k < coding.itemCount; ++k) {
        uint32_t symbol = coding.items[k].symbol;
        out.putBits(codes[symbol], coding.precodeLengths[symbol]);
        out.putBits(coding.items[k].extra, precodeExtraBits(symbol));
    }

    // Direct mode clears the lengths past count. Change mode keeps them and overwrites only
    // lengths that are already defined, since count is at most definedCount there. The next change
    // mode then needs a table no longer than this one.
    if (!useChange) std::memset(previous.lengths, 0, sizeof previous.lengths);
    std::memcpy(previous.lengths, tables.lengths, tables.count);
    previous.definedCount = tables.count;
}

}  // namespace archive
