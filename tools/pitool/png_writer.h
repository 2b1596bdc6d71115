// The PNG form of a decoded picture: indexed colour at the fewest bits per pixel that keep every
// pixel's colour, with the transparent colour, the comment and the pixel shape beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// What a PNG says beside its pixels.
struct PngNotes {
    int transparentIndex = -1;     // >= 0: tRNS, alpha 0 for this index and 255 before it
    std::string comment;           // UTF-8; not empty: an iTXt chunk with the keyword "Comment"
    std::uint32_t pixelsPerUnitX = 0;  // both nonzero: pHYs with this ratio, unit unknown
    std::uint32_t pixelsPerUnitY = 0;
    bool hasOffset = false;        // oFFs with this position, in pixels
    std::int32_t x = 0, y = 0;
    std::string piHeader;          // not empty: a tEXt chunk with kPiHeaderKeyword
    int highestIndex = -1;         // >= 0: the highest index a pixel uses, found already
};

// The bits per pixel (1, 2, 4 or 8) and PLTE length a PNG of these pixels gets: the fewest bits
// that hold the highest index a pixel uses and the transparent index (so that the colour stays
// named even where no pixel shows it), and a palette of min(colours, 2 ^ bits) entries, padded
// with black when a pixel uses an index past `colours`.
struct PngDepth {
    int bits = 8;
    std::size_t paletteEntries = 0;
};
PngDepth ChoosePngDepth(std::uint8_t highestIndex, int transparentIndex, std::size_t colours);

// The highest of `count` colour indices (0 for none).
std::uint8_t HighestIndex(const std::uint8_t* pixels, std::size_t count);

// Encodes `height` top-down rows of `width` colour indices, `width` bytes apart, as a PNG
// whose palette is the first `colours` red-green-blue triples of `palette`, at the depth
// ChoosePngDepth gives. False with `reason` set when the picture has no PNG form (no rows or
// no columns, no colours or more than 256) or the encoder fails.
bool EncodeIndexedPng(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                      const std::uint8_t* palette, std::size_t colours, const PngNotes& notes,
                      std::vector<std::uint8_t>& png, std::string& reason);

}  // namespace mirelbok::pitool
