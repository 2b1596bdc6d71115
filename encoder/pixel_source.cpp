// Reading the stream's pixel sequence out of the caller's picture, row piece by row piece.
#include "encoder/pixel_source.h"

#include <algorithm>
#include <cstring>

namespace mirelbok::encoder {

void ReadPixels(const PixelSource& source, int fillA, int fillB, std::int64_t from, std::int64_t to,
                std::uint8_t* out) {
    const std::int64_t w = source.width;
    std::int64_t p = from;
    // The fill rows start on an even pixel (two rows of any width), so parity tells a from b.
    for (; p < 0 && p < to; ++p) *out++ = static_cast<std::uint8_t>((p & 1) == 0 ? fillA : fillB);
    const std::int64_t lastRow = source.height - 1;
    while (p < to) {
        const std::int64_t row = std::min(p / w, lastRow);
        const std::int64_t x = p % w;
        const std::int64_t count = std::min(w - x, to - p);
        const std::uint8_t* in = source.rows + static_cast<std::size_t>(row) * source.stride +
                                 static_cast<std::size_t>(x);
        if (source.newIndex) {
            for (std::int64_t k = 0; k < count; ++k) out[k] = source.newIndex[in[k]];
        } else {
            std::memcpy(out, in, static_cast<std::size_t>(count));
        }
        out += count;
        p += count;
    }
}

}  // namespace mirelbok::encoder
