// The progress line of a batch on a terminal: files done of all, pictures per second and the
// time left, redrawn in place on stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace mirelbok::pitool {

struct ProgressLine {
    bool enabled = false;  // stderr is a terminal and -q was not given
    std::size_t total = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    std::size_t doneDrawn = 0;
    bool onScreen = false;  // the line is showing and must be cleared before other output
};

// A line for `total` files, shown only when `wanted` and stderr is a terminal.
ProgressLine StartProgress(std::size_t total, bool wanted);

// The rate and the time left wait this long, however soon the first file is done: one file
// done in a millisecond says nothing of the next hundred.
constexpr double kFirstRateAfter = 0.5;

// "12 of 100 files, 35.2 pictures/s, 0:03 left", at most `width` characters; the rate and
// the time left once a file is done and kFirstRateAfter seconds have gone by.
std::string ProgressText(std::size_t done, std::size_t total, double seconds, std::size_t width);

// Draws the line for `done` files when it changed and a tenth of a second has gone by since it
// was last drawn, or at once when `now` (after other output took its place).
void UpdateProgress(ProgressLine& line, std::size_t done, bool now);

// Takes the line off the screen, so that other output begins at the start of a clean line.
void ClearProgress(ProgressLine& line);

}  // namespace mirelbok::pitool
