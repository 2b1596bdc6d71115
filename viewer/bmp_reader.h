// Reading BMP files into packed DIBs.
#pragma once

#include "platform/platform.h"

namespace mirelbok {

// Loads the BMP file at `path` into a new, unlocked global block holding a packed DIB:
// the 40-byte header, the colour table and the rows, as painting takes them. Files of the
// standard layout are loaded as they lie; other sound files (core, V4 and V5 headers, gaps
// before the rows) are converted to that layout. Anything that does not hold the picture
// its header promises gives 0.
HGLOBAL ReadBmpFile(const char* path);

}  // namespace mirelbok
