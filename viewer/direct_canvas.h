// The DIRECT mode's canvas: a 640 x 480, 256-colour packed DIB that PI pictures are laid on.
#pragma once

#include "platform/platform.h"

namespace mirelbok {

constexpr LONG kCanvasWidth = 640;
constexpr LONG kCanvasHeight = 480;
constexpr DWORD kCanvasColours = 256;
constexpr DWORD kCanvasRowsOffset = 40 + 4 * kCanvasColours;  // 1064
constexpr DWORD kCanvasImageSize = kCanvasWidth * kCanvasHeight;
constexpr DWORD kCanvasBlockSize = kCanvasRowsOffset + kCanvasImageSize;  // 308264

// Writes the canvas's header fields into a zero-filled block of kCanvasBlockSize bytes; the
// other fields, the colour table (black) and the rows (colour 0) keep the block's zeros.
void WriteCanvasHeader(BITMAPINFOHEADER* header);

}  // namespace mirelbok
