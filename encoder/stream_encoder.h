// The pixel stream: the fill pair, copies from the five places and colour runs, chosen by a
// shortest-path parse over pair positions that moves along the picture a window at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/palette_order.h"
#include "encoder/pixel_source.h"

namespace mirelbok::encoder {

// The parse's window: it settles the path over `bandPairs` pairs and looks `lookaheadPairs`
// pairs further, so that where the path crosses the band's edge is where a parse of the whole
// picture would cross it. Its memory is about 100 bytes a pair of band and lookahead together
// (at most 2^22 pairs), whatever the picture's size: 7 MB as it is. At width 4096 the band
// is 32 rows and the lookahead 4.
struct StreamTuning {
    std::uint32_t bandPairs = std::uint32_t{1} << 16;
    std::uint32_t lookaheadPairs = std::uint32_t{1} << 13;
};

struct StreamResult {
    std::uint64_t bits = 0;       // the stream's length
    int fillA = 0;
    int fillB = 0;
    std::uint64_t copies = 0;     // copies written
    std::uint64_t copyBits = 0;   // their position and length codes
    std::uint64_t runPairs = 0;   // pairs written by colour runs
    std::uint64_t rankBits = 0;   // the colour codes of those pairs
};

// The stream of `picture` (indices below 2^planes; the decoder must deliver exactly these
// rows, already halved when the file doubles rows). With `out`, the stream is appended to
// it, its last byte padded with 0 bits; without, it is only measured. With `tally`, the
// stream's colour codes are tallied into it. Higher efforts search longer.
StreamResult EncodePixelStream(const PixelSource& picture, int planes, int effort,
                               std::vector<std::uint8_t>* out, ColourCodeTally* tally = nullptr,
                               const StreamTuning& tuning = {});

// The most bytes a stream of a picture of `width` x `height` stored rows can take: every pair
// a colour run of its own with the longest rank codes.
std::uint64_t PixelStreamBytesBound(int width, int height, int planes);

// The most heap memory EncodePixelStream takes besides `out` and `tally`.
std::uint64_t PixelStreamWorkBytes(int width, int height, int planes, int effort,
                                   const StreamTuning& tuning = {});

}  // namespace mirelbok::encoder
