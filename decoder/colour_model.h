// The move-to-front colour tables: every colour is coded as its rank in the list kept for the
// colour of the pixel before it, and moves to the front of that list when used.
#pragma once

#include <cstring>
#include <utility>

#include "decoder/bit_reader.h"

namespace mirelbok {

// Sets every row of the table for 4 or 8 planes to its initial order: row r counts down
// from r, wrapping, so that each row starts with its own context colour.
void InitColourOrder(DecoderState& decoder, int planes);

// The two variants differ in the table's size and in how many 1 bits the rank code counts.
struct Colours16 {
    static constexpr unsigned kMaxOnes = 2;
    // Pixels of a 16-colour picture are always below 16; the mask keeps a row address
    // inside the table whatever the ring holds.
    static BYTE* Row(BYTE* table, unsigned context) { return table + ((context & 15u) << 4); }
};

struct Colours256 {
    static constexpr unsigned kMaxOnes = 6;
    // The context is the high byte and the rank the low byte of an entry's place.
    static BYTE* Row(BYTE* table, unsigned context) { return table + ((context & 255u) << 8); }
};

// A rank: "1 b" for ranks 0 and 1; otherwise a 0, up to kMaxOnes ones closed by a 0 (no 0
// after the last possible one), then m + 1 bits added to 2^(m+1).
template <class Colours>
[[gnu::always_inline]] inline unsigned ReadRank(BitReader& reader) {
    if (ReadBit(reader)) return ReadBit(reader);
    unsigned ones = 0;
    while (ones < Colours::kMaxOnes && ReadBit(reader)) ++ones;
    unsigned n = ones + 1;
    return (1u << n) + ReadBits(reader, n);
}

template <class Colours>
[[gnu::always_inline]] inline BYTE ReadColour(BitReader& reader, BYTE* table, unsigned context) {
    unsigned rank = ReadRank<Colours>(reader);
    BYTE* row = Colours::Row(table, context);
    BYTE colour = row[rank];
    if (rank != 0) {
        // The entries in front of the chosen one move up by one place.
        std::memmove(row + 1, row, rank);
        row[0] = colour;
    }
    return colour;
}

// The first colour is read in the previous colour's row, the second in the first colour's.
template <class Colours>
[[gnu::always_inline]] inline std::pair<BYTE, BYTE> ReadColourPair(BitReader& reader, BYTE* table,
                                                                   unsigned previous) {
    BYTE first = ReadColour<Colours>(reader, table, previous);
    BYTE second = ReadColour<Colours>(reader, table, first);
    return {first, second};
}

}  // namespace mirelbok
