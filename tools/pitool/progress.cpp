// Drawing the progress line: a carriage return, the text, and the rest of the line erased, so
// that each drawing replaces the last in place; kept narrower than the terminal, because a line
// that wraps can no longer be redrawn by going back to its start.
#include "tools/pitool/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "tools/pitool/interrupt_cleanup.h"

namespace mirelbok::pitool {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr const char* kEraseLine = "\r\033[K";

std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string Duration(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void Put(const std::string& text) {
    // stderr is unbuffered: each drawing goes out in one write.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

ProgressLine StartProgress(std::size_t total, bool wanted) {
    ProgressLine line;
    line.enabled = wanted && ::isatty(STDERR_FILENO) == 1;
    line.total = total;
    line.start = std::chrono::steady_clock::now();
    return line;
}

std::string ProgressText(std::size_t done, std::size_t total, double seconds, std::size_t width) {
    std::string text = "pitool: " + std::to_string(done) + " of " + std::to_string(total) +
                       (total == 1 ? " file" : " files");
    if (done > 0 && seconds >= kFirstRateAfter) {
        const double rate = static_cast<double>(done) / seconds;
        char number[32];
        std::snprintf(number, sizeof number, "%.1f", rate);
        text += std::string(", ") + number + " pictures/s, " +
                Duration(static_cast<double>(total - done) / rate) + " left";
    }
    if (width > 1 && text.size() > width - 1) text.resize(width - 1);
    return text;
}

void UpdateProgress(ProgressLine& line, std::size_t done, bool now) {
    if (!line.enabled) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && (done == line.doneDrawn || time - line.lastDrawn < kRedrawInterval)) return;
    const double seconds = std::chrono::duration<double>(time - line.start).count();
    ShowingProgressLine(true);
    Put(kEraseLine + ProgressText(done, line.total, seconds, TerminalWidth()));
    line.lastDrawn = time;
    line.doneDrawn = done;
    line.onScreen = true;
}

void ClearProgress(ProgressLine& line) {
    if (!line.onScreen) return;
    // Erased before it is said to be gone, and said to be there before it is drawn: a signal
    // in between only erases an empty line once more.
    Put(kEraseLine);
    ShowingProgressLine(false);
    line.onScreen = false;
}

}  // namespace mirelbok::pitool
