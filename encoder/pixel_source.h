// The pixels a stream encodes, in the order the decoder fills them: the picture's rows as
// stored (every other one when halved, through a new numbering when renumbered), read in
// place from the caller's picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelbok::encoder {

struct PixelSource {
    const std::uint8_t* rows = nullptr;      // the first stored row
    std::size_t stride = 0;                  // bytes from one stored row to the next
    int width = 0;                           // 2 or more
    int height = 0;                          // stored rows, 1 or more
    const std::uint8_t* newIndex = nullptr;  // 256 entries: each index's index in the file; or null

    std::uint64_t pixels() const { return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height); }
    // Pairs of the stream: the decoder fills whole groups of four rows.
    std::uint64_t pairs() const {
        return (static_cast<std::uint64_t>(height) + 3) / 4 * 4 * static_cast<std::uint64_t>(width) / 2;
    }
    // Pairs that hold at least one pixel of the picture.
    std::uint64_t realPairs() const { return (pixels() + 1) / 2; }
};

// Copies pixels [from, to) of the sequence the stream describes into `out`. Pixel 0 is the
// picture's first; the two rows before it (from -2 x width) are the fill pair, a and b in
// turn; the rows after the picture's last repeat it, so that a copy from one row up reaches
// through them. Whatever the stream puts there is never delivered.
void ReadPixels(const PixelSource& source, int fillA, int fillB, std::int64_t from, std::int64_t to,
                std::uint8_t* out);

}  // namespace mirelbok::encoder
