// The main window's procedure: the viewer's state, its four commands and its painting.
#include "decoder/decoder.h"
#include "platform/platform.h"
#include "image_target/packed_dib.h"
#include "bmp/bmp_reader.h"
#include "viewer/direct_canvas.h"
#include "viewer/palette_builder.h"
#include "viewer/viewer.h"

namespace mirelbok {

ViewerState viewerState;

namespace {

static_assert(kCanvasBlockSize == 308264 && kCanvasRowsOffset == 1064);

constexpr BOOL kEraseBackground = 1;    // invalidation: erase with the class brush first
constexpr BOOL kForegroundPalette = 0;  // selection: the palette may take system entries

// The one way a picture block goes: the viewer's lock is given up, then the block, and the
// viewer holds no picture. With no block both calls do nothing.
void ReleasePicture() {
    GlobalUnlock(viewerState.imageBlock);
    GlobalFree(viewerState.imageBlock);
    viewerState.imageBlock = 0;
    viewerState.header = nullptr;
}

// Inside the block: the BMP reader and the decoder hand over only blocks that hold the
// colour table their header counts. A bit-field picture's three colour masks stand between
// the header and the table, so its rows begin 12 bytes further on; without that the masks
// would be painted as its first pixels.
BYTE* AfterColourTable(BITMAPINFOHEADER* header) {
    return reinterpret_cast<BYTE*>(header) + 40 + DibMaskBytes(*header) + 4 * header->biClrUsed;
}

void InvalidateClientArea(HWND window) { InvalidateRect(window, nullptr, kEraseBackground); }

// Takes a new block over: locks it for as long as the viewer holds it and fills in the
// colour count that painting and the palette rely on.
void TakePicture(HGLOBAL block) {
    viewerState.imageBlock = block;
    viewerState.header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    BITMAPINFOHEADER* header = viewerState.header;
    if (!header) return;
    // A count of 0 means "all the colours the depth allows" for 1, 4 and 8 bits; deeper
    // pictures have no such table and keep what they say.
    if (header->biClrUsed == 0 && header->biBitCount <= 8)
        header->biClrUsed = DWORD{1} << header->biBitCount;
    viewerState.bits = AfterColourTable(header);
}

// Which loader a MAKE DIB open uses. .DIB and .RLE files are BMP files under other names
// (the dialog offers them with the BMP files), so they are read as BMP files too.
bool IsBmpPath(const char* path) {
    return ExtensionMatches(path, ".BMP") || ExtensionMatches(path, ".DIB") ||
           ExtensionMatches(path, ".RLE");
}

bool IsPiPath(const char* path) { return ExtensionMatches(path, ".PI"); }

void OpenFile(HWND window) {
    const char* path = ChooseFile(window);
    if (!path) return;  // cancelled: nothing changes and nothing is repainted

    // The caption shows the chosen path whatever the load gives.
    SetWindowText(window, viewerState.pathBuffer);

    if (viewerState.mode == IDM_MAKEDIB) {
        ReleasePicture();
        HGLOBAL block = 0;
        if (IsBmpPath(path))
            block = ReadBmpFile(path);
        else if (IsPiPath(path))
            block = DecodePiFile(path, nullptr, nullptr, -1, -1, -1);
        TakePicture(block);
    } else if (viewerState.mode == IDM_DIRECT) {
        // Drawn over what the canvas holds, at the file's position and with its transparent
        // colour; its colours replace the first entries of the canvas's table. Without a
        // canvas (its allocation failed) there is nothing to draw into, and the decoder is
        // not asked, since with no record it would make a picture of its own.
        if (IsPiPath(path) && viewerState.header)
            DecodePiFile(path, viewerState.header, viewerState.bits, -1, -1, -1);
    }

    if (viewerState.palette) DeleteObject(viewerState.palette);
    viewerState.palette = BuildPalette(viewerState.header);
    InvalidateClientArea(window);
}

void ShowNothing(HWND window) {
    viewerState.mode = IDM_MAKEDIB;
    ReleasePicture();
    // The palette stays until the next open or the end.
    InvalidateClientArea(window);
}

void StartCanvas(HWND window) {
    viewerState.mode = IDM_DIRECT;
    ReleasePicture();
    // Zero-filled, so that the colour table is black, every pixel is colour 0 and the header
    // fields the canvas leaves unset are 0.
    viewerState.imageBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCanvasBlockSize);
    viewerState.header = static_cast<BITMAPINFOHEADER*>(GlobalLock(viewerState.imageBlock));
    BITMAPINFOHEADER* header = viewerState.header;
    if (header) {
        WriteCanvasHeader(header);
        viewerState.bits = reinterpret_cast<BYTE*>(header) + kCanvasRowsOffset;
    } else {
        // No memory for a canvas: the viewer holds no picture, and later opens draw nothing
        // until a canvas or a picture can be had again.
        GlobalFree(viewerState.imageBlock);
        viewerState.imageBlock = 0;
    }
    // The palette is not rebuilt: the previous one stays until the next open.
    InvalidateClientArea(window);
}

// --- Messages --------------------------------------------------------------------------------

LRESULT OnCreate(HWND /*window*/, WPARAM /*wParam*/) {
    // bits, instance and pathBuffer keep their values.
    viewerState.palette = 0;
    viewerState.imageBlock = 0;
    viewerState.header = nullptr;
    viewerState.mode = IDM_MAKEDIB;
    return 0;
}

LRESULT OnDestroy(HWND /*window*/, WPARAM /*wParam*/) {
    ReleasePicture();
    if (viewerState.palette) DeleteObject(viewerState.palette);
    viewerState.palette = 0;
    PostQuitMessage(0);
    return 0;
}

LRESULT OnPaint(HWND window, WPARAM /*wParam*/) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    SetBkMode(dc, TRANSPARENT);

    const HPALETTE palette = viewerState.palette;
    HPALETTE previous = 0;
    if (palette) {
        previous = SelectPalette(dc, palette, kForegroundPalette);
        RealizePalette(dc);
    }

    if (const BITMAPINFOHEADER* header = viewerState.header) {
        // The picture's sizes are taken as 16-bit values, as the drawing call has them.
        const WORD width = static_cast<WORD>(header->biWidth & 0xFFFF);
        const WORD height = static_cast<WORD>(header->biHeight & 0xFFFF);
        // One call straight from the block: no copy, no conversion, no scaling.
        SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, viewerState.bits,
                          reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
    }

    if (palette) SelectPalette(dc, previous, kForegroundPalette);
    EndPaint(window, &paint);
    return 0;
}

LRESULT OnQueryNewPalette(HWND window, WPARAM /*wParam*/) {
    const HDC dc = GetDC(window);
    UINT changed = 0;
    if (viewerState.palette) {
        const HPALETTE previous = SelectPalette(dc, viewerState.palette, kForegroundPalette);
        changed = RealizePalette(dc);
        SelectPalette(dc, previous, kForegroundPalette);
    }
    ReleaseDC(window, dc);
    // Repainted only when the system palette had to change to show the picture's colours.
    if (changed) InvalidateClientArea(window);
    return 0;
}

LRESULT OnCommand(HWND window, WPARAM command) {
    switch (command) {
    case IDM_OPEN:
        OpenFile(window);
        break;
    case IDM_EXIT:
        DestroyWindow(window);  // WM_DESTROY releases everything
        break;
    case IDM_MAKEDIB:
        ShowNothing(window);
        break;
    case IDM_DIRECT:
        StartCanvas(window);
        break;
    default:
        break;  // other numbers are no command of this menu and are not passed on
    }
    return 0;
}

struct MessageHandler {
    UINT message;
    LRESULT (*handle)(HWND window, WPARAM wParam);  // lParam is read by none of them
};

constexpr MessageHandler kHandlers[] = {
    {WM_CREATE, OnCreate},
    {WM_DESTROY, OnDestroy},
    {WM_PAINT, OnPaint},
    {WM_COMMAND, OnCommand},
    {WM_QUERYNEWPALETTE, OnQueryNewPalette},
};

}  // namespace

LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    for (const MessageHandler& handler : kHandlers)
        if (handler.message == message) return handler.handle(window, wParam);
    // WM_ERASEBKGND and WM_PALETTECHANGED among them: the class brush erases.
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace mirelbok
