// PNG inputs read as a stream with libspng: the header checked first, then the rows one by one.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pitool/input_file.h"
#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// Reads the PNG picture of `file` (whose first bytes LookAhead has kept, from its first byte
// on) into `picture`: indexed pictures as their indices and palette, the others as red, green,
// blue. The size is checked against what a PI file holds and then by `check`, before anything
// is allocated for the pixels. False with `reason` set, in the words a user sees, when the
// file is refused, damaged, cut short or cannot be read.
bool ReadPngInput(InputFile& file, const ShapeCheck& check, SourcePicture& picture,
                  std::string& reason);

}  // namespace mirelbok::pitool
