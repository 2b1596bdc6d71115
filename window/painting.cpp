// Invalidation, the paint cycle and the device contexts that draw into a window's backing
// image or into a memory surface; captures of what they hold.
#include <QPainter>
#include <QWidget>

#include "window/call_trace.h"
#include "window/layer_state.h"
#include "window/window_testing.h"
#include "window/window_widgets.h"

namespace mirelbok {
namespace window_layer {
namespace {

// Keeps a memory surface to what a window could be, and its pixels well under the sizes
// Qt can hold.
constexpr int kMaxSurfaceSide = 16384;

// The backing image's size stands for the client area throughout, so clipping, invalidation and
// GetClientRect agree on the same bounds.
QRect ClientRect(const Window& window) { return QRect(QPoint(0, 0), window.backing.size()); }

// Moves the record into the shared table and returns its new handle. When no handle is left it
// returns 0 and the record is dropped with its image.
HDC AddDC(DeviceContext dc) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    HDC handle = AllocateHandle();
    if (handle == 0) return 0;
    state.deviceContexts[handle] = std::move(dc);
    return handle;
}

Capture CaptureImage(const QImage& image) {
    Capture capture;
    if (image.isNull()) return capture;
    // One fixed 32-bit format lets the loop read each pixel as a whole word, whatever format the
    // surface has.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    capture.width = pixels.width();
    capture.height = pixels.height();
    // Widened before multiplying, so that the product is not computed in int. Pixels are packed
    // row by row: at width 3, pixel (1, 2) is at 2 * 3 + 1 = 7.
    capture.pixels.resize(static_cast<std::size_t>(capture.width) * capture.height);
    for (int y = 0; y < capture.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels.constScanLine(y));
        for (int x = 0; x < capture.width; ++x)
            capture.pixels[static_cast<std::size_t>(y) * capture.width + x] = row[x] & 0xFFFFFF;
    }
    return capture;
}

}  // namespace

// Callers that already hold the lock take it again here, so the mutex has to be recursive. The
// pointer outlives this function's lock, so a caller that reads or changes the record must hold
// the lock itself.
DeviceContext* FindDC(HDC handle) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.deviceContexts.find(handle);
    return found == state.deviceContexts.end() ? nullptr : &found->second;
}

// A memory surface lives in the record itself; the other kinds look their window up by handle each
// time, so a window that is gone gives null instead of a stale image.
QImage* SurfaceOf(DeviceContext& dc) {
    if (dc.kind == SurfaceKind::memory) return &dc.memory;
    Window* window = FindWindow(dc.window);
    return window ? &window->backing : nullptr;
}

// Areas add up until the next paint takes them. With a 100 by 80 client, a 20 by 20 area at (90,
// 70) adds only 10 by 10. An area wholly outside neither wakes the loop nor requests erasing, and
// a later call without erase leaves an earlier request standing.
void InvalidateWindow(Window& window, const QRegion& area, bool erase) {
    const QRegion added = area & ClientRect(window);
    if (added.isEmpty()) return;
    window.invalid |= added;
    if (erase) window.eraseBeforePaint = true;
    WakeMessageLoop();
}

void ScheduleScreenUpdate(Window& window, const QRegion& area) {
    if (window.client) window.client->update(area);
}

// Memory surfaces are kept, as they draw into no window. The iterator continues from what erase
// returns, because the erased one is no longer valid.
void ForgetDCsOfWindow(HWND handle) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    for (auto dc = state.deviceContexts.begin(); dc != state.deviceContexts.end();)
        dc = dc->second.kind != SurfaceKind::memory && dc->second.window == handle
                 ? state.deviceContexts.erase(dc)
                 : std::next(dc);
}

bool EraseBackground(HWND handle, HDC dcHandle) {
    Window* window = FindWindow(handle);
    if (!window) return false;
    std::uint32_t colour = 0;
    // A class brush that gives no system colour counts as not erased, and the caller learns that
    // from false.
    if (!SystemBrushColour(window->windowClass->record.hbrBackground, &colour)) return false;
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    DeviceContext* dc = FindDC(dcHandle);
    if (!dc) return false;
    QImage* surface = SurfaceOf(*dc);
    if (!surface) return false;
    const QRegion area = dc->clipped ? dc->clip : QRegion(surface->rect());
    {
        // The inner scope ends the painter before the screen update is scheduled.
        QPainter painter(surface);
        painter.setClipRegion(area);
        painter.fillRect(surface->rect(), QColor::fromRgb(colour));
    }
    if (dc->kind != SurfaceKind::memory) ScheduleScreenUpdate(*window, area);
    return true;
}

HDC BeginPaintNow(HWND handle, PAINTSTRUCT* paint) {
    Window* window = FindWindow(handle);
    if (!window) return 0;
    // The invalid area is taken now, so that what the program invalidates while it paints
    // is painted again afterwards.
    const QRegion area = window->invalid & ClientRect(*window);
    // Read and cleared before WM_ERASEBKGND goes out, so an erase requested by the handler is kept
    // for the next paint.
    const bool erase = window->eraseBeforePaint;
    window->invalid = QRegion();
    window->eraseBeforePaint = false;
    DeviceContext dc;
    dc.kind = SurfaceKind::paint;
    dc.window = handle;
    dc.clipped = true;
    dc.clip = area;
    HDC dcHandle = AddDC(std::move(dc));
    if (dcHandle == 0) return 0;
    BOOL erased = 0;
    // This runs the program's procedure, which can destroy the window, so the window pointer is
    // not used from here on.
    if (erase) erased = SendToWindow(handle, WM_ERASEBKGND, dcHandle, 0) != 0;
    if (paint) {
        *paint = PAINTSTRUCT{};
        paint->hdc = dcHandle;
        // Still to be erased by the program when nobody answered WM_ERASEBKGND.
        paint->fErase = erase && !erased;
        const QRect bounds = area.boundingRect();
        // RECT's right and bottom lie one past the last pixel, whereas QRect::right() is the last
        // pixel itself, hence left plus width. A 30 by 40 area at (10, 20) becomes {10, 20, 40,
        // 60}; an empty area becomes all zeros.
        paint->rcPaint = RECT{bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                              bounds.top() + bounds.height()};
    }
    // Looked up again because the erase handler may have removed the context; a dead handle is not
    // returned.
    return FindDC(dcHandle) ? dcHandle : 0;
}

BOOL EndPaintNow(HWND handle, const PAINTSTRUCT* paint) {
    Window* window = FindWindow(handle);
    if (!window || !paint) return 0;
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto dc = state.deviceContexts.find(paint->hdc);
    // Only a context from BeginPaint for this same window ends a paint; one from GetDC is refused
    // and stays usable.
    if (dc == state.deviceContexts.end() || dc->second.kind != SurfaceKind::paint ||
        dc->second.window != handle)
        return 0;
    // The clip is read from the record, so this has to come before the erase.
    ScheduleScreenUpdate(*window, dc->second.clip);
    state.deviceContexts.erase(dc);
    return 1;
}

}  // namespace window_layer

using namespace window_layer;

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    TracedCall trace("BeginPaint", {window});
    return BeginPaintNow(window, paint);
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    TracedCall trace("EndPaint", {window});
    return EndPaintNow(window, paint);
}

HDC GetDC(HWND handle) {
    TracedCall trace("GetDC", {handle});
    if (!FindWindow(handle)) return 0;  // there is no screen DC to draw on beside windows
    DeviceContext dc;
    dc.kind = SurfaceKind::window;
    dc.window = handle;
    return AddDC(std::move(dc));
}

int ReleaseDC(HWND handle, HDC dcHandle) {
    TracedCall trace("ReleaseDC", {handle, dcHandle});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto dc = state.deviceContexts.find(dcHandle);
    // Paint and memory contexts are refused here; they end through EndPaint and DeleteMemoryDC.
    if (dc == state.deviceContexts.end() || dc->second.kind != SurfaceKind::window ||
        dc->second.window != handle)
        return 0;
    state.deviceContexts.erase(dc);
    return 1;
}

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
    TracedCall trace("InvalidateRect", {handle, TraceRect(rect), erase});
    auto invalidate = [&](Window& window) {
        QRegion area = ClientRect(window);
        if (rect) {
            // An empty or inverted rectangle adds nothing, yet the call still reports success for
            // an existing window.
            if (rect->right <= rect->left || rect->bottom <= rect->top) return;
            area = QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        }
        InvalidateWindow(window, area, erase != 0);
    };
    if (handle == 0) {  // every window
        for (auto& [key, window] : State().windows) invalidate(*window);
        return 1;
    }
    Window* window = FindWindow(handle);
    if (!window) return 0;
    invalidate(*window);
    return 1;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
    TracedCall trace("GetClientRect", {handle});
    Window* window = FindWindow(handle);
    if (!window || !rect) return 0;
    *rect = RECT{0, 0, window->backing.width(), window->backing.height()};
    return 1;
}

int SetBkMode(HDC dcHandle, int mode) {
    TracedCall trace("SetBkMode", {dcHandle, mode});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    DeviceContext* dc = FindDC(dcHandle);
    // An unknown context or mode returns 0 and leaves the current mode as it was.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = dc->backgroundMode;
    dc->backgroundMode = mode;
    return previous;
}

HDC CreateMemoryDC(int width, int height) {
    // At the limit, 16384 * 16384 pixels of 4 bytes take 1 GiB, which still fits a signed 32-bit
    // count.
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return 0;
    DeviceContext dc;
    dc.kind = SurfaceKind::memory;
    dc.memory = QImage(width, height, QImage::Format_RGB32);
    if (dc.memory.isNull()) return 0;
    // QImage leaves new pixels uninitialised, so without this a capture before any drawing would
    // hold arbitrary values.
    dc.memory.fill(Qt::black);
    return AddDC(std::move(dc));
}

void DeleteMemoryDC(HDC dcHandle) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto dc = state.deviceContexts.find(dcHandle);
    // Handles of other kinds are ignored, so a window's context cannot be removed this way.
    if (dc != state.deviceContexts.end() && dc->second.kind == SurfaceKind::memory)
        state.deviceContexts.erase(dc);
}

Capture CaptureClientArea(HWND handle) {
    Window* window = FindWindow(handle);
    return window ? CaptureImage(window->backing) : Capture{};
}

// Takes the whole surface, not just the context's clip. The lock is held during the copy because
// the surface may lie inside the record.
Capture CaptureDC(HDC dcHandle) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    DeviceContext* dc = FindDC(dcHandle);
    if (!dc) return {};
    QImage* surface = SurfaceOf(*dc);
    return surface ? CaptureImage(*surface) : Capture{};
}

}  // namespace mirelbok
