// The pixel stream: the fill pair, copies from the five places and colour runs, chosen by a
// shortest-path parse over pair positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/palette_order.h"

namespace mirelbok::encoder {

struct StreamResult {
    std::vector<std::uint8_t> bytes;  // the stream, its last byte padded with 0 bits
    std::uint64_t bits = 0;
    int fillA = 0;
    int fillB = 0;
    std::uint64_t copies = 0;     // copies written
    std::uint64_t copyBits = 0;   // their position and length codes
    std::uint64_t runPairs = 0;   // pairs written by colour runs
    std::uint64_t rankBits = 0;   // the colour codes of those pairs
    std::vector<ColourCode> codes;  // every colour code in stream order, when asked for
};

// `rows` holds width x height indices below 2^planes, top row first, as the decoder must
// deliver them (already halved when the file doubles rows). Width 2 or more, height 1 or more.
StreamResult EncodePixelStream(const std::uint8_t* rows, int width, int height, int planes,
                               int effort, bool keepCodes = false);

}  // namespace mirelbok::encoder
