// The paint cycle: invalidation, erasing through WM_ERASEBKGND, the paint DC's clip, the
// screen DCs, resizing, and memory surfaces.
#include <cstring>

#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

// Runs windows and memory surfaces through painting calls and checks the outcome in two ways: by
// the messages the shared test procedure recorded and by pixels read back from a capture. Several
// tests start from a window whose client area is valid and red, so a grey pixel shows an erase and
// a red one shows that nothing touched it. The usual order is to invalidate, begin and end the
// paint, and then capture. The message record and the installed answer are shared state.
constexpr std::uint32_t kRed = 0xFF0000;

// A 24-bit DIB of one colour: header, then bottom-up rows.
std::vector<BYTE> SolidDib(int width, int height, std::uint32_t colour) {
    // Rows of a DIB are padded to four bytes: a width of 5 needs 15 bytes and gets (15 + 3) & ~3 =
    // 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> dib(40 + static_cast<std::size_t>(stride) * height);
    // The positive height is what makes the rows bottom-up, and BI_RGB allows an image size of 0.
    BITMAPINFOHEADER header{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* pixel = dib.data() + 40 + static_cast<std::size_t>(y) * stride + 3 * x;
            // A 24-bit pixel is stored blue first, so 0xFF0000 becomes the bytes 0, 0, 255.
            pixel[0] = colour & 0xFF;
            pixel[1] = (colour >> 8) & 0xFF;
            pixel[2] = (colour >> 16) & 0xFF;
        }
    return dib;
}

int Fill(HDC dc, int width, int height, std::uint32_t colour) {
    const std::vector<BYTE> dib = SolidDib(width, height, colour);
    // The pixels start right behind the 40-byte header because a 24-bit DIB has no colour table.
    // The result is the number of rows drawn.
    return SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, dib.data() + 40,
                             reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
}

std::uint32_t PixelAt(const Capture& capture, int x, int y) {
    // Rows run top to bottom without padding, so (400, 300) in an 800 wide capture is index
    // 240400. The caller must keep x and y inside the capture.
    return capture.pixels[static_cast<std::size_t>(y) * capture.width + x];
}

// Windows painted once and so valid, their client area red.
class PaintingCycleTest : public WindowTest {
protected:
    HWND MakeRedWindow() {
        HWND window = MakeWindow(PlainClass());
        // The first paint has to happen before the red fill, or the erase still pending would
        // later cover it.
        UpdateWindow(window);
        HDC dc = GetDC(window);
        RECT client{};
        GetClientRect(window, &client);
        Fill(dc, client.right, client.bottom, kRed);
        ReleaseDC(window, dc);
        // Drops the messages of creation and first paint, so a test sees just those its own steps
        // cause.
        ReceivedMessages().clear();
        return window;
    }
};

TEST_F(PaintingCycleTest, TheDefaultClientAreaAndItsFirstErase) {
    HWND window = MakeWindow(PlainClass());
    RECT client{};
    ASSERT_NE(GetClientRect(window, &client), 0);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    UpdateWindow(window);  // DefWindowProc paints: erase first, with the workspace colour
    EXPECT_EQ(ReceivedNumbers(), (std::vector<UINT>{WM_CREATE, WM_PAINT, WM_ERASEBKGND}));
    const Capture capture = CaptureClientArea(window);
    ASSERT_EQ(capture.width, 800);
    ASSERT_EQ(capture.height, 600);
    // ASSERT stops at the first wrong pixel instead of reporting up to 480000 of them.
    for (std::uint32_t pixel : capture.pixels) ASSERT_EQ(pixel, AppWorkspaceColour());
    EXPECT_EQ(AppWorkspaceColour(), 0x808080u);
}

TEST_F(PaintingCycleTest, BeginPaintErasesOnlyWhatWasInvalidatedWithErase) {
    HWND window = MakeRedWindow();
    const RECT area{10, 20, 30, 25};
    InvalidateRect(window, &area, 1);
    HDC erasedWith = 0;
    // The answer only watches: it notes the DC passed in wParam and returns nullopt, so
    // DefWindowProc still erases.
    SetAnswer([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_ERASEBKGND) erasedWith = wParam;
        return std::nullopt;
    });
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(erasedWith, dc);
    EXPECT_EQ(paint.hdc, dc);
    EXPECT_EQ(paint.fErase, 0);  // DefWindowProc erased
    EXPECT_EQ(paint.rcPaint.left, 10);
    EXPECT_EQ(paint.rcPaint.top, 20);
    EXPECT_EQ(paint.rcPaint.right, 30);
    EXPECT_EQ(paint.rcPaint.bottom, 25);
    EXPECT_NE(EndPaint(window, &paint), 0);
    const Capture capture = CaptureClientArea(window);
    // Checks a margin of five pixels around the area as well. Right and bottom are exclusive, so x
    // = 29 is grey and x = 30 is still red.
    for (int y = 15; y < 30; ++y)
        for (int x = 5; x < 35; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
            ASSERT_EQ(PixelAt(capture, x, y), inside ? AppWorkspaceColour() : kRed) << x << "," << y;
        }
    UpdateWindow(window);
    EXPECT_TRUE(ReceivedNumbers(WM_PAINT).empty());  // EndPaint left it valid
}

TEST_F(PaintingCycleTest, EraseFollowsTheInvalidationsEraseFlag) {
    struct Case {
        const char* name;
        BOOL erase;
        bool programErases;  // answers WM_ERASEBKGND itself, with 0 (nothing done)
        bool expectEraseMessage;
        BOOL expectFErase;
    };
    const Case cases[] = {
        {"without erase", 0, false, false, 0},
        {"erased by DefWindowProc", 1, false, true, 0},
        {"left unerased by the program", 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = MakeRedWindow();
        // The answer refers to this round's case, so it is removed at the end of the round.
        SetAnswer([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_ERASEBKGND && c.programErases) return 0;
            return std::nullopt;
        });
        InvalidateRect(window, nullptr, c.erase);
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EXPECT_EQ(!ReceivedNumbers(WM_ERASEBKGND).empty(), c.expectEraseMessage);
        EXPECT_EQ(paint.fErase, c.expectFErase);
        EndPaint(window, &paint);
        // Only the second case turns grey: the first sends no erase message, and in the third the
        // program's 0 keeps DefWindowProc from erasing.
        const bool grey = c.expectEraseMessage && !c.programErases;
        EXPECT_EQ(PixelAt(CaptureClientArea(window), 400, 300), grey ? AppWorkspaceColour() : kRed);
        SetAnswer(nullptr);
        DestroyWindow(window);
    }
}

TEST_F(PaintingCycleTest, ThePaintDCDrawsOnlyIntoTheInvalidArea) {
    HWND window = MakeRedWindow();
    const RECT area{0, 0, 4, 4};
    // Without the erase flag nothing turns grey, so a changed pixel can only come from the fill
    // below.
    InvalidateRect(window, &area, 0);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    EXPECT_EQ(Fill(dc, 8, 8, 0x0000FF), 8);  // rows drawn, clipped or not
    EndPaint(window, &paint);
    const Capture capture = CaptureClientArea(window);
    // (3, 3) is the last pixel inside the area; the next two are the first ones outside it, to the
    // right and below.
    EXPECT_EQ(PixelAt(capture, 3, 3), 0x0000FFu);
    EXPECT_EQ(PixelAt(capture, 4, 3), kRed);
    EXPECT_EQ(PixelAt(capture, 3, 4), kRed);
}

TEST_F(PaintingCycleTest, AnInvalidationDuringPaintingIsPaintedNext) {
    HWND window = MakeWindow(PlainClass());
    int paints = 0;
    SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT) return std::nullopt;
        PAINTSTRUCT paint{};
        BeginPaint(hwnd, &paint);
        // This falls between BeginPaint and EndPaint, and EndPaint must not discard it. Only the
        // first paint invalidates, so the count ends at 2.
        if (++paints == 1) InvalidateRect(hwnd, nullptr, 0);
        EndPaint(hwnd, &paint);
        return 0;
    });
    // Sends a single WM_PAINT although the window is invalid again when the procedure returns; the
    // second paint waits for the next call.
    UpdateWindow(window);
    EXPECT_EQ(paints, 1);
    UpdateWindow(window);
    EXPECT_EQ(paints, 2);
    UpdateWindow(window);
    EXPECT_EQ(paints, 2);
}

TEST_F(PaintingCycleTest, ResizingInvalidatesTheWholeClientAreaWithErase) {
    HWND window = MakeRedWindow();
    ASSERT_NE(ResizeClientArea(window, 320, 200), 0);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    MSG message{};
    // Takes WM_PAINT from the queue without dispatching it, so the test itself can call BeginPaint
    // and look at the area.
    GetMessage(&message, 0, 0, 0);
    ASSERT_EQ(message.message, WM_PAINT);
    PAINTSTRUCT paint{};
    BeginPaint(window, &paint);
    EXPECT_EQ(paint.rcPaint.right, 320);
    EXPECT_EQ(paint.rcPaint.bottom, 200);
    EXPECT_EQ(ReceivedNumbers(WM_ERASEBKGND).size(), 1u);
    EndPaint(window, &paint);
    const Capture capture = CaptureClientArea(window);
    EXPECT_EQ(capture.width, 320);
    EXPECT_EQ(capture.height, 200);
    EXPECT_EQ(PixelAt(capture, 319, 199), AppWorkspaceColour());
}

TEST_F(PaintingCycleTest, ScreenDCsBelongToTheirWindow) {
    HWND window = MakeWindow(PlainClass(), false);
    HWND other = MakeWindow(PlainClass(), false);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, 0);
    // A release through the wrong window is refused and leaves the DC alive, as the successful
    // release on the next line shows.
    EXPECT_EQ(ReleaseDC(other, dc), 0);
    EXPECT_NE(ReleaseDC(window, dc), 0);
    EXPECT_EQ(ReleaseDC(window, dc), 0);
    EXPECT_EQ(GetDC(0), 0);
    // Left unreleased on purpose: destroying the window must end the DC too.
    HDC kept = GetDC(window);
    DestroyWindow(window);
    EXPECT_EQ(SetBkMode(kept, TRANSPARENT), 0);  // gone with its window
    EXPECT_EQ(InvalidateRect(window, nullptr, 1), 0);
}

TEST_F(PaintingCycleTest, SetBkModeReturnsThePreviousMode) {
    HWND window = MakeWindow(PlainClass(), false);
    HDC dc = GetDC(window);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), TRANSPARENT);
    EXPECT_EQ(SetBkMode(dc, 3), 0);  // no such mode
    // Getting TRANSPARENT back shows that the refused mode 3 changed nothing.
    EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
    ReleaseDC(window, dc);
    EXPECT_EQ(SetBkMode(dc, OPAQUE), 0);
}

TEST_F(PaintingCycleTest, PaintTraceLines) {
    HWND window = MakeWindow(PlainClass());
    std::vector<std::string> trace;
    // Installed after the window is made, so its creation stays out of the trace.
    SetWindowCallTrace(&trace);
    const RECT area{1, 2, 3, 4};
    InvalidateRect(window, &area, 1);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    SetBkMode(dc, TRANSPARENT);
    EndPaint(window, &paint);
    // The trace vector is a local that is gone before TearDown runs, so it is detached here.
    SetWindowCallTrace(nullptr);
    const std::string w = std::to_string(window);
    const std::string d = std::to_string(dc);
    // The DefWindowProc line comes from inside BeginPaint: message 20 is WM_ERASEBKGND, with the
    // DC as wParam.
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "InvalidateRect(" + w + ", {1 2 3 4}, 1)",
                         "BeginPaint(" + w + ")",
                         "DefWindowProc(" + w + ", 20, " + d + ", 0)",
                         "SetBkMode(" + d + ", 1)",
                         "EndPaint(" + w + ")",
                     }));
}

TEST(MemorySurfaceTest, StartsBlackAndRefusesImpossibleSizes) {
    HDC dc = CreateMemoryDC(3, 2);
    ASSERT_NE(dc, 0);
    const Capture capture = CaptureDC(dc);
    EXPECT_EQ(capture.width, 3);
    EXPECT_EQ(capture.height, 2);
    EXPECT_EQ(capture.pixels, std::vector<std::uint32_t>(6, 0));
    DeleteMemoryDC(dc);
    EXPECT_EQ(CaptureDC(dc).width, 0);
    // Zero, negative and 16385 are each refused, the last on either side.
    for (auto [width, height] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {16385, 1}, {1, 16385}})
        EXPECT_EQ(CreateMemoryDC(width, height), 0) << width << "x" << height;
}

}  // namespace
}  // namespace mirelbok::test
