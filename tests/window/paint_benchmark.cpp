// The time and the peak memory of one paint of a picture into windows of 800 x 600 and
// 640 x 400, as the viewer paints it: the whole picture drawn with one SetDIBitsToDevice call
// from the top-left corner, after the window was invalidated with erase. Run by hand, not
// part of the suite.
//
//   QT_QPA_PLATFORM=offscreen mirelbok_paint_benchmark [PAINTS]
//
// Peak memory is the process's resident memory at its highest during the paint above what
// was resident before it (the kernel's high-water mark, reset before each paint).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "window/window.h"

namespace mirelbok {

const ModuleResources& ApplicationResources() {
    static const BYTE kNoNames[] = {0, 0};
    static const ModuleResources resources{
        kNoNames, sizeof kNoNames, [](WORD, std::size_t*) -> const BYTE* { return nullptr; }};
    return resources;
}

namespace {

// A packed DIB: the header, the colour table and the rows (or the run-length stream).
struct Picture {
    std::string name;
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    int width = 0;
    int height = 0;
};

std::vector<BYTE> Header(int width, int height, DWORD compression, DWORD imageBytes) {
    std::vector<BYTE> info(40 + 4 * 256);
    const BITMAPINFOHEADER header{40, width, height, 1, 8, compression, imageBytes, 0, 0, 256, 0};
    std::memcpy(info.data(), &header, sizeof header);
    for (int i = 0; i < 256; ++i) {  // a grey ramp
        info[40 + 4 * i] = static_cast<BYTE>(i);
        info[41 + 4 * i] = static_cast<BYTE>(i);
        info[42 + 4 * i] = static_cast<BYTE>(i);
    }
    return info;
}

// Bottom-up 8-bit rows of diagonal stripes; the width is a multiple of 4, so rows need no
// padding.
Picture EightBits(int width, int height) {
    Picture picture{"8-bit " + std::to_string(width) + " x " + std::to_string(height),
                    Header(width, height, BI_RGB, 0),
                    std::vector<BYTE>(static_cast<std::size_t>(width) * height), width, height};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.bits[static_cast<std::size_t>(y) * width + x] = static_cast<BYTE>(x + y);
    return picture;
}

// Bottom-up 32-bit rows of diagonal stripes, 8-8-8 or in 10-bit bit fields.
Picture ThirtyTwoBits(int width, int height, bool tenBitFields) {
    Picture picture{std::string(tenBitFields ? "32-bit 10-10-10 " : "32-bit 8-8-8 ") +
                        std::to_string(width) + " x " + std::to_string(height),
                    std::vector<BYTE>(40 + 12),
                    std::vector<BYTE>(4 * static_cast<std::size_t>(width) * height), width,
                    height};
    const BITMAPINFOHEADER header{40, width, height, 1, 32,
                                  tenBitFields ? BI_BITFIELDS : BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(picture.info.data(), &header, sizeof header);
    const std::uint32_t masks[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
    std::memcpy(picture.info.data() + 40, masks, sizeof masks);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = static_cast<std::uint32_t>(x + y) * 0x00100401u;
            std::memcpy(picture.bits.data() + 4 * (static_cast<std::size_t>(y) * width + x),
                        &value, 4);
        }
    return picture;
}

// Run-length rows of runs 1 to 16 pixels long, each row ended by its end code.
Picture RunLength(int width, int height) {
    Picture picture{"run-length 8-bit " + std::to_string(width) + " x " + std::to_string(height),
                    {}, {}, width, height};
    unsigned state = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            state = state * 1103515245u + 12345u;
            const int run = std::min<int>(1 + (state >> 16) % 16, width - x);
            picture.bits.push_back(static_cast<BYTE>(run));
            picture.bits.push_back(static_cast<BYTE>(state >> 24));
            x += run;
        }
        picture.bits.push_back(0);
        picture.bits.push_back(y + 1 < height ? 0 : 1);
    }
    picture.info = Header(width, height, BI_RLE8, static_cast<DWORD>(picture.bits.size()));
    return picture;
}

const Picture* shown = nullptr;
int rowsDrawn = 0;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT || !shown) return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    rowsDrawn = SetDIBitsToDevice(dc, 0, 0, shown->width, shown->height, 0, 0, 0,
                                  static_cast<UINT>(shown->height), shown->bits.data(),
                                  reinterpret_cast<const BITMAPINFO*>(shown->info.data()),
                                  DIB_RGB_COLORS);
    EndPaint(window, &paint);
    return 0;
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Lets the high-water mark start again from what is resident now.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

void Measure(HWND window, const Picture& picture, int paints) {
    shown = &picture;
    std::vector<double> milliseconds;
    long peakKilobytes = 0;
    for (int i = 0; i < paints; ++i) {
        InvalidateRect(window, nullptr, 1);
        ResetPeak();
        const long before = StatusKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        UpdateWindow(window);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        peakKilobytes = std::max(peakKilobytes, StatusKilobytes("VmHWM") - before);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%-36s %6d rows drawn  median %9.3f ms  fastest %9.3f ms  peak +%8.1f MB\n",
                picture.name.c_str(), rowsDrawn, milliseconds[milliseconds.size() / 2],
                milliseconds.front(), peakKilobytes / 1024.0);
    shown = nullptr;
}

}  // namespace
}  // namespace mirelbok

int main(int argc, char** argv) {
    using namespace mirelbok;
    const int paints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // Blocks above 64 KB come from their own mapping and go back to the system when freed,
    // so that what one paint allocated is not still resident when the next one starts.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    if (!ResetPeak()) {
        std::fprintf(stderr, "mirelbok_paint_benchmark: /proc/self/clear_refs cannot be written, "
                             "so the peak memory of a paint cannot be measured\n");
        return 1;
    }

    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = 1;
    windowClass.hbrBackground = COLOR_APPWORKSPACE + 1;
    windowClass.lpszClassName = "PaintBenchmark";
    if (!RegisterClass(&windowClass)) {
        std::fprintf(stderr, "mirelbok_paint_benchmark: the window class cannot be registered\n");
        return 1;
    }
    std::vector<Picture> pictures;
    for (const auto& [width, height] : {std::pair{4096, 32767}, {4096, 16384}, {640, 400}})
        pictures.push_back(EightBits(width, height));
    for (const auto& [width, height] : {std::pair{4096, 32767}, {4096, 16384}, {640, 400}})
        pictures.push_back(RunLength(width, height));
    pictures.push_back(ThirtyTwoBits(1024, 1024, false));
    pictures.push_back(ThirtyTwoBits(1024, 1024, true));

    for (const auto& [width, height] : {std::pair{800, 600}, {640, 400}}) {
        // A window without a menu: its client area is the size asked for.
        const HWND window = CreateWindow("PaintBenchmark", "Paint benchmark", WS_OVERLAPPEDWINDOW,
                                         CW_USEDEFAULT, CW_USEDEFAULT, width, height, 0, 0, 1,
                                         nullptr);
        RECT client{};
        if (!window || !GetClientRect(window, &client)) {
            std::fprintf(stderr, "mirelbok_paint_benchmark: the window could not be made\n");
            return 1;
        }
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        std::printf("%d paints each into a %d x %d window\n", paints, client.right, client.bottom);
        for (const Picture& picture : pictures) Measure(window, picture, paints);
        DestroyWindow(window);
    }
    return 0;
}
