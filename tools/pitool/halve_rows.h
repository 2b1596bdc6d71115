// Halving a picture whose rows come in equal pairs, before anything else changes its pixels.
#pragma once

#include <string>

#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// Keeps the first row of every pair of `picture` (indices, or red, green, blue with the
// transparent marks) when each pair's two rows are equal, so that a file with doubled rows
// shows the picture again. Done on the input's own pixels: reducing colours first could dither
// two equal rows apart. False with `reason` set, naming the input's first pair that differs or
// the odd number of rows, and `picture` unchanged.
bool HalveRows(SourcePicture& picture, std::string& reason);

}  // namespace mirelbok::pitool
