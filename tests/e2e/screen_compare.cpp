// Compares a screenshot of the viewer's main window with the picture it must show: the
// picture, pixel for pixel, at the client area's top-left corner below the menu bar, and the
// background colour everywhere right of it and below it.
//
//   screen_compare SHOT.png EXPECTED.png RRGGBB
//
// Both files are read as 8-bit RGB, whatever their PNG form. The menu bar's height depends
// on the font and the style, so the picture's top-left corner is searched for: the first
// place, row by row from the top, within the first kMaxTop rows and kMaxLeft columns, where
// the whole picture matches exactly. Exit status 0 when it matches and the background holds,
// 1 with a line saying what differs otherwise, 2 for a wrong command line or unreadable file.
#include "tests/e2e/screen_png.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A menu bar is far less tall than this, and the client area starts at the window's left
// edge when no window manager draws a frame; a few columns allow for a border.
constexpr int kMaxTop = 120;
constexpr int kMaxLeft = 8;

bool MatchesAt(const Picture& shot, const Picture& expected, int left, int top) {
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (!(shot.At(left + x, top + y) == expected.At(x, y))) return false;
    return true;
}

std::size_t DifferencesAt(const Picture& shot, const Picture& expected, int left, int top) {
    std::size_t count = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (!(shot.At(left + x, top + y) == expected.At(x, y))) ++count;
    return count;
}

// The place nearest to a match, and its first differing pixel, for the failure message.
void ReportNearest(const Picture& shot, const Picture& expected, int maxLeft, int maxTop) {
    std::size_t best = SIZE_MAX;
    int bestLeft = 0;
    int bestTop = 0;
    for (int top = 0; top <= maxTop; ++top) {
        for (int left = 0; left <= maxLeft; ++left) {
            const std::size_t count = DifferencesAt(shot, expected, left, top);
            if (count < best) {
                best = count;
                bestLeft = left;
                bestTop = top;
            }
        }
    }
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const Rgb& seen = shot.At(bestLeft + x, bestTop + y);
            if (seen == expected.At(x, y)) continue;
            std::printf("screen_compare: the picture is not shown exactly: nearest at x %d, y %d "
                        "with %zu of %d pixels different, the first at picture x %d, y %d: "
                        "%s where %s belongs\n",
                        bestLeft, bestTop, best, expected.width * expected.height, x, y,
                        Describe(seen).c_str(), Describe(expected.At(x, y)).c_str());
            return;
        }
    }
}

// Every pixel left of, right of and below the picture is the background colour.
bool BackgroundHolds(const Picture& shot, int left, int top, int width, int height,
                     const Rgb& background) {
    for (int y = top; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const bool inPicture = x >= left && x < left + width && y < top + height;
            if (inPicture || shot.At(x, y) == background) continue;
            std::printf("screen_compare: at x %d, y %d the screen shows %s where the "
                        "background %s belongs\n",
                        x, y, Describe(shot.At(x, y)).c_str(), Describe(background).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: screen_compare SHOT.png EXPECTED.png RRGGBB\n");
        return 2;
    }
    Picture shot;
    Picture expected;
    std::string error;
    if (!ReadPng(argv[1], shot, error)) {
        std::fprintf(stderr, "screen_compare: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (!ReadPng(argv[2], expected, error)) {
        std::fprintf(stderr, "screen_compare: %s: %s\n", argv[2], error.c_str());
        return 2;
    }
    const unsigned long value = std::strtoul(argv[3], nullptr, 16);
    const Rgb background{static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};

    // Room for the picture at every place searched, and for some background beyond it, so
    // that neither check can pass for want of pixels to look at.
    const int maxLeft = std::min(kMaxLeft, shot.width - expected.width - 1);
    const int maxTop = std::min(kMaxTop, shot.height - expected.height - 1);
    if (maxLeft < 0 || maxTop < 0) {
        std::printf("screen_compare: the window (%d x %d) is too small to show the %d x %d "
                    "picture with background around it\n",
                    shot.width, shot.height, expected.width, expected.height);
        return 1;
    }

    for (int top = 0; top <= maxTop; ++top) {
        for (int left = 0; left <= maxLeft; ++left) {
            if (!MatchesAt(shot, expected, left, top)) continue;
            std::printf("screen_compare: the %d x %d picture is shown exactly at x %d, y %d\n",
                        expected.width, expected.height, left, top);
            return BackgroundHolds(shot, left, top, expected.width, expected.height, background)
                       ? 0
                       : 1;
        }
    }
    ReportNearest(shot, expected, maxLeft, maxTop);
    return 1;
}
