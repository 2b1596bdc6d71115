// The shown part of a DIB as 32-bit pixels: colour-table pictures through one 256-entry
// table, 24-bit ones from their bytes, 16- and 32-bit ones through the layer's converters,
// and run-length streams expanded up to the part's top row.
#include "window/dib_rows.h"

#include <algorithm>
#include <array>

#include "window/dib_converters.h"

namespace mirelbok::window_layer {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

using IndexTable = std::array<std::uint32_t, 256>;

// Every value a pixel of a colour-table picture can hold, as the opaque colour it shows.
// Values past the table show black, except that a 1-bit picture whose table holds one colour
// shows its value 1 in white: two-colour pictures fall back on black and white.
IndexTable IndexColours(const DibLayout& layout, const std::vector<std::uint32_t>& colours) {
    IndexTable table;
    table.fill(kOpaque);
    for (std::size_t i = 0; i < colours.size() && i < table.size(); ++i)
        table[i] = kOpaque | colours[i];
    if (layout.bitCount == 1 && colours.size() == 1) table[1] = kOpaque | 0xFFFFFF;
    return table;
}

// One stored row's columns [first, first + count) into `out`.
void IndexRow(const BYTE* row, int bitCount, const IndexTable& table, std::int64_t first,
              int count, std::uint32_t* out) {
    switch (bitCount) {
    case 8:
        for (int i = 0; i < count; ++i) out[i] = table[row[first + i]];
        break;
    case 4:  // the high nibble first
        for (std::int64_t x = first; x < first + count; ++x)
            *out++ = table[x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F];
        break;
    default:  // 1 bit, the highest bit first
        for (std::int64_t x = first; x < first + count; ++x)
            *out++ = table[(row[x / 8] >> (7 - x % 8)) & 1];
        break;
    }
}

void TwentyFourBitRow(const BYTE* row, std::int64_t first, int count, std::uint32_t* out) {
    const BYTE* pixel = row + 3 * first;
    for (int i = 0; i < count; ++i, pixel += 3)  // blue, green, red
        out[i] = kOpaque | (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) |
                 pixel[0];
}

// The stream from its first row (the bottom one) up to the part's top row; later rows
// cannot reach back into the part, as the stream only moves right and up. Positions the
// part holds and the stream skips keep alpha 0. The stream ends at its end code or at its
// last whole code, whichever comes first.
void ExpandRunLength(const DibLayout& layout, const IndexTable& table, const BYTE* stream,
                     std::size_t size, const DibPart& part, QImage& image) {
    image.fill(0);
    const bool fourBits = layout.compression == BI_RLE4;
    std::int64_t x = 0;
    std::int64_t y = 0;  // from the bottom
    std::uint32_t* row = nullptr;  // the part's row y, or null when the part does not hold y
    auto findRow = [&] {
        const bool inside = y >= part.rowFirst && y < part.rowEnd;
        row = inside ? reinterpret_cast<std::uint32_t*>(
                           image.scanLine(static_cast<int>(part.rowEnd - 1 - y)))
                     : nullptr;
    };
    // Puts the values of a run of `count` positions from x that fall inside the part's
    // columns; `valueAt` gives the run's i-th value.
    auto putRun = [&](unsigned count, auto valueAt) {
        if (!row) return;
        const std::int64_t from = std::max(x, part.columnFirst);
        const std::int64_t to = std::min(x + count, part.columnEnd);
        for (std::int64_t column = from; column < to; ++column)
            row[column - part.columnFirst] = table[valueAt(static_cast<unsigned>(column - x))];
    };
    findRow();
    std::size_t at = 0;
    while (at + 2 <= size && y < part.rowEnd) {
        const unsigned count = stream[at];
        const unsigned value = stream[at + 1];
        at += 2;
        if (count > 0) {  // a run of one index, or of two alternating nibbles
            putRun(count, [&](unsigned i) {
                return fourBits ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
            });
            x += count;
            continue;
        }
        if (value == 0) {  // end of row
            x = 0;
            ++y;
            findRow();
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // move right and up
            if (at + 2 > size) break;
            x += stream[at];
            y += stream[at + 1];
            at += 2;
            findRow();
        } else {  // `value` indices as they stand, padded to a 16-bit boundary
            const std::size_t bytes = fourBits ? (value + 1) / 2 : value;
            if (bytes > size - at) break;
            const BYTE* indices = stream + at;
            putRun(value, [&](unsigned i) -> unsigned {
                return fourBits ? (i % 2 == 0 ? indices[i / 2] >> 4 : indices[i / 2] & 0x0F)
                                : indices[i];
            });
            x += value;
            at += bytes + (bytes & 1);
        }
    }
}

}  // namespace

QImage ConvertDibPart(const DibLayout& layout, const BYTE* info,
                      const std::vector<std::uint32_t>& colours, const BYTE* bits,
                      std::size_t size, const DibPart& part) {
    const int width = static_cast<int>(part.columnEnd - part.columnFirst);
    const int rows = static_cast<int>(part.rowEnd - part.rowFirst);
    if (layout.runLength) {
        QImage image(width, rows, QImage::Format_ARGB32);
        if (!image.isNull())
            ExpandRunLength(layout, IndexColours(layout, colours), bits, size, part, image);
        return image;
    }
    // The part's lowest stored row; stored rows follow each other `stride` bytes apart. The
    // offset is taken in 64 bits: 32767 rows of 65536 bytes come within a row of 2^31.
    const BYTE* lowest =
        bits + static_cast<std::uint64_t>(part.rowFirst - part.bandFirst) * layout.stride;
    if (layout.bitCount == 16 || layout.bitCount == 32) {
        // The converters read `width` pixels from each row's start: the part's first column
        // is made that start, the rows keeping their stride.
        DibLayout columns = layout;
        columns.width = width;
        const BYTE* first = lowest + layout.bitCount / 8 * part.columnFirst;
        return layout.bitCount == 16
                   ? DecodeSixteenBits(columns, info, first, static_cast<std::size_t>(rows))
                   : DecodeThirtyTwoBits(columns, info, first, static_cast<std::size_t>(rows));
    }
    QImage image(width, rows, QImage::Format_ARGB32);
    if (image.isNull()) return image;
    const IndexTable table = layout.bitCount <= 8 ? IndexColours(layout, colours) : IndexTable{};
    for (int i = 0; i < rows; ++i) {
        // Image rows go top first: up the stored rows of a bottom-up picture, down otherwise.
        const int stored = layout.topDown ? i : rows - 1 - i;
        const BYTE* source = lowest + static_cast<std::size_t>(stored) * layout.stride;
        auto* target = reinterpret_cast<std::uint32_t*>(image.scanLine(i));
        if (layout.bitCount <= 8)
            IndexRow(source, layout.bitCount, table, part.columnFirst, width, target);
        else
            TwentyFourBitRow(source, part.columnFirst, width, target);
    }
    return image;
}

}  // namespace mirelbok::window_layer
