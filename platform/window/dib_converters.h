// The DIB forms the layer decodes itself rather than through Qt's BMP reader, which fills
// the positions a run-length stream skips unevenly and widens 5- and 6-bit colour fields
// short of full white. Internal to the layer.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/window/dib_layout.h"

namespace mirelbok::window_layer {

// A run-length picture, rows top first. Positions the stream skips (by its moves and row
// ends) keep alpha 0: drawing leaves the surface there as it was. The stream is read to
// its end code or its last byte, whichever comes first.
QImage DecodeRunLength(const DibLayout& layout, const std::vector<std::uint32_t>& colours,
                       const BYTE* stream, std::size_t size);

// `rows` stored rows of a 16-bit picture, top first, each field scaled to the nearest
// 8-bit level so that its largest value is 255.
QImage DecodeSixteenBits(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                         std::size_t rows);

}  // namespace mirelbok::window_layer
