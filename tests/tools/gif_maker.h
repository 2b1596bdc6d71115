// GIF files made with giflib's writer for the tools' tests: any screen, colour tables, frame
// placement, interlacing and transparent colour, so that a test can hand pitool the exact GIF
// it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    Bytes localColours;                // red, green, blue per entry; empty: none
    std::optional<int> transparent;    // a graphic control block naming it, before the frame
    Bytes indices;                     // width x height, top row first
};

struct GifPicture {
    int screenWidth = 0;
    int screenHeight = 0;
    int background = 0;
    Bytes globalColours;               // red, green, blue per entry; empty: none
    std::vector<GifFrame> frames;
};

// A frame of `indices` at `left`, `top`, neither interlaced nor with a table or a transparent
// colour of its own.
GifFrame FrameOf(int left, int top, int width, int height, Bytes indices);

// The GIF89a file of `picture`. Colour tables must have 2, 4, ... 256 entries, as GIF files
// hold them.
Bytes MakeGif(const GifPicture& picture);

// `entries` distinct colours, red, green, blue per entry: entry i is (i, 255 - i, 7 * i).
Bytes DistinctColours(int entries);

}  // namespace mirelbok::testing
