// PNG inputs read as a stream with libspng: the header checked first, then the rows one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/pitool/flatten.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// Reads the PNG picture of `file` (whose first bytes LookAhead has kept, from its first byte
// on) into `picture`: indexed pictures as their indices and palette, the others as red, green,
// blue. The size is checked against what a PI file holds and then by `check`, before anything
// is allocated for the pixels. False with `reason` set, in the words a user sees, when the
// file is refused, damaged, cut short or cannot be read.
//
// Transparency (tRNS or an alpha channel): without `flatten`, fully transparent pixels become
// the picture's transparent colour. In an indexed picture that is the index they use; when
// they use several, all of them are given the lowest. In the others they are marked in
// picture.clear and all take the red, green, blue of the first of them. A pixel that is
// partly transparent (alpha other than 0 and 255) refuses the picture. With `flatten`, every
// pixel is blended onto that colour, and nothing is transparent.
bool ReadPngInput(InputFile& file, const ShapeCheck& check, const std::optional<Rgb>& flatten,
                  SourcePicture& picture, std::string& reason);

}  // namespace mirelbok::pitool
