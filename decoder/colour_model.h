// The move-to-front colour tables: every colour is coded as its rank in the list kept for the
// colour of the pixel before it, and moves to the front of that list when used.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "decoder/bit_reader.h"

namespace mirelbok {

// Sets every row of the table for 4 or 8 planes to its initial order: row r counts down
// from r, wrapping, so that each row starts with its own context colour.
void InitColourOrder(DecoderState& decoder, int planes);

// A rank code: "1 b" for ranks 0 and 1; otherwise a 0, up to kMaxOnes ones closed by a 0 (no
// 0 after the last possible one), then m + 1 bits added to 2^(m+1). Each variant reads a
// whole code from the window's top bits at one look, without a branch.

// 16 colours: a row of 16 four-bit entries is one 64-bit word, entry k in bits 4k to 4k + 3,
// so that finding a colour and moving it to the front are a few shifts and masks. The 16 rows
// take 128 of the table's 256 bytes.
struct Colours16 {
    static constexpr unsigned kMaxOnes = 2;
    static constexpr unsigned kPairBits = 2 * 6 + 1;  // two rank codes and a continuation bit

    // For each value of a code's first 6 bits: the rank in the low four bits, the code's
    // length above them.
    static constexpr std::array<BYTE, 64> kRankCodes = [] {
        std::array<BYTE, 64> codes{};
        for (unsigned top = 0; top < 64; ++top) {
            unsigned rank, length;
            if (top & 32) {
                rank = (top >> 4) & 1;
                length = 2;
            } else if (!(top & 16)) {
                rank = 2 + ((top >> 3) & 1);  // 0 0 b
                length = 3;
            } else if (!(top & 8)) {
                rank = 4 + ((top >> 1) & 3);  // 0 1 0 bb
                length = 5;
            } else {
                rank = 8 + (top & 7);  // 0 1 1 bbb
                length = 6;
            }
            codes[top] = static_cast<BYTE>(rank | length << 4);
        }
        return codes;
    }();

    static void Init(BYTE* table) {
        for (unsigned row = 0; row < 16; ++row) {
            std::uint64_t entries = 0;
            for (unsigned k = 0; k < 16; ++k) entries |= std::uint64_t{(row - k) & 15u} << (4 * k);
            std::memcpy(table + 8 * row, &entries, 8);
        }
    }

    // Both codes of a pair take at most 12 bits: the window's top 12 bits give the two ranks
    // (low and next four bits) and the pair's length (above them) at one look.
    static constexpr std::array<std::uint16_t, 4096> kPairCodes = [] {
        std::array<std::uint16_t, 4096> pairs{};
        for (unsigned top = 0; top < 4096; ++top) {
            const unsigned first = kRankCodes[top >> 6];
            const unsigned firstLength = first >> 4;
            const unsigned second = kRankCodes[(top << firstLength >> 6) & 63];
            pairs[top] = static_cast<std::uint16_t>((first & 15) | (second & 15) << 4 |
                                                    (firstLength + (second >> 4)) << 8);
        }
        return pairs;
    }();

    // Which entries change when the one at a rank moves to the front: entries 0 to rank.
    static constexpr std::array<std::uint64_t, 16> kMoved = [] {
        std::array<std::uint64_t, 16> masks{};
        for (unsigned rank = 0; rank < 16; ++rank)
            masks[rank] = ~std::uint64_t{0} >> (60 - 4 * rank);
        return masks;
    }();

    // The colour at `rank` in the context's row, moved to the front: entries 0 to rank each
    // move up one place. Rank 0 leaves the row as it is.
    [[gnu::always_inline]] static BYTE TakeColour(BYTE* table, unsigned context, unsigned rank) {
        // Pixels of a 16-colour picture are always below 16; the mask keeps the row inside
        // the table whatever the ring holds.
        BYTE* const place = table + 8 * (context & 15u);
        std::uint64_t entries;
        std::memcpy(&entries, place, 8);
        const std::uint64_t colour = (entries >> (4 * rank)) & 15u;
        const std::uint64_t moved = kMoved[rank];
        entries = (entries & ~moved) | ((entries << 4) & moved) | colour;
        std::memcpy(place, &entries, 8);
        return static_cast<BYTE>(colour);
    }

    // A whole pair at once. Where the data ends inside the pair, the decode ends here, as it
    // would at either code: nothing is done between the two.
    [[gnu::always_inline]] static std::pair<BYTE, BYTE> ReadPair(BitReader& reader, BYTE* table,
                                                                 unsigned previous) {
        const std::uint16_t code = kPairCodes[reader.window >> 52];
        Consume(reader, code >> 8);
        const BYTE first = TakeColour(table, previous, code & 15u);
        const BYTE second = TakeColour(table, first, (code >> 4) & 15u);
        return {first, second};
    }
};

// 256 colours: every row is 256 entries, kept in two parts. The first 16 entries of all rows
// lie together at the table's start (16 bytes a row, 4 KB in all), the other 240 of each row
// after them: nearly all ranks in real pictures are below 16, and so nearly every look-up
// and move stays within 4 KB that the first-level cache holds, where whole rows 256 bytes
// apart would crowd a quarter of its sets.
struct Colours256 {
    static constexpr unsigned kMaxOnes = 6;
    static constexpr unsigned kPairBits = 2 * 14 + 1;
    static constexpr unsigned kHeadEntries = 16;
    static constexpr unsigned kTailEntries = 256 - kHeadEntries;
    static constexpr std::size_t kTailsOffset = 256 * kHeadEntries;

    // The rank of the code that starts a value of 14 bits (the longest code).
    static constexpr std::array<BYTE, 16384> kRanks = [] {
        std::array<BYTE, 16384> ranks{};
        for (unsigned top = 0; top < 16384; ++top) {
            if (top & 0x2000) {
                ranks[top] = static_cast<BYTE>((top >> 12) & 1);
                continue;
            }
            unsigned ones = 0;
            while (ones < kMaxOnes && (top >> (12 - ones)) & 1) ++ones;
            const unsigned prefix = 1 + ones + (ones < kMaxOnes ? 1 : 0);
            const unsigned n = ones + 1;
            const unsigned field = (top >> (14 - prefix - n)) & ((1u << n) - 1);
            ranks[top] = static_cast<BYTE>((1u << n) + field);
        }
        return ranks;
    }();

    // A code's length follows from its first 7 bits: the ones after the leading 0 say how many
    // bits follow.
    static constexpr std::array<BYTE, 128> kCodeLengths = [] {
        std::array<BYTE, 128> lengths{};
        for (unsigned top = 0; top < 128; ++top) {
            if (top & 0x40) {
                lengths[top] = 2;
                continue;
            }
            unsigned ones = 0;
            while (ones < kMaxOnes && (top >> (5 - ones)) & 1) ++ones;
            lengths[top] = static_cast<BYTE>(1 + ones + (ones < kMaxOnes ? 1 : 0) + ones + 1);
        }
        return lengths;
    }();

    static void Init(BYTE* table) {
        for (unsigned row = 0; row < 256; ++row) {
            BYTE* const head = table + row * kHeadEntries;
            BYTE* const tail = table + kTailsOffset + row * kTailEntries;
            for (unsigned k = 0; k < kHeadEntries; ++k) head[k] = static_cast<BYTE>(row - k);
            for (unsigned k = kHeadEntries; k < 256; ++k)
                tail[k - kHeadEntries] = static_cast<BYTE>(row - k);
        }
    }

    [[gnu::always_inline]] static BYTE ReadColour(BitReader& reader, BYTE* table,
                                                  unsigned context) {
        // Rank and length are looked up side by side, both from the window as it stands.
        const unsigned rank = kRanks[reader.window >> 50];
        Consume(reader, kCodeLengths[reader.window >> 57]);
        BYTE* const head = table + (context & 255u) * kHeadEntries;
        BYTE* const tail = table + kTailsOffset + (context & 255u) * kTailEntries;
        // Ranks below 16 lie in the row's head, the others in its tail.
        const BYTE* const entry = rank < kHeadEntries ? head + rank : tail + (rank - kHeadEntries);
        const BYTE colour = *entry;
        if (rank < kHeadEntries) [[likely]] {
            MoveUpInBlock(head, rank);
        } else {
            MoveUpOnePlace(tail, rank - kHeadEntries);
            tail[0] = head[kHeadEntries - 1];
            MoveUpInBlock(head, kHeadEntries - 1);
        }
        head[0] = colour;
        return colour;
    }

    [[gnu::always_inline]] static std::pair<BYTE, BYTE> ReadPair(BitReader& reader, BYTE* table,
                                                                 unsigned previous) {
        const BYTE first = ReadColour(reader, table, previous);
        const BYTE second = ReadColour(reader, table, first);
        return {first, second};
    }

    // Entries 0 to count - 1 of 16 move up by one place (count below 16), on the 16 bytes as
    // two little-endian words, with masks instead of branches, since the rank changes
    // unpredictably from colour to colour.
    [[gnu::always_inline]] static void MoveUpInBlock(BYTE* entries, unsigned count) {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t low, high;
            std::memcpy(&low, entries, 8);
            std::memcpy(&high, entries + 8, 8);
            const std::uint64_t lowMoved = kMovedLow[count];
            const std::uint64_t highMoved = kMovedHigh[count];
            const std::uint64_t carried = (high << 8) | (low >> 56);
            const std::uint64_t newHigh = (high & ~highMoved) | (carried & highMoved);
            low = (low & ~lowMoved) | ((low << 8) & lowMoved);
            std::memcpy(entries, &low, 8);
            std::memcpy(entries + 8, &newHigh, 8);
        } else {
            std::memmove(entries + 1, entries, count);
        }
    }

    // Entries 0 to count - 1 of a row's other 240 move up by one place: up to 63 entries as a
    // few 16-byte blocks, only longer moves by memmove.
    [[gnu::always_inline]] static void MoveUpOnePlace(BYTE* entries, unsigned count) {
        if (count < 16) {
            MoveUpInBlock(entries, count);
            return;
        }
        if (count < 32) {
            // Two 16-byte blocks, the first and the last of the range, both loaded before
            // either is stored, so that they may overlap.
            BYTE front[16], back[16];
            std::memcpy(front, entries, 16);
            std::memcpy(back, entries + count - 16, 16);
            std::memcpy(entries + count - 15, back, 16);
            std::memcpy(entries + 1, front, 16);
            return;
        }
        if (count < 64) {
            // Four blocks in the same way: the first two and the last two of the range.
            BYTE blocks[4][16];
            std::memcpy(blocks[0], entries, 16);
            std::memcpy(blocks[1], entries + 16, 16);
            std::memcpy(blocks[2], entries + count - 32, 16);
            std::memcpy(blocks[3], entries + count - 16, 16);
            std::memcpy(entries + count - 15, blocks[3], 16);
            std::memcpy(entries + count - 31, blocks[2], 16);
            std::memcpy(entries + 17, blocks[1], 16);
            std::memcpy(entries + 1, blocks[0], 16);
            return;
        }
        std::memmove(entries + 1, entries, count);
    }

    // Which bytes of a 16-byte block change when `count` entries move up: bytes 0 to count.
    static constexpr std::array<std::uint64_t, 16> kMovedLow = [] {
        std::array<std::uint64_t, 16> masks{};
        for (unsigned count = 0; count < 16; ++count)
            masks[count] = count >= 7 ? ~std::uint64_t{0} : ~std::uint64_t{0} >> (56 - 8 * count);
        return masks;
    }();
    static constexpr std::array<std::uint64_t, 16> kMovedHigh = [] {
        std::array<std::uint64_t, 16> masks{};
        for (unsigned count = 8; count < 16; ++count)
            masks[count] = ~std::uint64_t{0} >> (120 - 8 * count);
        return masks;
    }();
};

// The first colour is read in the previous colour's row, the second in the first colour's.
// The two codes take at most 28 bits, which the caller has topped the window up for.
template <class Colours>
[[gnu::always_inline]] inline std::pair<BYTE, BYTE> ReadColourPair(BitReader& reader, BYTE* table,
                                                                   unsigned previous) {
    return Colours::ReadPair(reader, table, previous);
}

}  // namespace mirelbok
