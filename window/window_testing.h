// What tests, fuzzers and tools may do with the window layer besides the calls a program
// makes: watch the calls, answer the open-file dialog, and look at what was drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window/window_types.h"

namespace mirelbok {

// While set, every layer call appends one line naming it and its arguments, for example
// "SetWindowText(1, /tmp/a.pi)", "InvalidateRect(1, null, 1)", "DeleteObject(3)",
// "SetDIBitsToDevice(4, 0, 0, 640, 480, 0, 0, 0, 480)", "CreatePalette(256)",
// "RealizePalette(4) = 12". Null stops the trace.
//
// The line is written when the call begins, so calls made from inside it (a procedure run
// by DispatchMessage, a paint during the open-file dialog) follow it. Numbers are decimal
// (CW_USEDEFAULT is -32768), strings stand as given, null pointers read "null", a RECT
// reads "{left top right bottom}", a MSG its four fields. Only calls whose result the
// program acts on as a number or a yes/no end in " = result"; handles the program gets
// back show up as arguments of its later calls instead. The lines, by call:
//   LoadCursor(instance, id)                 RegisterClass(className) = atom
//   UnregisterClass(className, instance) = ok
//   CreateWindow(class, caption, style, x, y, width, height, parent, menu, instance)
//   ShowWindow(window, showCommand)          UpdateWindow(window)
//   DestroyWindow(window)                    SetWindowText(window, text)
//   GetWindowText(window, maxCount)          IsWindow(window)
//   LoadMenuIndirect(size)                   DestroyMenu(menu)
//   GetMessage(window, filterMin, filterMax) = 0 for WM_QUIT, else 1
//   TranslateMessage(window, message, wParam, lParam)
//   DispatchMessage(window, message, wParam, lParam)
//   PostMessage(window, message, wParam, lParam)
//   SendMessage(window, message, wParam, lParam)
//   PostQuitMessage(code)                    DefWindowProc(window, message, wParam, lParam)
//   BeginPaint(window)  EndPaint(window)  GetDC(window)  ReleaseDC(window, dc)
//   InvalidateRect(window, rect, erase)      GetClientRect(window)
//   SetBkMode(dc, mode)
//   SetDIBitsToDevice(dc, xDest, yDest, width, height, xSrc, ySrc, startScan, scanLines)
//   CreatePalette(entryCount)                GetPaletteEntries(palette, start, count)
//   DeleteObject(object)                     SelectPalette(dc, palette, forceBackground)
//   RealizePalette(dc) = entries changed
//   GetOpenFileName(owner, nFilterIndex, lpstrFile, nMaxFile, Flags) = 0 or 1
// The testing calls below are not traced. Calls the layer makes of itself (DefWindowProc
// destroying a window on WM_CLOSE) are not traced either; the messages they send are not
// calls and show only through what the procedure then calls.
void SetWindowCallTrace(std::vector<std::string>* trace);

// The next GetOpenFileName returns this answer at once instead of showing the dialog:
// a path (checked as the dialog checks a typed one) or, with nullopt, a cancel.
void QueueOpenFileNameAnswer(std::optional<std::string> path);

// A drawing surface of its own, with no window: painting through SetDIBitsToDevice off the
// screen. Filled with black at first.
HDC CreateMemoryDC(int width, int height);
void DeleteMemoryDC(HDC dc);

// The pixels of a window's client area or of a memory surface, 0xRRGGBB, rows top first.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
Capture CaptureClientArea(HWND window);
Capture CaptureDC(HDC dc);

// The colour the class brush COLOR_APPWORKSPACE + 1 paints.
std::uint32_t AppWorkspaceColour();

// Handles every waiting event and message without blocking: for tests that drive windows.
// The quit request stays for GetMessage.
void ProcessPendingEvents();

// The emulated system palette's 256 colours, 0xRRGGBB.
std::vector<std::uint32_t> SystemPaletteColours();

// --- A window's widgets, as a person would meet them --------------------------------------

// A window's menu bar as it stands: texts as shown ('&' before the access letter).
struct MenuItemView {
    std::string text;
    WORD id = 0;           // command number of a normal item
    bool popup = false;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItemView> items;
};
std::vector<MenuItemView> DescribeMenuBar(HWND window);  // empty: no menu bar

// Chooses the menu item with this command number, as a click on it does; 0 when the window
// has no such enabled item.
BOOL TriggerMenuCommand(HWND window, WORD id);

// Clicks the window's close box.
BOOL PressCloseBox(HWND window);

// Asks the window system to make the window the active one, as a click on it would, and
// waits (a bounded while) for the activation to arrive. 0 when the window does not exist or
// the window system did not activate it.
BOOL ActivateWindowNow(HWND window);

// Drags the window's frame until its client area has this size; nonzero once it has.
// Dispatches no message (the resize only invalidates).
BOOL ResizeClientArea(HWND window, int width, int height);

// Top-level Qt widgets of the layer's windows still alive (destroyed ones are deleted).
std::size_t LiveWindowWidgetCount();

// What the next real open-file dialog showed when it opened.
struct OpenFileDialogView {
    std::string title;                     // UTF-8, the dialog's caption
    std::vector<std::string> filterTexts;  // the file-type box's lines, in order
    int filterIndex = 0;                   // 1-based, the line selected at first
    std::string directory;
    std::string fileName;                  // the name box at first
    bool existingFilesOnly = false;        // Qt's own mode refuses names of no file
    bool refused = false;                  // Open left the dialog open (the name failed)
};

// Drives the next real dialog in place of a person: once it is open, picks the filter
// pair `filterIndex` (1-based; 0 leaves the first), then types `fileName` into the name
// box and presses Open, or presses Cancel when `fileName` is nullopt. When Open does not
// close the dialog, the script presses Cancel and says so in the view.
struct OpenFileDialogScript {
    DWORD filterIndex = 0;
    std::optional<std::string> fileName;
    OpenFileDialogView* view = nullptr;  // filled with what the dialog showed, when set
};
void ScriptNextOpenFileDialog(OpenFileDialogScript script);

}  // namespace mirelbok
