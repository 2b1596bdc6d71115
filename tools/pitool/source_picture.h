// A picture as an input file holds it, before its colours are fitted to a PI file, and what its
// reader tells of it from the header, before any pixel is read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// Either colour indices with a palette, or red, green, blue for every pixel.
struct SourcePicture {
    int width = 0;
    int height = 0;                     // rows as shown
    bool indexed = false;
    std::vector<std::uint8_t> indices;  // indexed: width x height, top row first
    std::vector<std::uint8_t> palette;  // indexed: red, green, blue per entry
    std::vector<std::uint8_t> rgb;      // not indexed: 3 bytes a pixel, top row first
    // Not indexed: the fully transparent pixels, which all hold the same red, green, blue and
    // are to get an index of their own, the file's transparent colour; empty when none is.
    std::vector<bool> clear;
    // Taken over from a PI input unless the command line says otherwise.
    std::optional<std::int16_t> x, y;
    std::optional<std::uint16_t> transparent;
    bool doubled = false;
    std::vector<std::uint8_t> comment;
    // Also from a PNG's chunks (png_metadata.h), like the fields above.
    std::optional<std::array<std::uint8_t, 2>> aspect;  // the pair as stored, when not doubled
    std::optional<std::array<std::uint8_t, 4>> tag;     // the writer's tag
    std::optional<int> planes;                          // 4 or 8, when the indices fit them
    bool defaultPalette = false;                        // stored no palette
    // Said once the file is written: the input's values left out, each with its reason, and
    // how many pixels' alpha was rounded to fully transparent or opaque.
    std::vector<std::string> ignored;
    std::uint64_t roundedAlpha = 0;
};

// What a header says, as far as the memory a picture takes goes.
struct PictureShape {
    std::uint64_t width = 0;
    std::uint64_t height = 0;          // rows as shown
    bool indexed = false;              // read as indices (1 byte a pixel), else as 3 bytes
    int indexBits = 8;                 // indexed: bits per index in the file, 1 to 8
    bool alpha = false;                // not indexed: transparent pixels are marked as read
    std::uint64_t readerBytes = 0;     // what the reader holds besides the picture while it reads
};

// Asked by each reader once the header is read and before the picture's memory is taken:
// false, with `reason` in the words a user sees, refuses the picture.
using ShapeCheck = std::function<bool(const PictureShape& shape, std::string& reason)>;

}  // namespace mirelbok::pitool
