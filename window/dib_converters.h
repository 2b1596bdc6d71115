// The layer's converters of 16- and 32-bit DIB pixels: each colour channel, whatever the width
// of its mask, widened to its nearest 8-bit level. Internal to the layer.
#pragma once

#include <QImage>

#include <cstddef>

#include "window/dib_layout.h"

namespace mirelbok::window_layer {

// `rows` stored rows of a 16-bit picture, top first, `layout.width` pixels from the start of
// each row, the rows `layout.stride` bytes apart: 5-5-5, or the header's bit fields of any
// width, each channel widened to its nearest 8-bit level, so that its largest value is 255.
QImage DecodeSixteenBits(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                         std::size_t rows);

// The same for a 32-bit picture: 8-8-8 in the low three bytes, or the header's bit fields of
// any width up to all 32 bits. Narrow fields are not merely shifted up, which falls short of
// 255, and wide ones are not cut to their top 8 bits.
QImage DecodeThirtyTwoBits(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                           std::size_t rows);

}  // namespace mirelbok::window_layer
