// The order messages reach a window in: creation, posted messages before paints, the quit
// request, closing and destruction, key translation, and the call trace of a loop.
#include <cstring>

#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

using MessageQueueTest = WindowTest;

// Takes the next message of any window and any number. The result of GetMessage is dropped, so a
// caller recognises WM_QUIT by its number. GetMessage waits when it has nothing to give, so a test
// must first post something or have a visible, invalid window.
MSG Next() {
    MSG message{};
    GetMessage(&message, 0, 0, 0);
    return message;
}

TEST_F(MessageQueueTest, CreateReachesTheProcedureBeforeCreateWindowReturns) {
    bool returned = false;
    bool liveInside = false;
    SetAnswer([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Since returned is still false only while CreateWindow is running, this one flag records
        // both that WM_CREATE came inside the call and that the handle was already valid by then.
        if (message == WM_CREATE) liveInside = !returned && IsWindow(window);
        // An empty optional means the test has no answer of its own, and the message goes on to
        // DefWindowProc.
        return std::nullopt;
    });
    HWND window = MakeWindow(PlainClass(), false);
    returned = true;
    // This must be an ASSERT, because front() below may not be called on an empty list.
    ASSERT_FALSE(ReceivedMessages().empty());
    EXPECT_EQ(ReceivedMessages().front().message, WM_CREATE);
    EXPECT_EQ(ReceivedMessages().front().window, window);
    EXPECT_TRUE(liveInside);
}

TEST_F(MessageQueueTest, CreateAnsweredWithMinusOneGivesNoWindow) {
    const std::size_t widgets = LiveWindowWidgetCount();
    SetAnswer([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // An answer of -1 to WM_CREATE refuses the window, so CreateWindow gives 0 instead of a
        // handle.
        if (message == WM_CREATE) return -1;
        return std::nullopt;
    });
    HWND window = CreateWindow(PlainClass(), "Refused", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 1, nullptr);
    EXPECT_EQ(window, 0);
    // The whole list is compared, so a refused window must still get its WM_DESTROY and must get
    // nothing else, such as a show or size message.
    EXPECT_EQ(ReceivedNumbers(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_EQ(LiveWindowWidgetCount(), widgets);
}

TEST_F(MessageQueueTest, UnknownClassGivesNoWindow) {
    EXPECT_EQ(CreateWindow("NoSuchClass", "x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 1, nullptr),
              0);
    EXPECT_TRUE(ReceivedMessages().empty());
}

TEST_F(MessageQueueTest, PostedMessagesComeFirstThenPaintWhenTheQueueIsEmpty) {
    HWND window = MakeWindow(PlainClass());  // shown, and wholly invalid since its creation
    PostMessage(window, WM_COMMAND, 256, 0);
    PostMessage(window, WM_COMMAND, 257, 0);
    MSG first = Next();
    MSG second = Next();
    // A paint is not posted to the queue. It is made from the window's invalid state once no
    // posted message is left, which is why it comes third although the window was invalid before
    // either command was posted.
    MSG third = Next();
    EXPECT_EQ(first.message, WM_COMMAND);
    EXPECT_EQ(first.wParam, 256);
    EXPECT_EQ(second.message, WM_COMMAND);
    EXPECT_EQ(second.wParam, 257);
    EXPECT_EQ(third.message, WM_PAINT);
    EXPECT_EQ(third.hwnd, window);
}

TEST_F(MessageQueueTest, PaintIsMadeAgainUntilTheWindowIsValidated) {
    HWND window = MakeWindow(PlainClass());
    SetAnswer([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_PAINT) return 0;  // neither BeginPaint nor DefWindowProc
        return std::nullopt;
    });
    MSG message = Next();
    ASSERT_EQ(message.message, WM_PAINT);
    // The answer of 0 leaves the window invalid, so the following GetMessage makes a second
    // WM_PAINT.
    DispatchMessage(&message);
    message = Next();
    ASSERT_EQ(message.message, WM_PAINT);
    SetAnswer(nullptr);
    DispatchMessage(&message);  // DefWindowProc validates
    // With the window validated there is no further paint to return, so this message keeps the
    // next call from waiting.
    PostMessage(window, WM_COMMAND, 300, 0);
    message = Next();
    EXPECT_EQ(message.message, WM_COMMAND);
    EXPECT_EQ(message.wParam, 300);
}

TEST_F(MessageQueueTest, HiddenWindowsAreNotPainted) {
    HWND window = MakeWindow(PlainClass(), false);
    PostMessage(window, WM_COMMAND, 1, 0);
    // The quit request gives the second Next something to return, as a hidden window offers no
    // WM_PAINT that could end the wait.
    PostQuitMessage(0);
    EXPECT_EQ(Next().message, WM_COMMAND);
    EXPECT_EQ(Next().message, WM_QUIT);  // no WM_PAINT although the window is invalid
    // UpdateWindow calls the procedure directly instead of going through the queue, so the rule
    // for hidden windows is checked on this path too.
    UpdateWindow(window);
    EXPECT_TRUE(ReceivedNumbers(WM_PAINT).empty());
}

TEST_F(MessageQueueTest, QuitWaitsBehindPostedMessagesAndGoesBeforePaint) {
    HWND window = MakeWindow(PlainClass());
    // The quit request is made before the command is posted, yet it is delivered after it: it is
    // held apart from the queue and served once the posted messages are gone.
    PostQuitMessage(7);
    PostMessage(window, WM_COMMAND, 258, 0);
    MSG message{};
    EXPECT_NE(GetMessage(&message, 0, 0, 0), 0);
    EXPECT_EQ(message.message, WM_COMMAND);
    // GetMessage gives 0 for WM_QUIT, which is what ends a message loop, and the exit code 7
    // arrives in wParam.
    EXPECT_EQ(GetMessage(&message, 0, 0, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7);
    EXPECT_EQ(GetMessage(&message, 0, 0, 0), 1);  // the quit request is taken once
    EXPECT_EQ(message.message, WM_PAINT);
}

TEST_F(MessageQueueTest, UpdateWindowPaintsAtOnceOnlyWhenInvalid) {
    HWND window = MakeWindow(PlainClass());
    UpdateWindow(window);
    EXPECT_EQ(ReceivedNumbers(WM_PAINT).size(), 1u);  // DefWindowProc then validated it
    UpdateWindow(window);
    EXPECT_EQ(ReceivedNumbers(WM_PAINT).size(), 1u);
    // A null rectangle invalidates the whole client area, and the last 0 asks for no erasing. This
    // raises the paint count from 1 to 2, where the call on the valid window left it at 1.
    InvalidateRect(window, nullptr, 0);
    UpdateWindow(window);
    EXPECT_EQ(ReceivedNumbers(WM_PAINT).size(), 2u);
}

TEST_F(MessageQueueTest, DefaultCloseDestroysWithDestroyInsideDestroyWindow) {
    HWND window = MakeWindow(PlainClass());
    // Counted while the window is alive, so its destruction has to bring the number down by
    // exactly one.
    const std::size_t widgets = LiveWindowWidgetCount();
    bool liveDuringDestroy = false;
    SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY) liveDuringDestroy = IsWindow(hwnd) != 0;
        return std::nullopt;
    });
    // DefWindowProc answers WM_CLOSE by destroying the window, so WM_DESTROY is sent before
    // SendMessage returns and both messages are already recorded below.
    EXPECT_EQ(SendMessage(window, WM_CLOSE, 0, 0), 0);
    std::vector<UINT> closing;
    // Only the two closing messages are kept, so whatever creating and showing the window sent
    // does not affect the comparison.
    for (const Received& received : ReceivedMessages())
        if (received.message == WM_CLOSE || received.message == WM_DESTROY)
            closing.push_back(received.message);
    EXPECT_EQ(closing, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_TRUE(liveDuringDestroy);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(LiveWindowWidgetCount(), widgets - 1);
    char text[8] = "kept";
    EXPECT_EQ(GetWindowText(window, text, sizeof text), 0);
    EXPECT_EQ(DestroyWindow(window), 0);  // once only
}

TEST_F(MessageQueueTest, CloseBoxAsksTheProgram) {
    struct Case {
        const char* name;
        bool programRefuses;
    };
    for (const Case& c : {Case{"left to DefWindowProc", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.name);
        // The record is shared by both rounds. Without this, the second round would also count the
        // first window's WM_CLOSE and WM_DESTROY.
        ReceivedMessages().clear();
        HWND window = MakeWindow(PlainClass());
        SetAnswer([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Answering 0 here keeps WM_CLOSE from reaching DefWindowProc, which is what would
            // destroy the window.
            if (message == WM_CLOSE && c.programRefuses) return 0;
            return std::nullopt;
        });
        EXPECT_NE(PressCloseBox(window), 0);
        EXPECT_EQ(ReceivedNumbers(WM_CLOSE).size(), 1u);
        EXPECT_EQ(ReceivedNumbers(WM_DESTROY).size(), c.programRefuses ? 0u : 1u);
        EXPECT_EQ(IsWindow(window) != 0, c.programRefuses);
        // The handler refers to the case of this round, so it is removed before the loop moves on.
        SetAnswer(nullptr);
    }
}

TEST_F(MessageQueueTest, DestroyWindowSendsDestroyBeforeReturningAndDropsItsMessages) {
    HWND window = MakeWindow(PlainClass());
    // The second window shows that only the destroyed window's messages are dropped. Its own
    // message was posted last, yet it is the first one taken below.
    HWND other = MakeWindow(PlainClass(), false);
    PostMessage(window, WM_COMMAND, 1, 0);
    PostMessage(other, WM_COMMAND, 2, 0);
    bool returned = false;
    bool destroyedInside = false;
    SetAnswer([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY) destroyedInside = !returned;
        return std::nullopt;
    });
    EXPECT_NE(DestroyWindow(window), 0);
    returned = true;
    EXPECT_TRUE(destroyedInside);
    // The destroyed window had a posted command and was due a paint. Neither may appear here.
    MSG message = Next();
    EXPECT_EQ(message.hwnd, other);
    EXPECT_EQ(message.wParam, 2);
    EXPECT_EQ(PostMessage(window, WM_COMMAND, 3, 0), 0);
}

TEST_F(MessageQueueTest, DispatchCallsTheProcedureAndReturnsItsResult) {
    HWND window = MakeWindow(PlainClass(), false);
    SetAnswer([](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        // Both parameters go into one number, so a lost or swapped one would show: 12 and 34 give
        // 12034, and 5 and 6 give 5006.
        if (message == WM_COMMAND) return wParam * 1000 + lParam;
        return std::nullopt;
    });
    MSG message{window, WM_COMMAND, 12, 34, 0, {0, 0}};
    EXPECT_EQ(DispatchMessage(&message), 12034);
    EXPECT_EQ(SendMessage(window, WM_COMMAND, 5, 6), 5006);
    ASSERT_EQ(ReceivedNumbers(WM_COMMAND).size(), 2u);
    EXPECT_EQ(ReceivedMessages().back().window, window);
}

TEST_F(MessageQueueTest, WindowFilterPicksThatWindowsMessages) {
    HWND first = MakeWindow(PlainClass(), false);
    HWND second = MakeWindow(PlainClass(), false);
    PostMessage(first, WM_COMMAND, 1, 0);
    PostMessage(second, WM_COMMAND, 2, 0);
    MSG message{};
    // The filter passes over the older message of the first window and leaves it queued, so the
    // unfiltered window argument of the next call still finds it.
    GetMessage(&message, second, 0, 0);
    EXPECT_EQ(message.wParam, 2);
    GetMessage(&message, 0, WM_COMMAND, WM_COMMAND);
    EXPECT_EQ(message.wParam, 1);
}

TEST_F(MessageQueueTest, TranslateMessageMakesCharacters) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        // Empty when the message gives no character. TranslateMessage must then return 0 and post
        // nothing.
        std::optional<UINT> characterMessage;
        WPARAM character;
    };
    // Letter keys are given by their capital code, and without Shift they give the small letter,
    // so 'O' becomes 'o'. Return and escape do give characters, while function keys and arrows do
    // not.
    const Case cases[] = {
        {"letter", WM_KEYDOWN, 'O', WM_CHAR, 'o'},
        {"digit", WM_KEYDOWN, '7', WM_CHAR, '7'},
        {"return", WM_KEYDOWN, 0x0D, WM_CHAR, '\r'},
        {"escape", WM_KEYDOWN, 0x1B, WM_CHAR, 0x1B},
        {"with Alt", WM_SYSKEYDOWN, 'F', WM_SYSCHAR, 'f'},
        {"function key", WM_KEYDOWN, 0x70, std::nullopt, 0},
        {"arrow", WM_KEYDOWN, 0x25, std::nullopt, 0},
        {"not a key press", WM_COMMAND, 'A', std::nullopt, 0},
    };
    HWND window = MakeWindow(PlainClass(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSG key{window, c.message, c.key, 1, 0, {0, 0}};
        EXPECT_EQ(TranslateMessage(&key) != 0, c.characterMessage.has_value());
        PostMessage(window, WM_COMMAND, 999, 0);  // marks the end of what was posted
        // A character message is posted before the marker and so is taken first. If there was
        // none, this is already the marker with 999, and a stray character would fail the check at
        // the end of the round.
        MSG message = Next();
        if (c.characterMessage) {
            EXPECT_EQ(message.message, *c.characterMessage);
            EXPECT_EQ(message.wParam, c.character);
            EXPECT_EQ(message.hwnd, window);
            message = Next();
        }
        EXPECT_EQ(message.wParam, 999);
    }
}

TEST_F(MessageQueueTest, ALoopLeavesOneTraceLinePerCall) {
    HWND window = MakeWindow(PlainClass(), false);
    std::vector<std::string> trace;
    // Switched on after the window is made, so that the calls of its creation are not in the list.
    SetWindowCallTrace(&trace);
    SetAnswer([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The request is made while DispatchMessage is still running, and the loop ends at its
        // next GetMessage.
        if (message == WM_COMMAND) PostQuitMessage(0);
        return std::nullopt;
    });
    PostMessage(window, WM_COMMAND, 257, 0);
    MSG message{};
    while (GetMessage(&message, 0, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    // The trace holds a pointer to a local vector, so it must be switched off before that vector
    // goes away.
    SetWindowCallTrace(nullptr);
    const std::string w = std::to_string(window);
    // WM_COMMAND is 273. The line of DispatchMessage comes before those of the calls made inside
    // it, while the line of GetMessage carries its result. DefWindowProc appears because the
    // handler gave no answer after asking to quit.
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "PostMessage(" + w + ", 273, 257, 0)",
                         "GetMessage(0, 0, 0) = 1",
                         "TranslateMessage(" + w + ", 273, 257, 0)",
                         "DispatchMessage(" + w + ", 273, 257, 0)",
                         "PostQuitMessage(0)",
                         "DefWindowProc(" + w + ", 273, 257, 0)",
                         "GetMessage(0, 0, 0) = 0",
                     }));
}

TEST_F(MessageQueueTest, CaptionIsSetAndReadBack) {
    HWND window = MakeWindow(PlainClass(), false);
    char text[64];
    EXPECT_EQ(GetWindowText(window, text, sizeof text), 4);
    EXPECT_STREQ(text, "Test");
    EXPECT_NE(SetWindowText(window, "/tmp/a.pi"), 0);
    EXPECT_EQ(GetWindowText(window, text, sizeof text), 9);
    EXPECT_STREQ(text, "/tmp/a.pi");
    // Five bytes hold four characters and the ending zero, and the result counts only the
    // characters.
    EXPECT_EQ(GetWindowText(window, text, 5), 4);  // cut to the buffer, terminated
    EXPECT_STREQ(text, "/tmp");
    EXPECT_EQ(SetWindowText(0, "x"), 0);
}

TEST(WindowClassTest, RegistrationRefusesIncompleteRecordsAndTakenNames) {
    // This has to come first, because the refusal of the same name in other letter case below
    // depends on the class being registered.
    MenuClass();  // registered once per process
    WNDCLASS valid{};
    valid.lpfnWndProc = TestProcedure;
    valid.lpszClassName = "testmenuwindow";  // class names ignore letter case
    EXPECT_EQ(RegisterClass(&valid), 0);
    WNDCLASS noProcedure = valid;
    noProcedure.lpfnWndProc = nullptr;
    // A name not yet taken, so the missing procedure is the only reason left for refusing.
    noProcedure.lpszClassName = "Fresh";
    EXPECT_EQ(RegisterClass(&noProcedure), 0);
    WNDCLASS noName = valid;
    noName.lpszClassName = "";
    EXPECT_EQ(RegisterClass(&noName), 0);
    EXPECT_EQ(RegisterClass(nullptr), 0);

    WNDCLASS fresh = valid;
    fresh.lpszClassName = "FreshClass";
    EXPECT_NE(RegisterClass(&fresh), 0);
    HWND window = CreateWindow("FRESHCLASS", "x", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, 0, 0,
                               1, nullptr);
    ASSERT_NE(window, 0);
    EXPECT_EQ(UnregisterClass("FreshClass", 1), 0);  // a window still uses it
    DestroyWindow(window);
    EXPECT_NE(UnregisterClass("FreshClass", 1), 0);
    // Registering the same name again shows that it became free. The class is then removed so that
    // it does not stay behind for the rest of the process.
    EXPECT_NE(RegisterClass(&fresh), 0);
    EXPECT_NE(UnregisterClass("FreshClass", 1), 0);
    // This test runs without the fixture, so it clears the messages its own window left in the
    // shared record.
    ReceivedMessages().clear();
}

TEST(CursorTest, TheArrowIsAStockCursor) {
    EXPECT_NE(LoadCursor(0, IDC_ARROW), 0);
    // Repeated loads must give the same handle, not a new cursor each time.
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), LoadCursor(0, IDC_ARROW));
    EXPECT_EQ(LoadCursor(1, IDC_ARROW), 0);  // the program has no cursors of its own
    EXPECT_EQ(LoadCursor(0, 1), 0);
}

}  // namespace
}  // namespace mirelbok::test

namespace mirelbok::test {
namespace {

TEST_F(MessageQueueTest, BecomingTheActiveWindowOffersTheProgramItsPalette) {
    HWND window = MakeWindow(PlainClass());
    // Drops what creating and showing the window sent, so that only the activation is counted.
    ReceivedMessages().clear();
    ASSERT_NE(ActivateWindowNow(window), 0);
    EXPECT_EQ(ReceivedNumbers(WM_QUERYNEWPALETTE).size(), 1u);
}

}  // namespace
}  // namespace mirelbok::test
