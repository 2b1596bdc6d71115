// The canvas header, shared by the viewer's DIRECT mode and the command-line composer.
#include "viewer/direct_canvas.h"

namespace mirelbok {

void WriteCanvasHeader(BITMAPINFOHEADER* header) {
    header->biSize = 40;
    header->biWidth = kCanvasWidth;
    header->biHeight = kCanvasHeight;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biSizeImage = kCanvasImageSize;
    header->biClrUsed = kCanvasColours;
}

}  // namespace mirelbok
