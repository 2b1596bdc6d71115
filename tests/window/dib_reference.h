// A plain, pixel-by-pixel reading of a packed DIB and of where SetDIBitsToDevice puts its
// pixels: the model the drawing tests compare every pixel of a surface with.
#pragma once

#include <cstdint>
#include <vector>

#include "window/window.h"
#include "window/window_testing.h"

namespace mirelbok::test {

// The arguments of one SetDIBitsToDevice call besides the DC, the bits and the header.
struct DibCall {
    int xDest = 0;
    int yDest = 0;
    DWORD width = 0;
    DWORD height = 0;
    int xSource = 0;
    int ySource = 0;
    UINT startScan = 0;
    UINT scanLines = 0;
};

// What the call draws onto `surface` (0xRRGGBB, rows top first), which is changed in place:
// the pixels of the source rectangle and of the band that land inside the surface and inside
// `clip` (no rectangle: the whole surface). Positions a run-length stream skips keep what the
// surface showed. Returns the rows of the source rectangle drawn. `info` must be a header
// the layer draws, in DIB_RGB_COLORS form; `bits` holds the band's rows (run-length data:
// the whole stream).
int ReferenceDraw(Capture& surface, const std::vector<RECT>& clip, const BYTE* info,
                  const BYTE* bits, const DibCall& call);

}  // namespace mirelbok::test
