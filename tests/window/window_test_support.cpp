// The recording window procedure and the test windows.
#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

// Keeps one message record and one optional answer for the whole process. The window procedure
// records a message, offers it to the answer, and hands it to DefWindowProc when the answer gives
// nothing. Windows made through the fixture are listed there, and its teardown destroys them,
// drains pending events and only then empties the record.
Answer& CurrentAnswer() {
    static Answer answer;
    return answer;
}

const char* Register(const char* name, const char* menuName) {
    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = TestProcedure;
    windowClass.hInstance = 1;
    windowClass.hCursor = LoadCursor(0, IDC_ARROW);
    windowClass.hbrBackground = COLOR_APPWORKSPACE + 1;
    windowClass.lpszMenuName = menuName;
    windowClass.lpszClassName = name;
    EXPECT_NE(RegisterClass(&windowClass), 0) << name;
    return name;
}

}  // namespace

std::vector<Received>& ReceivedMessages() {
    static std::vector<Received> messages;
    return messages;
}

std::vector<UINT> ReceivedNumbers(UINT only) {
    std::vector<UINT> numbers;
    for (const Received& received : ReceivedMessages())
        if (only == 0 || received.message == only) numbers.push_back(received.message);
    return numbers;
}

void SetAnswer(Answer answer) { CurrentAnswer() = std::move(answer); }

LRESULT TestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before it is handled, so messages sent during handling come after their cause:
    // WM_PAINT stands before its WM_ERASEBKGND.
    ReceivedMessages().push_back(Received{window, message, wParam, lParam});
    if (CurrentAnswer())
        if (std::optional<LRESULT> answer = CurrentAnswer()(window, message, wParam, lParam))
            return *answer;
    return DefWindowProc(window, message, wParam, lParam);
}

const char* MenuClass() {
    static const char* name = Register("TestMenuWindow", "MENU_1");
    return name;
}

const char* PlainClass() {
    static const char* name = Register("TestPlainWindow", "NO_SUCH_MENU");
    return name;
}

HWND WindowTest::MakeWindow(const char* className, bool show) {
    HWND window = CreateWindow(className, "Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 1, nullptr);
    EXPECT_NE(window, 0);
    made_.push_back(window);
    if (show && window) ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

void WindowTest::TearDown() {
    // An answer may refer to the test's locals, which are gone by now, so it must be removed
    // before DestroyWindow can cause further messages.
    SetAnswer(nullptr);
    SetWindowCallTrace(nullptr);
    for (HWND window : made_) DestroyWindow(window);
    ProcessPendingEvents();
    ReceivedMessages().clear();
}

}  // namespace mirelbok::test
