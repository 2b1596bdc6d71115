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
// whole code with one look-up on the window's top bits.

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

// 256 colours: a row is 256 bytes; the context is the high byte and the rank the low byte of
// an entry's place in the table.
struct Colours256 {
    static constexpr unsigned kMaxOnes = 6;
    static constexpr unsigned kPairBits = 2 * 14 + 1;

    // For each value of a code's first 14 bits (the longest code): the rank in the low byte,
    // the code's length in the high byte.
    static constexpr std::array<std::uint16_t, 16384> kRankCodes = [] {
        std::array<std::uint16_t, 16384> codes{};
        for (unsigned top = 0; top < 16384; ++top) {
            unsigned rank, length;
            if (top & 0x2000) {
                rank = (top >> 12) & 1;
                length = 2;
            } else {
                unsigned ones = 0;
                while (ones < kMaxOnes && (top >> (12 - ones)) & 1) ++ones;
                const unsigned prefix = 1 + ones + (ones < kMaxOnes ? 1 : 0);
                const unsigned n = ones + 1;
                rank = (1u << n) + ((top >> (14 - prefix - n)) & ((1u << n) - 1));
                length = prefix + n;
            }
            codes[top] = static_cast<std::uint16_t>(rank | length << 8);
        }
        return codes;
    }();

    static void Init(BYTE* table) {
        for (unsigned row = 0; row < 256; ++row) {
            BYTE* entry = table + row * 256;
            for (unsigned k = 0; k < 256; ++k) entry[k] = static_cast<BYTE>(row - k);
        }
    }

    [[gnu::always_inline]] static BYTE ReadColour(BitReader& reader, BYTE* table,
                                                  unsigned context) {
        const std::uint16_t code = kRankCodes[reader.window >> 50];
        Consume(reader, code >> 8);
        const unsigned rank = code & 255u;
        BYTE* const row = table + ((context & 255u) << 8);
        const BYTE colour = row[rank];
        MoveUpOnePlace(row, rank);
        row[0] = colour;
        return colour;
    }

    [[gnu::always_inline]] static std::pair<BYTE, BYTE> ReadPair(BitReader& reader, BYTE* table,
                                                                 unsigned previous) {
        const BYTE first = ReadColour(reader, table, previous);
        const BYTE second = ReadColour(reader, table, first);
        return {first, second};
    }

    // Entries 0 to count - 1 move up by one place. Most ranks in real pictures are below 16:
    // those are done on the row's first 16 bytes as two little-endian words, with masks
    // instead of branches, since the rank changes unpredictably from colour to colour. Up to
    // 63 entries move as a few 16-byte blocks; only longer moves call memmove.
    [[gnu::always_inline]] static void MoveUpOnePlace(BYTE* row, unsigned count) {
        if (std::endian::native == std::endian::little && count < 16) [[likely]] {
            std::uint64_t low, high;
            std::memcpy(&low, row, 8);
            std::memcpy(&high, row + 8, 8);
            const std::uint64_t lowMoved = kMovedLow[count];
            const std::uint64_t highMoved = kMovedHigh[count];
            const std::uint64_t carried = (high << 8) | (low >> 56);
            const std::uint64_t newHigh = (high & ~highMoved) | (carried & highMoved);
            low = (low & ~lowMoved) | ((low << 8) & lowMoved);
            std::memcpy(row, &low, 8);
            std::memcpy(row + 8, &newHigh, 8);
            return;
        }
        if (count < 32) {
            // Two 16-byte blocks, the first and the last of the range, both loaded before
            // either is stored, so that they may overlap.
            BYTE front[16], back[16];
            std::memcpy(front, row, 16);
            std::memcpy(back, row + count - 16, 16);
            std::memcpy(row + count - 15, back, 16);
            std::memcpy(row + 1, front, 16);
            return;
        }
        if (count < 64) {
            // Four blocks in the same way: the first two and the last two of the range.
            BYTE blocks[4][16];
            std::memcpy(blocks[0], row, 16);
            std::memcpy(blocks[1], row + 16, 16);
            std::memcpy(blocks[2], row + count - 32, 16);
            std::memcpy(blocks[3], row + count - 16, 16);
            std::memcpy(row + count - 15, blocks[3], 16);
            std::memcpy(row + count - 31, blocks[2], 16);
            std::memcpy(row + 17, blocks[1], 16);
            std::memcpy(row + 1, blocks[0], 16);
            return;
        }
        std::memmove(row + 1, row, count);
    }

    // Which bytes of the first 16 change when `count` entries move up: bytes 0 to count.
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
