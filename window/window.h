// The window layer: the window-system, drawing and open-file-dialog calls the viewer makes,
// on Qt. Nothing outside this folder sees Qt; callers see only these calls.
#pragma once

#include <cstddef>

#include "window/window_types.h"

namespace mirelbok {

// --- Windows, messages and the message loop ---------------------------------------------

HCURSOR LoadCursor(HINSTANCE instance, WORD cursorId);  // (0, IDC_ARROW): the arrow

// Nonzero when registered; 0 when the name is taken or the record is incomplete.
WORD RegisterClass(const WNDCLASS* windowClass);

// A top-level window of a registered class. WM_CREATE reaches the class's procedure before
// this returns; the class's menu (lpszMenuName, found through the program's name table) is
// the window's menu bar. 0 on failure.
HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param);

BOOL ShowWindow(HWND window, int showCommand);
// Sends WM_PAINT at once when any part of the window is invalid.
void UpdateWindow(HWND window);
BOOL DestroyWindow(HWND window);  // WM_DESTROY reaches the procedure before this returns
BOOL SetWindowText(HWND window, const char* text);
BOOL IsWindow(HWND window);  // nonzero while the handle names a live window
// Removes a class that no live window uses; nonzero when removed.
BOOL UnregisterClass(const char* className, HINSTANCE instance);

// A menu built from a menu template of `size` bytes (the form the program's menu resources
// have), for CreateWindow's menu argument, which then shows it as the window's menu bar
// in place of the class's menu; the window owns it from then on. 0 for a malformed
// template.
HMENU LoadMenuIndirect(const void* menuTemplate, std::size_t size);
BOOL DestroyMenu(HMENU menu);  // a menu no window has taken
// The caption, for tests and tools; 0 when the window does not exist.
int GetWindowText(HWND window, char* text, int maxCount);

// Waits for the next message. Posted messages come first; when none is waiting and part of
// a window is invalid, WM_PAINT is made for it. 0 for WM_QUIT, nonzero for anything else.
BOOL GetMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);   // key messages bring character messages
LRESULT DispatchMessage(const MSG* message); // calls the window's procedure
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// WM_ERASEBKGND: fills the invalid area with the class brush. WM_CLOSE: destroys the
// window. WM_PAINT: validates the window. Everything else: 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- Painting -----------------------------------------------------------------------------

// A device context for the window's invalid area; sends WM_ERASEBKGND first when the
// invalidation asked for erasing.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);  // validates; the screen shows the result
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A null rectangle means the whole client area; a nonzero erase makes the next BeginPaint
// send WM_ERASEBKGND.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL GetClientRect(HWND window, RECT* rect);

int SetBkMode(HDC dc, int mode);  // returns the previous mode

// Draws rows of a packed DIB (1, 4, 8, 16, 24 or 32 bits per pixel; BI_RGB, BI_RLE4,
// BI_RLE8, BI_BITFIELDS; bottom-up or top-down) unscaled at (xDest, yDest), in the colours
// of its colour table. `bits` must hold the rows the header describes. Returns the number
// of rows drawn, 0 when the header cannot be drawn.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSource,
                      int ySource, UINT startScan, UINT scanLines, const void* bits,
                      const BITMAPINFO* info, UINT colorUse);

// --- Palettes -----------------------------------------------------------------------------
// Logical palettes are real objects; realizing one maps it into an emulated 256-entry
// system palette, whose first and last ten entries hold the static colours.

HPALETTE CreatePalette(const LOGPALETTE* logicalPalette);  // 0 on failure
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
BOOL DeleteObject(HGDIOBJ object);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);  // previous, or 0
// How many entries of the system palette changed to show the DC's palette.
UINT RealizePalette(HDC dc);

// --- Open-file dialog ---------------------------------------------------------------------

// A modal dialog. Nonzero when the user chose a file, its full path then in lpstrFile and
// the filter pair used in nFilterIndex; 0 when cancelled, or when the path would not fit
// nMaxFile (refused rather than cut).
BOOL GetOpenFileName(OPENFILENAME* record);

// --- The program's side -------------------------------------------------------------------

// The program's entry, called by the layer's start-up with an instance handle, 0 for the
// previous instance (each process is its own first instance), the command line and the show
// state; its result is the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine,
            int showCommand);

// The program's resources, as a linker would place them in its module: the name table
// (name entries, ended by a 16-bit 0) and the menu templates by number. Defined by the
// program; the layer looks a class's menu name up here.
struct ModuleResources {
    const BYTE* nameTable;
    std::size_t nameTableSize;
    // The menu template with this number and its size; null when there is none.
    const BYTE* (*findMenu)(WORD number, std::size_t* size);
};
const ModuleResources& ApplicationResources();

}  // namespace mirelbok
