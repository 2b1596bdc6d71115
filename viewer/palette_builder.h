// Turning a packed DIB's colour table into a logical palette.
#pragma once

#include "window/window_types.h"

namespace mirelbok {

// The picture's own colours for up to 8 bits per pixel (the first 256 when it has more),
// a 216-colour cube above 8 bits; 0 for a null header.
HPALETTE BuildPalette(const BITMAPINFOHEADER* header);

}  // namespace mirelbok
