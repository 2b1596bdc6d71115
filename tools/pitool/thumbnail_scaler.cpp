// Shrinking indexed pictures for thumbnails by area averaging in linear light.
#include "tools/pitool/thumbnail_scaler.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/pitool/encode_memory.h"

namespace mirelbok::pitool {
namespace {

// One source pixel's place along one axis: it covers `weight` of output pixel `first` and
// `rest` of output pixel first + 1, each as a share of that output pixel's width. A pixel
// never reaches further, because an output pixel is at least one source pixel wide.
struct Span {
    std::uint32_t first;
    float weight;
    float rest;
};

// The spans of `from` source pixels shrunk to `to` (1 <= to <= from). Measured in units that
// make a source pixel `to` long and an output pixel `from` long, source pixel i covers
// [i * to, (i + 1) * to) and output pixel j covers [j * from, (j + 1) * from): whole numbers,
// so every share is exact until it is divided, and a side that keeps its size gets weights of
// exactly 1.
std::vector<Span> AxisSpans(std::uint32_t from, std::uint32_t to) {
    std::vector<Span> spans(from);
    for (std::uint64_t i = 0; i < from; ++i) {
        const std::uint64_t start = i * to;
        const std::uint64_t end = start + to;
        const auto first = static_cast<std::uint32_t>(start / from);
        const std::uint64_t boundary = (std::uint64_t{first} + 1) * from;
        const double width = from;
        if (end <= boundary) {
            spans[i] = {first, static_cast<float>(to / width), 0.0f};
        } else {
            spans[i] = {first, static_cast<float>((boundary - start) / width),
                        static_cast<float>((end - boundary) / width)};
        }
    }
    return spans;
}

double SrgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t LinearToSrgb(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double c =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(c * 255.0));
}

// Red, green, blue in linear light, premultiplied by alpha, and alpha.
using Premultiplied = std::array<float, 4>;

std::array<Premultiplied, 256> ColourTable(const IndexedPicture& picture) {
    std::array<Premultiplied, 256> table{};
    for (int i = 0; i < 256; ++i) {
        if (i == picture.transparent) continue;  // all zero: no colour, no cover
        for (int c = 0; c < 3; ++c)
            table[i][c] = static_cast<float>(SrgbToLinear(picture.palette[3 * i + c] / 255.0));
        table[i][3] = 1.0f;
    }
    return table;
}

}  // namespace

ThumbnailShape FitThumbnail(std::uint32_t width, std::uint32_t height, std::uint32_t size) {
    // Nothing to shrink: "at least 1" would make a line out of a picture that has none.
    if (width == 0 || height == 0) return {0, 0};
    if (width <= size && height <= size) return {width, height};
    // The longer side becomes `size`; the other is scaled by the same factor and rounded.
    const std::uint64_t longer = std::max(width, height);
    const auto scaled = [&](std::uint64_t side) {
        const std::uint64_t rounded = (side * size + longer / 2) / longer;
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 1));
    };
    return {scaled(width), scaled(height)};
}

bool ThumbnailHasAlpha(const IndexedPicture& picture) {
    return picture.transparent >= 0 && picture.transparent <= 255;
}

void ShrinkPicture(const IndexedPicture& picture, ThumbnailShape shape,
                   std::vector<std::uint8_t>& out) {
    // An empty side has no pixel to cover any thumbnail pixel (and an empty picture's rows
    // may have no memory behind them at all).
    if (picture.width == 0 || picture.height == 0 || shape.width == 0 || shape.height == 0) {
        out.clear();
        return;
    }
    const bool alpha = ThumbnailHasAlpha(picture);
    const std::size_t channels = alpha ? 4 : 3;
    const std::vector<Span> columns = AxisSpans(picture.width, shape.width);
    const std::vector<Span> rows = AxisSpans(picture.height, shape.height);
    const std::array<Premultiplied, 256> colours = ColourTable(picture);
    out.assign(std::size_t{shape.width} * shape.height * channels, 0);

    // One source row shrunk across, then added into the output row it falls in and the next.
    std::vector<Premultiplied> across(shape.width);
    std::vector<Premultiplied> current(shape.width);
    std::vector<Premultiplied> next(shape.width);
    std::uint32_t currentRow = 0;

    const auto emit = [&](std::uint32_t row) {
        std::uint8_t* to = out.data() + std::size_t{row} * shape.width * channels;
        for (const Premultiplied& sum : current) {
            const float cover = sum[3];
            // Premultiplied sums divided by the cover give the colour of the visible part.
            const double divisor = cover > 0.0f ? cover : 1.0;
            for (int c = 0; c < 3; ++c) to[c] = LinearToSrgb(sum[c] / divisor);
            if (alpha) to[3] = static_cast<std::uint8_t>(std::lround(std::clamp(cover, 0.0f, 1.0f) * 255.0f));
            to += channels;
        }
    };

    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::fill(across.begin(), across.end(), Premultiplied{});
        const std::uint8_t* source = picture.pixels + std::size_t{y} * picture.width;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const Premultiplied& colour = colours[source[x]];
            const Span& span = columns[x];
            Premultiplied& first = across[span.first];
            for (int c = 0; c < 4; ++c) first[c] += colour[c] * span.weight;
            // AxisSpans gives a rest only where an output pixel follows.
            if (span.rest != 0.0f) {
                Premultiplied& second = across[span.first + 1];
                for (int c = 0; c < 4; ++c) second[c] += colour[c] * span.rest;
            }
        }

        const Span& span = rows[y];
        // Rows come in order and each reaches at most one output row further, so the output
        // row before span.first is complete.
        if (span.first != currentRow) {
            emit(currentRow);
            current.swap(next);
            std::fill(next.begin(), next.end(), Premultiplied{});
            currentRow = span.first;
        }
        for (std::uint32_t x = 0; x < shape.width; ++x) {
            for (int c = 0; c < 4; ++c) current[x][c] += across[x][c] * span.weight;
            if (span.rest != 0.0f)
                for (int c = 0; c < 4; ++c) next[x][c] += across[x][c] * span.rest;
        }
    }
    emit(currentRow);
}

std::uint64_t ThumbnailMemoryNeeded(std::uint32_t width, std::uint32_t height, std::uint32_t size) {
    const ThumbnailShape shape = FitThumbnail(width, height, size);
    const std::uint64_t indices = std::uint64_t{width} * height;
    const std::uint64_t spans = (std::uint64_t{width} + height) * sizeof(Span);
    const std::uint64_t rows = 3 * std::uint64_t{shape.width} * sizeof(Premultiplied);
    const std::uint64_t thumbnail = std::uint64_t{shape.width} * shape.height * 4;
    // The PNG: libspng's buffer and pitool's copy, each at most the raw rows (a filter byte
    // a row and zlib's stored blocks above them stay within the margin).
    const std::uint64_t png = 2 * (thumbnail + shape.height + thumbnail / 1000 + 1024);
    // libspng's row buffers and zlib's deflate state (about 256 KiB at its defaults).
    const std::uint64_t encoder = (std::uint64_t{1} << 20) + 4 * std::uint64_t{shape.width} * 4;
    return kPiReaderBytes + indices + spans + rows + thumbnail + png + encoder;
}

}  // namespace mirelbok::pitool
