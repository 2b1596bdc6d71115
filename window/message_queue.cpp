// The one message queue: posted messages, the quit request, paint messages made for invalid
// windows, and the wait in Qt's event loop that turns Qt's input into messages.
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>

#include "window/call_trace.h"
#include "window/layer_state.h"
#include "window/window_testing.h"
#include "window/window_widgets.h"

namespace mirelbok {
namespace window_layer {
namespace {

// Merges posted messages, the quit request and invalid windows into one stream of messages.
// NextMessage does the choosing: GetMessage waits on it, while DispatchPending drains it without
// waiting and leaves the quit request in place. Posting appends to the shared queue under the
// mutex and then wakes the loop, whereas sending calls the window's procedure at once. Messages
// are stamped with the milliseconds since the first stamp was asked for, so the times only serve
// for comparison with each other.
DWORD MessageTime() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
}

// Two zeros mean no filter; otherwise both ends are included. A minimum above the maximum matches
// nothing.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// A procedure that never validates would be sent WM_PAINT for ever; the non-blocking pumps
// stop after this many messages so that a test or a dialog loop always comes back.
constexpr int kMaxMessagesPerPump = 10000;

}  // namespace

// The procedure runs before this returns, without passing through the queue. An unknown handle
// gives 0, so a posted message whose window has since gone is dropped quietly on dispatch.
LRESULT SendToWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = FindWindow(handle);
    if (!window || !window->procedure) return 0;
    return window->procedure(handle, message, wParam, lParam);
}

void PostToQueue(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    LayerState& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.posted.push_back(MSG{handle, message, wParam, lParam, MessageTime(), POINT{0, 0}});
    }
    // The wake comes after the push, so that a loop roused by it finds the message already queued.
    WakeMessageLoop();
}

bool PaintIfInvalid(HWND handle) {
    Window* window = FindWindow(handle);
    if (!window || window->invalid.isEmpty() || !window->frame || !window->frame->isVisible())
        return false;
    SendToWindow(handle, WM_PAINT, 0, 0);
    return true;
}

// The map is ordered by handle, so the lowest invalid window wins every time, and the others wait
// until its region is empty.
HWND FirstWindowToPaint(HWND filter) {
    for (const auto& [handle, window] : State().windows) {
        if (filter != 0 && handle != filter) continue;
        // A minimised window shows no client area to paint.
        if (!window->invalid.isEmpty() && window->frame && window->frame->isVisible() &&
            !window->frame->isMinimized())
            return handle;
    }
    return 0;
}

std::optional<MSG> NextMessage(HWND filterWindow, UINT filterMin, UINT filterMax, bool wait,
                               bool takeQuit) {
    LayerState& state = State();
    for (;;) {
        // Qt's waiting input (menu commands, keys, the close box) becomes messages first.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        BuryDestroyedWidgets();
        {
            std::lock_guard lock(state.mutex);
            // Takes the oldest match. Messages that the filter passes over keep their place for a
            // later call.
            for (auto message = state.posted.begin(); message != state.posted.end(); ++message) {
                if ((filterWindow == 0 || message->hwnd == filterWindow) &&
                    InRange(message->message, filterMin, filterMax)) {
                    MSG taken = *message;
                    state.posted.erase(message);
                    return taken;
                }
            }
            // The quit request waits behind posted messages but goes before painting.
            if (takeQuit && state.quitPosted) {
                // Cleared so that the request is delivered once. The window and message filters do
                // not hold it back.
                state.quitPosted = false;
                return MSG{0, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0, MessageTime(),
                           POINT{0, 0}};
            }
        }
        // Paint messages are never stored here: one is made up from the invalid region, and made
        // again on the next call if the region is still not empty.
        if (InRange(WM_PAINT, filterMin, filterMax)) {
            if (HWND handle = FirstWindowToPaint(filterWindow))
                return MSG{handle, WM_PAINT, 0, 0, MessageTime(), POINT{0, 0}};
        }
        if (!wait) return std::nullopt;
        EnsureApplication();
        // Sleeps until Qt has an event, then starts over, since that event may have posted a
        // message or invalidated a window. A post from elsewhere depends on WakeMessageLoop to end
        // this sleep.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Zero tells the caller that nothing was waiting; the open file dialog goes to sleep in Qt's loop
// only then.
int DispatchPending(HWND filterWindow) {
    int dispatched = 0;
    while (dispatched < kMaxMessagesPerPump) {
        std::optional<MSG> message = NextMessage(filterWindow, 0, 0, false, false);
        if (!message) break;
        SendToWindow(message->hwnd, message->message, message->wParam, message->lParam);
        ++dispatched;
    }
    return dispatched;
}

}  // namespace window_layer

using namespace window_layer;

// NextMessage gives nullopt only when told not to wait, so its result can be dereferenced here.
// The 0 returned for WM_QUIT is what ends a program's message loop.
BOOL GetMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    TracedCall trace("GetMessage", {window, filterMin, filterMax});
    if (!message) return trace.result(0);
    *message = *NextMessage(window, filterMin, filterMax, true, true);
    return trace.result(message->message == WM_QUIT ? 0 : 1);
}

BOOL TranslateMessage(const MSG* message) {
    if (!message) return 0;
    TracedCall trace("TranslateMessage",
                     {message->hwnd, message->message, message->wParam, message->lParam});
    if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return 0;
    const WORD key = message->wParam;
    // The shift state when the key message is taken, as the keyboard's state decides the
    // character on the real system too.
    bool shifted = QGuiApplication::instance() &&
                   (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    WORD character = 0;
    // Letter keys arrive as capitals: 0x41 gives 'a' (0x61) without shift and stays 'A' with it. A
    // shifted digit yields no character.
    if (key >= 'A' && key <= 'Z')
        character = shifted ? key : static_cast<WORD>(key + ('a' - 'A'));
    else if (key >= '0' && key <= '9' && !shifted)
        character = key;
    else if (key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B || key == 0x20)
        character = key;  // backspace, tab, return, escape and space are their own characters
    if (character == 0) return 0;
    // The character goes to the back of the queue, so it arrives after the key message now in hand
    // and after anything already posted.
    PostToQueue(message->hwnd, message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character,
                message->lParam);
    return 1;
}

LRESULT DispatchMessage(const MSG* message) {
    if (!message) return 0;
    TracedCall trace("DispatchMessage",
                     {message->hwnd, message->message, message->wParam, message->lParam});
    return SendToWindow(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TracedCall trace("PostMessage", {window, message, wParam, lParam});
    // Handle 0 is let through; such a message is found only by a call that does not filter by
    // window.
    if (window != 0 && !FindWindow(window)) return 0;
    PostToQueue(window, message, wParam, lParam);
    return 1;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TracedCall trace("SendMessage", {window, message, wParam, lParam});
    return SendToWindow(window, message, wParam, lParam);
}

// Sets a flag rather than queueing a message, so posted messages still come out first. A second
// call before the request is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
    TracedCall trace("PostQuitMessage", {exitCode});
    LayerState& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.quitPosted = true;
        state.quitCode = exitCode;
    }
    WakeMessageLoop();
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TracedCall trace("DefWindowProc", {window, message, wParam, lParam});
    switch (message) {
    case WM_CLOSE:
        DestroyWindowNow(window);
        BuryDestroyedWidgets();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before the comparison, so SC_CLOSE + 3 still closes.
        // WM_CLOSE goes through the window's own procedure, which can keep the window open by not
        // passing it on to here.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendToWindow(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_ERASEBKGND:
        // `wParam` carries the DC to erase; 0 reports that the class has no brush and the
        // background was left alone.
        return EraseBackground(window, static_cast<HDC>(wParam)) ? 1 : 0;
    case WM_PAINT: {
        // The begin and end pair stands in for the program's painting. While the region stayed
        // invalid, FirstWindowToPaint would go on choosing this window.
        PAINTSTRUCT paint{};
        BeginPaintNow(window, &paint);
        EndPaintNow(window, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

// Does not block, and a pending quit request stays for the next GetMessage.
void ProcessPendingEvents() {
    DispatchPending(0);
}

}  // namespace mirelbok
