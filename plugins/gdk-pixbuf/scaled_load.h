// A picture shrunk into the smaller pixbuf a host asked for, as its rows are decoded: each
// row folded into the output rows it covers and dropped, so that the loader holds the small
// picture and one band, never the whole one.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <vector>

#include "mirelbok/pi.h"

namespace mirelbok::gdk {

// Whether a host that asked for `width` x `height` wants the picture smaller than it is on
// one side and no larger on the other: the loader shrinks those itself. Anything else is
// loaded at the picture's size and left to gdk-pixbuf to scale.
bool ShrinksInTheLoader(const mirelbok_pi_info& info, int width, int height);

// One source pixel's share of an output pixel along one axis: `weight` of output pixel
// `first` and `rest` of the next one.
struct ShrinkSpan {
    std::uint32_t first;
    float weight;
    float rest;
};

struct ShrinkState {
    GdkPixbuf* pixbuf = nullptr;  // the output, the size the host asked for
    int channels = 3;
    std::vector<ShrinkSpan> columns;
    std::vector<ShrinkSpan> rows;
    // Each index's red, green, blue in linear light, premultiplied by its alpha, and alpha.
    std::array<std::array<float, 4>, 256> colours{};
    std::vector<std::array<float, 4>> across;   // the row being folded, shrunk across
    std::vector<std::array<float, 4>> current;  // the output row it adds to
    std::vector<std::array<float, 4>> next;     // and the one below, for a row cut between
    std::uint32_t currentRow = 0;
};

// Makes `state` ready to shrink the picture of `info` into `pixbuf` (no larger on either side).
void BeginShrink(ShrinkState& state, const mirelbok_pi_info& info, GdkPixbuf* pixbuf);

// Folds picture row `y` (rows come in order, every one of them) into the output.
void AddShrunkRow(ShrinkState& state, const std::uint8_t* indices, std::uint32_t y);

// Writes the last output row, once every picture row has come.
void FinishShrink(ShrinkState& state);

// Decodes the PI file that `read` gives, from its first byte, straight into `pixbuf`, shrunk:
// MIRELBOK_OK, or the face's status when it gives no picture.
std::int32_t DecodeShrunkFrom(mirelbok_read_fn read, void* user, const mirelbok_pi_info& info,
                              GdkPixbuf* pixbuf);

}  // namespace mirelbok::gdk
