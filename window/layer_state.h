// The window layer's own records behind the 16-bit handles: classes, windows, device
// contexts, palettes and menus, and the one message queue. Internal to the layer.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/menu_template.h"
#include "window/window.h"

namespace mirelbok::window_layer {

class FrameWidget;
class ClientWidget;

struct WindowClass {
    WNDCLASS record{};         // the caller's record; its strings point into the copies below
    std::string className;
    std::string menuName;      // empty with menuNumber 0: no class menu
    WORD menuNumber = 0;       // a menu named by number rather than by text
    WORD atom = 0;
};

struct Window {
    HWND handle = 0;
    const WindowClass* windowClass = nullptr;  // classes outlive their windows
    WNDPROC procedure = nullptr;
    std::string text;                          // the caption, as the caller's bytes
    QPointer<FrameWidget> frame;
    QPointer<ClientWidget> client;
    QImage backing;            // the client area's persistent pixels
    HMENU ownMenu = 0;         // a menu given to CreateWindow, released with the window
    QRegion invalid;           // what WM_PAINT still has to draw
    bool eraseBeforePaint = false;
    bool destroying = false;   // WM_DESTROY sent; no second destruction
};

enum class SurfaceKind { paint, window, memory };

struct DeviceContext {
    SurfaceKind kind = SurfaceKind::memory;
    HWND window = 0;           // paint and window DCs
    QImage memory;             // memory DCs own their pixels
    bool clipped = false;      // paint DCs draw only into `clip`
    QRegion clip;
    HPALETTE palette = 0;      // 0: the default palette of static colours
    bool paletteBackground = false;
    int backgroundMode = OPAQUE;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
};

struct Menu {
    std::vector<MenuEntry> items;
    bool attached = false;     // a window's menu bar shows it; the window then owns it
};

// Everything in one record. GDI objects (DCs, palettes) may be used from any thread under
// `mutex`; windows, menus and the queue belong to the thread that runs the windows.
struct LayerState {
    std::recursive_mutex mutex;
    WORD nextHandle = 1;
    std::map<WORD, WindowClass> classes;   // by atom
    WORD nextAtom = 0xC000;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::map<HDC, DeviceContext> deviceContexts;
    std::map<HPALETTE, Palette> palettes;
    std::map<HMENU, Menu> menus;
    std::deque<MSG> posted;
    bool quitPosted = false;
    int quitCode = 0;
    int handlerDepth = 0;                  // Qt event handlers of ours now running
    std::vector<std::unique_ptr<QWidget>> graveyard;  // destroyed inside their own handlers
    std::vector<std::string>* trace = nullptr;
};

LayerState& State();

// A fresh handle that no live window, DC, palette or menu holds; 0 when all are taken.
// Freed values come back only after the counter has gone round, so a stale handle
// names nothing for a long while rather than someone else's object.
WORD AllocateHandle();

Window* FindWindow(HWND handle);
DeviceContext* FindDC(HDC handle);

// The QApplication, made on first need from the start-up's arguments or a stand-in.
void EnsureApplication();

// Wakes a GetMessage that waits in Qt's event loop, after something it should see.
void WakeMessageLoop();

// The internal forms of the public calls, untraced, for the layer's own use.
LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindowNow(HWND window);
void InvalidateWindow(Window& window, const QRegion& area, bool erase);
void ScheduleScreenUpdate(Window& window, const QRegion& area);
// Sends WM_PAINT when the window is shown and invalid; true when one was sent.
bool PaintIfInvalid(HWND window);
// The first shown window with an invalid region, or 0.
HWND FirstWindowToPaint(HWND filter);
// The next message for GetMessage and the modal loops: posted messages first, then the
// quit request (when `takeQuit`), then WM_PAINT for an invalid window; nullopt when none
// is waiting and `wait` is false, otherwise waits in Qt's event loop.
std::optional<MSG> NextMessage(HWND filterWindow, UINT filterMin, UINT filterMax, bool wait,
                               bool takeQuit);
// Dispatches waiting messages (not the quit request) without blocking; how many.
int DispatchPending(HWND filterWindow);
HDC BeginPaintNow(HWND window, PAINTSTRUCT* paint);
BOOL EndPaintNow(HWND window, const PAINTSTRUCT* paint);
// Fills what the DC may draw on with the window's class brush; false without a brush.
bool EraseBackground(HWND window, HDC dc);
// The pixels a DC draws on; null for an unknown DC or a window that is gone.
QImage* SurfaceOf(DeviceContext& dc);
// Runs our handlers' deferred widget deletions once no handler of ours is running.
void BuryDestroyedWidgets();
void ForgetDCsOfWindow(HWND window);
void ForgetPaletteInDCs(HPALETTE palette);

// Colours the class brushes of the system colours paint, 0xRRGGBB; `brush` is a colour
// index + 1. False for 0 or an unknown index.
bool SystemBrushColour(HBRUSH brush, std::uint32_t* colour);

// Marks entry to and exit from a Qt event handler that may call back into the program.
struct HandlerScope {
    HandlerScope() { ++State().handlerDepth; }
    ~HandlerScope() { --State().handlerDepth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

}  // namespace mirelbok::window_layer
