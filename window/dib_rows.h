// The part of a DIB's picture that a drawing shows, turned into 32-bit pixels straight from
// the caller's bytes: only the rows and columns that land on the surface. Internal to the
// layer.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "window/dib_layout.h"

namespace mirelbok::window_layer {

// Rows and columns of the picture, half-open. Rows are numbered as the drawing counts them:
// from the first stored row (the bottom one of bottom-up pictures), the band's first row
// being `bandFirst`.
struct DibPart {
    std::int64_t bandFirst = 0;
    std::int64_t rowFirst = 0;
    std::int64_t rowEnd = 0;
    std::int64_t columnFirst = 0;
    std::int64_t columnEnd = 0;
};

// The part's pixels, 0xAARRGGBB, one image row per row of the part in the order the surface
// shows them (top first), columns from `columnFirst`. Pixels are opaque, except that in
// run-length pictures positions the stream skips have alpha 0. `colours` are the colour
// table's, 0xRRGGBB. `bits` holds the band's rows, from row `bandFirst` (run-length pictures:
// the whole stream, `size` bytes), and the part must lie inside them. Null when the image
// cannot be allocated.
QImage ConvertDibPart(const DibLayout& layout, const BYTE* info,
                      const std::vector<std::uint32_t>& colours, const BYTE* bits,
                      std::size_t size, const DibPart& part);

}  // namespace mirelbok::window_layer
