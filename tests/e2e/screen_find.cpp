// Looks for a picture in a screenshot of another program's window or of the whole screen:
// somewhere, pixel for pixel, as a viewer shows a picture at 100 % without smoothing or
// colour management. Where the program puts it (below its toolbars, centred, beside a side
// bar) is its own business, so the whole screenshot is searched.
//
//   screen_find SHOT.png EXPECTED.png
//
// Exit status 0 when an exact copy is found, with a line saying where; 1 with a line saying
// how near the best place came otherwise; 2 for a wrong command line, an unreadable file or
// an expected picture of a single colour (which any plain area of the screen would match).
#include "tests/e2e/screen_png.h"

#include <cstdio>

namespace {

// How many pixels, in row order from the top-left corner, match at this place before the
// first that differs: the whole picture's count when it is shown there.
long MatchingPrefix(const Picture& shot, const Picture& expected, int left, int top) {
    long count = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (!(shot.At(left + x, top + y) == expected.At(x, y))) return count;
            ++count;
        }
    }
    return count;
}

bool HasTwoColours(const Picture& picture) {
    for (const Rgb& pixel : picture.pixels)
        if (!(pixel == picture.pixels.front())) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen_find SHOT.png EXPECTED.png\n");
        return 2;
    }
    Picture shot;
    Picture expected;
    std::string error;
    if (!ReadPng(argv[1], shot, error)) {
        std::fprintf(stderr, "screen_find: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (!ReadPng(argv[2], expected, error)) {
        std::fprintf(stderr, "screen_find: %s: %s\n", argv[2], error.c_str());
        return 2;
    }
    if (expected.pixels.empty() || !HasTwoColours(expected)) {
        std::fprintf(stderr, "screen_find: %s has a single colour, which proves nothing when "
                             "found\n", argv[2]);
        return 2;
    }

    const long total = static_cast<long>(expected.width) * expected.height;
    long best = -1;
    int bestLeft = 0;
    int bestTop = 0;
    for (int top = 0; top + expected.height <= shot.height; ++top) {
        for (int left = 0; left + expected.width <= shot.width; ++left) {
            const long count = MatchingPrefix(shot, expected, left, top);
            if (count == total) {
                std::printf("screen_find: the %d x %d picture is shown exactly at x %d, y %d\n",
                            expected.width, expected.height, left, top);
                return 0;
            }
            if (count > best) {
                best = count;
                bestLeft = left;
                bestTop = top;
            }
        }
    }
    if (best < 0) {
        std::printf("screen_find: the screenshot (%d x %d) is smaller than the %d x %d picture\n",
                    shot.width, shot.height, expected.width, expected.height);
        return 1;
    }
    if (best == 0) {
        std::printf("screen_find: the %d x %d picture is not shown anywhere in the %d x %d "
                    "screenshot: not even its top-left pixel's colour, %s, is on the screen\n",
                    expected.width, expected.height, shot.width, shot.height,
                    Describe(expected.At(0, 0)).c_str());
        return 1;
    }
    std::printf("screen_find: the %d x %d picture is not shown exactly anywhere in the %d x %d "
                "screenshot; the nearest place, x %d, y %d, matches its first %ld of %ld "
                "pixels\n",
                expected.width, expected.height, shot.width, shot.height, bestLeft, bestTop,
                best, total);
    return 1;
}
