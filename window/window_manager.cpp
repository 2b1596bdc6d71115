// Window classes, the top-level windows made from them, their captions and menus, and the
// testing views of a window's widgets.
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include <cstring>

#include "window/call_trace.h"
#include "window/layer_state.h"
#include "window/text_conversion.h"
#include "window/window_testing.h"
#include "window/window_widgets.h"

namespace mirelbok {
namespace window_layer {
namespace {

// The client area a window gets when the program leaves its size to the system.
constexpr int kDefaultClientWidth = 800;
constexpr int kDefaultClientHeight = 600;
constexpr DWORD WS_VISIBLE = 0x10000000;
// Stock cursors have fixed handles outside the allocator's range.
constexpr HCURSOR kStockCursorBase = 0x7F00;

// A class or resource may be named by a small number in place of a string pointer.
bool IsNumberedName(const char* name) {
    // A null pointer is below 0x10000 too and so counts as numbered; callers test for null first
    // where the difference matters.
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

// Compares two names ignoring the case of ASCII letters, so "Viewer" equals "VIEWER": 'w' is 119,
// and 119 - 32 gives 87, 'W'. Other bytes must match exactly. b must not be null.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Accepts either form of class name. A number is taken as the atom RegisterClass returned and
// looked up as the key; a string is compared with the registered names in turn. The pointer refers
// to the entry inside the layer state and ends with it when the class is unregistered.
WindowClass* FindClass(const char* name) {
    LayerState& state = State();
    if (!name) return nullptr;
    if (IsNumberedName(name)) {
        auto found = state.classes.find(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)));
        return found == state.classes.end() ? nullptr : &found->second;
    }
    for (auto& [atom, windowClass] : state.classes)
        if (SameName(windowClass.className, name)) return &windowClass;
    return nullptr;
}

// Null and numbered names must not be read as strings, so they are spelled out: null gives "null",
// the atom 5 gives "#5".
std::string NameForTrace(const char* name) {
    if (!name) return "null";
    if (IsNumberedName(name))
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    return name;
}

// Undoes the numbering of LoadCursor: the handle 0x7F01 is 1 above the base and gives the I-beam.
// The base itself and unknown handles fall to the arrow.
Qt::CursorShape CursorShapeFor(HCURSOR cursor) {
    switch (cursor - kStockCursorBase) {
    case 1: return Qt::IBeamCursor;
    case 2: return Qt::WaitCursor;
    case 3: return Qt::CrossCursor;
    case 4: return Qt::UpArrowCursor;
    default: return Qt::ArrowCursor;
    }
}

void DeleteWidget(FrameWidget* frame) {
    if (!frame) return;
    // Hidden at once, so the window leaves the screen even when its deletion has to wait in the
    // graveyard.
    frame->hide();
    LayerState& state = State();
    // Deleting a widget from inside its own event handler would pull it from under Qt.
    if (state.handlerDepth > 0)
        state.graveyard.emplace_back(frame);
    else
        delete frame;
}

// Searches a menu bar or popup depth first and returns the first match. A popup is entered, not
// matched itself. The isValid test matters for id 0, because toInt() on an action without data
// also yields 0.
const QAction* FindCommand(const QWidget* menu, WORD id) {
    for (const QAction* action : menu->actions()) {
        if (action->menu()) {
            if (const QAction* found = FindCommand(action->menu(), id)) return found;
        } else if (!action->isSeparator() && action->data().isValid() &&
                   action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

// Copies the tree of actions into plain records, calling itself for popups. Popups and separators
// keep id 0, so their flags tell them apart from a command numbered 0.
std::vector<MenuItemView> DescribeItems(const QWidget* menu) {
    std::vector<MenuItemView> items;
    for (const QAction* action : menu->actions()) {
        MenuItemView item;
        item.text = action->text().toStdString();
        item.grayed = !action->isEnabled();
        item.checked = action->isChecked();
        if (action->menu()) {
            item.popup = true;
            item.items = DescribeItems(action->menu());
        } else if (action->isSeparator()) {
            item.separator = true;
        } else {
            item.id = static_cast<WORD>(action->data().toInt());
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// The window stays owned by the layer state. Destroying it frees the object, so a caller must look
// the handle up again after running a window procedure or Qt events. A window whose destruction
// has begun is still found until it is erased.
Window* FindWindow(HWND handle) {
    LayerState& state = State();
    auto found = state.windows.find(handle);
    return found == state.windows.end() ? nullptr : found->second.get();
}

// Deletes the widgets DeleteWidget set aside, but only outside event handlers. Called within one
// it does nothing, and the widgets wait for a later call.
void BuryDestroyedWidgets() {
    LayerState& state = State();
    if (state.handlerDepth == 0) state.graveyard.clear();
}

BOOL DestroyWindowNow(HWND handle) {
    LayerState& state = State();
    Window* window = FindWindow(handle);
    if (!window || window->destroying) return 0;
    // Set before WM_DESTROY goes out: a procedure that destroys the same window again while
    // handling it gets 0 instead of a second round.
    window->destroying = true;
    SendToWindow(handle, WM_DESTROY, 0, 0);

    // The procedure has run in between, so the earlier pointer is not relied on.
    window = FindWindow(handle);
    if (!window) return 1;
    // Taken out before the erase below, which frees the Window that holds it.
    FrameWidget* frame = window->frame.data();
    {
        std::lock_guard lock(state.mutex);
        // An attached menu belongs to its window, and DestroyMenu refuses it, so it goes here.
        if (window->ownMenu) state.menus.erase(window->ownMenu);
        state.windows.erase(handle);
        // Messages still queued for the window go with it, so none is left naming a handle that no
        // longer exists.
        for (auto message = state.posted.begin(); message != state.posted.end();)
            message = message->hwnd == handle ? state.posted.erase(message) : std::next(message);
    }
    ForgetDCsOfWindow(handle);
    // Last, and after the lock is released: hiding and deleting can raise Qt events, whose
    // handlers then find no window under the handle.
    DeleteWidget(frame);
    return 1;
}

}  // namespace window_layer

using namespace window_layer;

HCURSOR LoadCursor(HINSTANCE instance, WORD cursorId) {
    TracedCall trace("LoadCursor", {instance, cursorId});
    // The program has no cursor resources of its own; the system's are numbered from 32512.
    if (instance != 0 || cursorId < IDC_ARROW || cursorId > IDC_ARROW + 4) return 0;
    // The base 0x7F00 is 32512, the same as IDC_ARROW, so the handle equals the id: 32513 gives
    // 32512 + 1. The last id accepted is 32516.
    return static_cast<HCURSOR>(kStockCursorBase + (cursorId - IDC_ARROW));
}

WORD RegisterClass(const WNDCLASS* windowClass) {
    TracedCall trace("RegisterClass",
                     {windowClass ? NameForTrace(windowClass->lpszClassName) : "null"});
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        IsNumberedName(windowClass->lpszClassName) || !*windowClass->lpszClassName)
        return trace.result<WORD>(0);
    // A name differing only in letter case from a registered one counts as a duplicate and is
    // refused.
    if (FindClass(windowClass->lpszClassName)) return trace.result<WORD>(0);
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    // Atoms are not reused; stopping here keeps the counter from wrapping round to 0, which means
    // failure.
    if (state.nextAtom == 0xFFFF) return trace.result<WORD>(0);
    WindowClass entry;
    entry.record = *windowClass;
    entry.className = windowClass->lpszClassName;
    if (windowClass->lpszMenuName) {
        if (IsNumberedName(windowClass->lpszMenuName))
            entry.menuNumber =
                static_cast<WORD>(reinterpret_cast<std::uintptr_t>(windowClass->lpszMenuName));
        else
            entry.menuName = windowClass->lpszMenuName;
    }
    entry.atom = state.nextAtom++;
    // Windows keep a pointer to this stored entry, so it must stay at its address while the class
    // is registered. The string pointers are set only after the move, since a short string may
    // keep its characters inside the object itself.
    WindowClass& stored = state.classes[entry.atom] = std::move(entry);
    // The record's strings now point at the layer's own copies.
    stored.record.lpszClassName = stored.className.c_str();
    stored.record.lpszMenuName = stored.menuName.empty() ? nullptr : stored.menuName.c_str();
    return trace.result(stored.atom);
}

BOOL UnregisterClass(const char* className, HINSTANCE instance) {
    TracedCall trace("UnregisterClass", {NameForTrace(className), instance});
    WindowClass* windowClass = FindClass(className);
    if (!windowClass) return trace.result(0);
    LayerState& state = State();
    // A class in use cannot go, because its windows still read its record, for example for the
    // background brush on a resize. The instance plays no part beyond the trace.
    for (const auto& [handle, window] : state.windows)
        if (window->windowClass == windowClass) return trace.result(0);
    std::lock_guard lock(state.mutex);
    state.classes.erase(windowClass->atom);
    return trace.result(1);
}

HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param) {
    (void)param;  // a 32-bit lParam cannot carry a pointer here: WM_CREATE gets 0
    TracedCall trace("CreateWindow", {NameForTrace(className), windowName, style, x, y, width,
                                      height, parent, menu, instance});
    // The class and menu are checked before a handle is taken, so a refusal up to here leaves
    // nothing to undo.
    const WindowClass* windowClass = FindClass(className);
    if (!windowClass) return 0;
    LayerState& state = State();
    std::vector<MenuEntry> menuItems;
    bool hasMenu = false;
    if (menu != 0) {
        std::lock_guard lock(state.mutex);
        auto found = state.menus.find(menu);
        // A menu serves one window at a time; one already attached makes the creation fail.
        if (found == state.menus.end() || found->second.attached) return 0;
        menuItems = found->second.items;
        hasMenu = true;
    } else if (!windowClass->menuName.empty() || windowClass->menuNumber != 0) {
        // The class menu is used only when the caller passes none. If it cannot be loaded the
        // window is still created, without a menu bar.
        if (std::optional<std::vector<MenuEntry>> items =
                LoadProgramMenu(windowClass->menuName, windowClass->menuNumber)) {
            menuItems = std::move(*items);
            hasMenu = true;
        }
    }

    EnsureApplication();
    HWND handle = AllocateHandle();
    if (handle == 0) return 0;
    auto record = std::make_unique<Window>();
    // Stays valid when the record moves into the map below, since only the owning pointer moves.
    // It ends with the window, so it is not used after WM_CREATE.
    Window& window = *record;
    window.handle = handle;
    window.windowClass = windowClass;
    window.procedure = windowClass->record.lpfnWndProc;
    window.text = windowName ? windowName : "";
    if (menu != 0) {
        std::lock_guard lock(state.mutex);
        // From now on the menu is destroyed with the window and DestroyMenu refuses it.
        state.menus[menu].attached = true;
        window.ownMenu = menu;
    }
    {
        std::lock_guard lock(state.mutex);
        // Registered before the widgets exist, because their event handlers find the window
        // through its handle.
        state.windows[handle] = std::move(record);
    }

    auto* frame = new FrameWidget(handle);
    auto* client = new ClientWidget(handle, frame);
    window.frame = frame;
    window.client = client;
    frame->setCentralWidget(client);
    frame->setWindowTitle(FromFileSystemText(window.text));
    if (windowClass->record.hCursor) client->setCursor(CursorShapeFor(windowClass->record.hCursor));
    int menuHeight = 0;
    if (hasMenu) {
        BuildMenuBar(frame->menuBar(), menuItems, handle);
        menuHeight = frame->menuBar()->sizeHint().height();
    }
    // One default dimension is enough to replace both. The default is a client size, so the menu
    // bar is added: with a bar 22 high the frame becomes 800 by 622. Explicit sizes go to the
    // frame as they are, the menu bar included.
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT)
        frame->resize(kDefaultClientWidth, kDefaultClientHeight + menuHeight);
    else
        frame->resize(std::max(width, 1), std::max(height, 1));
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) frame->move(x, y);
    // Lays the client out now instead of at the first show, so that its size can be read for the
    // backing image.
    if (frame->layout()) frame->layout()->activate();
    QSize clientSize = client->size();
    if (clientSize.isEmpty()) clientSize = QSize(kDefaultClientWidth, kDefaultClientHeight);
    window.backing = QImage(clientSize, QImage::Format_RGB32);
    std::uint32_t colour = 0;
    SystemBrushColour(windowClass->record.hbrBackground, &colour);
    window.backing.fill(QColor::fromRgb(colour));
    // The whole client area starts out invalid, to be erased and painted.
    InvalidateWindow(window, QRect(QPoint(0, 0), clientSize), true);
    client->setFocus();

    // Sent once the widgets, menu and backing image are in place, so the procedure can already use
    // the window. An answer of -1 refuses the creation, and the window is taken down again.
    if (SendToWindow(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindowNow(handle);
        BuryDestroyedWidgets();
        return 0;
    }
    if (!FindWindow(handle)) return 0;  // the procedure destroyed it while being created
    // Of the style bits only this one has an effect here.
    if (style & WS_VISIBLE) frame->show();
    return handle;
}

BOOL ShowWindow(HWND handle, int showCommand) {
    TracedCall trace("ShowWindow", {handle, showCommand});
    Window* window = FindWindow(handle);
    if (!window || !window->frame) return 0;
    FrameWidget* frame = window->frame.data();
    // Read before the switch: the result tells whether the window was visible earlier, not whether
    // the command worked.
    const BOOL wasVisible = frame->isVisible() ? 1 : 0;
    switch (showCommand) {
    case SW_HIDE: frame->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case 7:  // shown minimised without activation
        frame->showMinimized();
        break;
    case SW_SHOWMAXIMIZED: frame->showMaximized(); break;
    case 9:  // restore
    case SW_SHOWNORMAL: frame->showNormal(); break;
    default: frame->show(); break;
    }
    return wasVisible;
}

void UpdateWindow(HWND handle) {
    TracedCall trace("UpdateWindow", {handle});
    PaintIfInvalid(handle);
}

BOOL DestroyWindow(HWND handle) {
    TracedCall trace("DestroyWindow", {handle});
    BOOL destroyed = DestroyWindowNow(handle);
    // Outside a handler this removes widgets at once; when a procedure calls from within one, they
    // stay until a later call.
    BuryDestroyedWidgets();
    return destroyed;
}

BOOL SetWindowText(HWND handle, const char* text) {
    TracedCall trace("SetWindowText", {handle, text});
    Window* window = FindWindow(handle);
    if (!window) return 0;
    // The caller's bytes are kept unconverted for GetWindowText; only the Qt title goes through
    // the conversion. Null sets an empty caption.
    window->text = text ? text : "";
    if (window->frame) window->frame->setWindowTitle(FromFileSystemText(window->text));
    return 1;
}

int GetWindowText(HWND handle, char* text, int maxCount) {
    TracedCall trace("GetWindowText", {handle, maxCount});
    Window* window = FindWindow(handle);
    if (!window || !text || maxCount <= 0) return 0;
    // maxCount includes the terminating zero: "viewer" with a maxCount of 4 gives "vie" and
    // returns 3. With 1 the result is an empty string and 0.
    std::size_t length = std::min(window->text.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(text, window->text.data(), length);
    text[length] = '\0';
    return static_cast<int>(length);
}

BOOL IsWindow(HWND handle) {
    TracedCall trace("IsWindow", {handle});
    return FindWindow(handle) ? 1 : 0;
}

HMENU LoadMenuIndirect(const void* menuTemplate, std::size_t size) {
    TracedCall trace("LoadMenuIndirect", {size});
    std::optional<std::vector<MenuEntry>> items =
        ParseMenuTemplate(static_cast<const BYTE*>(menuTemplate), size);
    // A template that does not parse uses up no handle.
    if (!items) return 0;
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    HMENU handle = AllocateHandle();
    if (handle == 0) return 0;
    // Starts unattached, so it can be given to CreateWindow or freed by DestroyMenu.
    state.menus[handle] = Menu{std::move(*items), false};
    return handle;
}

BOOL DestroyMenu(HMENU menu) {
    TracedCall trace("DestroyMenu", {menu});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.menus.find(menu);
    if (found == state.menus.end() || found->second.attached) return 0;
    state.menus.erase(found);
    return 1;
}

// --- Testing views --------------------------------------------------------------------------

std::vector<MenuItemView> DescribeMenuBar(HWND handle) {
    Window* window = FindWindow(handle);
    // menuWidget() is asked because menuBar() would create an empty bar on a window that has none.
    if (!window || !window->frame || !window->frame->menuWidget()) return {};
    return DescribeItems(window->frame->menuWidget());
}

BOOL TriggerMenuCommand(HWND handle, WORD id) {
    Window* window = FindWindow(handle);
    if (!window || !window->frame || !window->frame->menuWidget()) return 0;
    const QAction* action = FindCommand(window->frame->menuWidget(), id);
    if (!action || !action->isEnabled()) return 0;
    // Triggering posts WM_COMMAND to the queue, so the procedure sees the command only once the
    // message is dispatched.
    const_cast<QAction*>(action)->trigger();
    return 1;
}

BOOL PressCloseBox(HWND handle) {
    Window* window = FindWindow(handle);
    if (!window || !window->frame) return 0;
    // The frame's closeEvent ignores the close and sends WM_CLOSE, so the window goes only if that
    // message leads to its destruction. The result 1 therefore does not mean that it is gone.
    window->frame->close();
    BuryDestroyedWidgets();
    return 1;
}

BOOL ActivateWindowNow(HWND handle) {
    Window* window = FindWindow(handle);
    if (!window || !window->frame) return 0;
    window->frame->activateWindow();
    // Activation arrives as an event, so events are processed for up to 100 rounds of about 10 ms
    // at most, roughly a second in all.
    for (int round = 0; round < 100 && !window->frame->isActiveWindow(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window->frame->isActiveWindow() ? 1 : 0;
}

BOOL ResizeClientArea(HWND handle, int width, int height) {
    Window* window = FindWindow(handle);
    if (!window || !window->frame || width <= 0 || height <= 0) return 0;
    const int menuHeight =
        window->frame->menuWidget() ? window->frame->menuWidget()->sizeHint().height() : 0;
    // The frame holds the menu bar as well: a client of 640 by 480 under a bar 22 high needs a
    // frame of 640 by 502.
    window->frame->resize(width, height + menuHeight);
    // The platform reports the new size through its event queue; let it arrive, a bounded
    // number of rounds, without dispatching any message.
    for (int round = 0; round < 100; ++round) {
        // Looked up afresh in each round, as the events processed below may have destroyed the
        // window.
        window = FindWindow(handle);
        if (!window || !window->client) return 0;
        // Both sizes must agree: the backing image is replaced in the client's resizeEvent, which
        // can come later than the change of the widget's size. A window that already fits returns
        // in the first round.
        if (window->client->size() == QSize(width, height) &&
            window->backing.size() == QSize(width, height))
            return 1;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (window->frame->layout()) window->frame->layout()->activate();
    }
    return 0;
}

// Widgets waiting in the graveyard still count, since they are hidden but not yet deleted. The
// cast leaves out other top-level widgets, such as popup menus and dialogs.
std::size_t LiveWindowWidgetCount() {
    if (!QApplication::instance()) return 0;
    std::size_t count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<FrameWidget*>(widget)) ++count;
    return count;
}

}  // namespace mirelbok
