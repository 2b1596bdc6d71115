// GIF inputs read as a stream with giflib: the screen and the first frame's descriptor checked
// first, then the frame's rows one by one into the picture.
#pragma once

#include <string>

#include "tools/pitool/input_file.h"
#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// Reads the first frame of the GIF picture of `file` (whose first bytes LookAhead has kept,
// from its first byte on) into `picture`: its indices and colour table as they are, its
// transparent colour, if its graphic control block names one, as the picture's transparent
// colour. A frame smaller than the screen lies on the screen's background colour. The size is
// checked against what a PI file holds and then by `check` before anything is allocated for the
// pixels. False with `reason` set, in the words a user sees, when the file is refused, damaged,
// cut short or cannot be read.
bool ReadGifInput(InputFile& file, const ShapeCheck& check, SourcePicture& picture,
                  std::string& reason);

}  // namespace mirelbok::pitool
