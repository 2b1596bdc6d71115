// PNG inputs read as a stream with libspng: the header checked first, then the rows one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/pitool/flatten.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// How a PNG's transparency becomes a PI file's one transparent colour.
struct PngAlphaChoice {
    std::optional<Rgb> flatten;  // blend every pixel onto this colour: nothing is transparent
    int threshold = 128;         // alpha below it is transparent, at or above it opaque
};

// Reads the PNG picture of `file` (whose first bytes LookAhead has kept, from its first byte
// on) into `picture`: indexed pictures as their indices and palette, the others as red, green,
// blue. The size is checked against what a PI file holds and then by `check`, before anything
// is allocated for the pixels. False with `reason` set, in the words a user sees, when the
// file is refused, damaged, cut short or cannot be read.
//
// Transparency (tRNS or an alpha channel): without `flatten`, pixels whose alpha is below the
// threshold become the picture's transparent colour, and the others are opaque, as GIF writers
// do; picture.roundedAlpha counts those whose alpha was neither 0 nor 255. In an indexed picture
// the transparent colour is the index the transparent pixels use; when they use several, all of
// them are given the lowest. In the others they are marked in picture.clear and all take the
// red, green, blue of the first of them. With `flatten`, every pixel is blended onto that
// colour, and nothing is transparent.
//
// The header fields the PNG's oFFs, pHYs and text chunks give (png_metadata.h) go into the
// picture's position, aspect pair, comment, tag, planes and palette, and the values left out
// into picture.ignored.
bool ReadPngInput(InputFile& file, const ShapeCheck& check, const PngAlphaChoice& alpha,
                  SourcePicture& picture, std::string& reason);

}  // namespace mirelbok::pitool
