// The viewer: its state, its commands and its window procedure.
#pragma once

#include "window/window.h"

namespace mirelbok {

constexpr WPARAM IDM_OPEN = 256;
constexpr WPARAM IDM_EXIT = 257;
constexpr WPARAM IDM_MAKEDIB = 258;
constexpr WPARAM IDM_DIRECT = 259;

struct ViewerState {
    HGLOBAL imageBlock;         // the picture on show, or the canvas; 0: none
    HPALETTE palette;           // made from the picture; 0: none
    WORD mode;                  // IDM_MAKEDIB or IDM_DIRECT
    BITMAPINFOHEADER* header;   // imageBlock's address while the viewer holds its lock
    BYTE* bits;                 // the picture's first stored row
    HINSTANCE instance;
    char pathBuffer[256];       // the path last chosen; offered again by the next dialog
};

// The one state of the program; zero at start.
extern ViewerState viewerState;

LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// pathBuffer when the user chose a file, null when the dialog was cancelled.
char* ChooseFile(HWND owner);

// The open-file dialog's record, kept from one dialog to the next; for tests.
const OPENFILENAME& OpenFileRecord();

// Whether the extension of `path` (from the first '.' of its file name) equals `literal`
// with ASCII letters folded to capitals.
bool ExtensionMatches(const char* path, const char* literal);

WORD RegisterMainClass(HINSTANCE instance);
HWND CreateMainWindow(HINSTANCE instance, int showCommand);

}  // namespace mirelbok
