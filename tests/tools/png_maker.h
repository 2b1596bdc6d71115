// PNG files made with libspng for the tools' tests: any size, colour type and depth, so that a
// test can hand pitool the exact picture it needs.
#pragma once

#include <cstdint>

#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

enum class PngInterlace { kNone, kAdam7 };

// `pixels` as the colour type and depth say, rows packed; `palette` (red, green, blue per entry)
// for indexed pictures, and `alpha` for their tRNS chunk (one alpha per entry, from the first);
// rows stored in order or in Adam7's seven passes.
Bytes MakePng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType,
              std::uint8_t depth, const Bytes& pixels, const Bytes& palette = {},
              const Bytes& alpha = {}, PngInterlace interlace = PngInterlace::kNone);

// An 8-bit indexed PNG with `colours` distinct colours, pixel (x, y) of index (x + y / 2) %
// colours: its rows come in equal pairs, as halving needs.
Bytes MakeIndexedPng(std::uint32_t width, std::uint32_t height, int colours);

}  // namespace mirelbok::testing
