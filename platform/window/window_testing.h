// What tests, fuzzers and tools may do with the window layer besides the calls a program
// makes: watch the calls, answer the open-file dialog, and look at what was drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

namespace mirelbok {

// While set, every layer call appends one line naming it and its arguments, for example
// "SetWindowText(1, /tmp/a.pi)", "InvalidateRect(1, null, 1)", "DeleteObject(3)",
// "SetDIBitsToDevice(4, 0, 0, 640, 480, 0, 0, 0, 480)", "CreatePalette(256)",
// "RealizePalette(4) = 12". Null stops the trace.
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
void ProcessPendingEvents();

}  // namespace mirelbok
