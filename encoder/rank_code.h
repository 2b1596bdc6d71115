// The length of a colour's rank code, shared by the stream writer and the palette order.
#pragma once

#include <bit>

namespace mirelbok::encoder {

// Bits of the code for `rank` (below 2^planes): 1 and the rank for 0 and 1, otherwise 0,
// ones counting the field's width beyond one bit, a closing 0 unless the count is at its
// limit (two ones for 16 colours, six for 256), and the field.
constexpr unsigned RankCodeBits(unsigned rank, int planes) {
    if (rank < 2) return 2;
    const unsigned field = static_cast<unsigned>(std::bit_width(rank)) - 1;
    const unsigned ones = field - 1;
    const unsigned limit = planes == 4 ? 2 : 6;
    return 1 + ones + (ones < limit ? 1 : 0) + field;
}

}  // namespace mirelbok::encoder
