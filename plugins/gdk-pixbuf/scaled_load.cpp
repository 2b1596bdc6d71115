// Shrinking by area averaging in linear light while the rows arrive: the same sums as pitool's
// thumbnails make, so that a desktop shows the same small picture whichever way it asks.
#include "plugins/gdk-pixbuf/scaled_load.h"

#include <algorithm>
#include <cmath>

#include "plugins/gdk-pixbuf/pi_pixbuf.h"

namespace mirelbok::gdk {
namespace {

// The spans of `from` source pixels shrunk to `to` (1 <= to <= from). In units that make a
// source pixel `to` long and an output pixel `from` long, every edge is a whole number, so a
// side that keeps its size gets weights of exactly 1.
std::vector<ShrinkSpan> AxisSpans(std::uint32_t from, std::uint32_t to) {
    std::vector<ShrinkSpan> spans(from);
    const double length = from;
    for (std::uint64_t i = 0; i < from; ++i) {
        const std::uint64_t start = i * to;
        const std::uint64_t end = start + to;
        const auto first = static_cast<std::uint32_t>(start / from);
        const std::uint64_t boundary = (std::uint64_t{first} + 1) * from;
        if (end <= boundary)
            spans[i] = {first, static_cast<float>(to / length), 0.0f};
        else
            spans[i] = {first, static_cast<float>((boundary - start) / length),
                        static_cast<float>((end - boundary) / length)};
    }
    return spans;
}

double SrgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

guchar LinearToSrgb(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double c =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<guchar>(std::lround(c * 255.0));
}

int ClearIndex(const mirelbok_pi_info& info) {
    if (info.transparent < 0) return -1;
    const int index = info.transparent & 0xFF;
    return index < static_cast<int>(info.colours) ? index : -1;
}

void EmitRow(ShrinkState& state, std::uint32_t row) {
    guchar* out = gdk_pixbuf_get_pixels(state.pixbuf) +
                  std::size_t{row} * static_cast<std::size_t>(gdk_pixbuf_get_rowstride(state.pixbuf));
    for (const auto& sum : state.current) {
        const float cover = sum[3];
        // Premultiplied sums divided by the cover give the colour of the visible part.
        const double divisor = cover > 0.0f ? cover : 1.0;
        for (int c = 0; c < 3; ++c) out[c] = LinearToSrgb(sum[c] / divisor);
        if (state.channels == 4)
            out[3] = static_cast<guchar>(std::lround(std::clamp(cover, 0.0f, 1.0f) * 255.0f));
        out += state.channels;
    }
}

struct RowTarget {
    ShrinkState* state;
};

void TakeRow(void* user, const std::uint8_t* indices, std::uint32_t row) {
    AddShrunkRow(*static_cast<RowTarget*>(user)->state, indices, row);
}

}  // namespace

bool ShrinksInTheLoader(const mirelbok_pi_info& info, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    return w <= info.width && h <= info.height && (w < info.width || h < info.height);
}

void BeginShrink(ShrinkState& state, const mirelbok_pi_info& info, GdkPixbuf* pixbuf) {
    state.pixbuf = pixbuf;
    state.channels = gdk_pixbuf_get_n_channels(pixbuf);
    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    state.columns = AxisSpans(info.width, width);
    state.rows = AxisSpans(info.height, height);
    const int clear = ClearIndex(info);
    for (int i = 0; i < 256; ++i) {
        state.colours[i] = {};
        if (i == clear) continue;  // no colour and no cover, so its own colour never bleeds in
        for (int c = 0; c < 3; ++c)
            state.colours[i][c] = static_cast<float>(SrgbToLinear(info.palette[3 * i + c] / 255.0));
        state.colours[i][3] = 1.0f;
    }
    state.across.assign(width, {});
    state.current.assign(width, {});
    state.next.assign(width, {});
    state.currentRow = 0;
}

void AddShrunkRow(ShrinkState& state, const std::uint8_t* indices, std::uint32_t y) {
    std::fill(state.across.begin(), state.across.end(), std::array<float, 4>{});
    for (std::size_t x = 0; x < state.columns.size(); ++x) {
        const auto& colour = state.colours[indices[x]];
        const ShrinkSpan& span = state.columns[x];
        auto& first = state.across[span.first];
        for (int c = 0; c < 4; ++c) first[c] += colour[c] * span.weight;
        // AxisSpans gives a rest only where an output pixel follows.
        if (span.rest != 0.0f) {
            auto& second = state.across[span.first + 1];
            for (int c = 0; c < 4; ++c) second[c] += colour[c] * span.rest;
        }
    }
    const ShrinkSpan& span = state.rows[y];
    // Rows come in order and each reaches at most one output row further, so the output row
    // before span.first is complete.
    if (span.first != state.currentRow) {
        EmitRow(state, state.currentRow);
        state.current.swap(state.next);
        std::fill(state.next.begin(), state.next.end(), std::array<float, 4>{});
        state.currentRow = span.first;
    }
    for (std::size_t x = 0; x < state.across.size(); ++x) {
        for (int c = 0; c < 4; ++c) state.current[x][c] += state.across[x][c] * span.weight;
        if (span.rest != 0.0f)
            for (int c = 0; c < 4; ++c) state.next[x][c] += state.across[x][c] * span.rest;
    }
}

void FinishShrink(ShrinkState& state) { EmitRow(state, state.currentRow); }

std::int32_t DecodeShrunkFrom(mirelbok_read_fn read, void* user, const mirelbok_pi_info& info,
                              GdkPixbuf* pixbuf) {
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info opened{};
    const int32_t status = mirelbok_pi_decoder_open(read, user, &decoder, &opened);
    if (status != MIRELBOK_OK) return status;
    ShrinkState state;
    BeginShrink(state, info, pixbuf);
    RowTarget target{&state};
    // The whole picture is never held, so the loader's limit for full-size pictures does not
    // apply: every picture the format allows is shrunk.
    mirelbok_pi_decode_options options{};
    mirelbok_pi_report report{};
    const int32_t decoded =
        mirelbok_pi_decoder_decode_rows(decoder, &options, TakeRow, &target, nullptr, &report);
    mirelbok_pi_decoder_close(decoder);
    if (decoded == MIRELBOK_OK) FinishShrink(state);
    return decoded;
}

}  // namespace mirelbok::gdk
