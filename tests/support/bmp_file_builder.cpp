/*
 * Builds a BMP file in memory from separate byte buffers: colour table, rows and info header. They
 * are joined behind a 14-byte file header only when complete, because the offset and size fields
 * there depend on their lengths. One pass over the pixels packs plain rows and collects colour
 * indices; run-length compression then replaces the plain rows with runs made from those indices.
 * The rows must be final before the info header is written, since it records their size.
 * Multi-byte fields all go through the two append helpers, which fix the byte order.
 */
#include "tests/support/bmp_file_builder.h"

#include <bit>
#include <cstddef>

namespace mirelbok::testing {
namespace {

// The shift binds tighter than the mask, so 0x102030 gives 0x10 here.
int Red(std::uint32_t colour) { return colour >> 16 & 255; }
int Green(std::uint32_t colour) { return colour >> 8 & 255; }
int Blue(std::uint32_t colour) { return colour & 255; }

// Low byte first: 2835, which is 0x0B13, becomes 0x13, 0x0B.
void AppendU16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(Bytes& bytes, std::uint32_t value) {
    AppendU16(bytes, static_cast<std::uint16_t>(value));
    AppendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// Rows of indices in file order as runs of one colour (RLE4: the colour in both nibbles), each
// row ended by an end of line and the last by an end of bitmap.
Bytes EncodeRunLength(const std::vector<std::vector<int>>& rows, bool fourBit) {
    Bytes data;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::vector<int>& row = rows[y];
        for (std::size_t x = 0; x < row.size();) {
            // A run starts at one pixel, so each pass moves x forward. It stops at 255 because the
            // count is a single byte; 300 equal pixels become runs of 255 and 45.
            std::size_t run = 1;
            while (x + run < row.size() && row[x + run] == row[x] && run < 255) ++run;
            data.push_back(static_cast<std::uint8_t>(run));
            // The count is in pixels for RLE4 too. An index must fit in four bits there, or the
            // two nibbles would mix.
            data.push_back(static_cast<std::uint8_t>(fourBit ? row[x] << 4 | row[x] : row[x]));
            x += run;
        }
        data.push_back(0);
        // The last row gets 0, 1 instead of 0, 0, not both. With no rows the data stays empty,
        // without an end of bitmap.
        data.push_back(y + 1 == rows.size() ? 1 : 0);
    }
    return data;
}

// An 8-bit channel value placed in `mask`: its top bits for a narrower mask, shifted up for a
// wider one.
std::uint32_t PackChannel(int value, std::uint32_t mask) {
    // An empty mask has no lowest bit: countr_zero would give 32, and shifting a 32-bit value that
    // far is undefined.
    if (mask == 0) return 0;
    // The bit count serves as the channel's width, so the mask's bits must be contiguous. For 0x80
    // in mask 0x07E0, six bits give 0x80 >> 2 = 0x20, then << 5 gives 0x400.
    const int bits = std::popcount(mask);
    const std::uint32_t level = bits >= 8 ? static_cast<std::uint32_t>(value) << (bits - 8)
                                          : static_cast<std::uint32_t>(value) >> (8 - bits);
    return level << std::countr_zero(mask);
}

}  // namespace

Bytes BuildBmpFile(int width, int height, const std::vector<std::uint32_t>& pixels,
                   const std::vector<std::uint32_t>& table, const BmpLayout& layout) {
    const std::uint16_t bits = layout.bitCount;
    const bool core = layout.infoSize == 12;
    const bool rle = layout.compression == kBmpRle8 || layout.compression == kBmpRle4;
    const bool bitfields = layout.compression == kBmpBitFields;
    std::array<std::uint32_t, 3> masks = layout.masks;
    if (!bitfields)
        masks = bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x3E0, 0x1F}
                           : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};

    // An explicit count wins, even 0, then clrUsed, then the full table for the depth. With
    // tableEntries 16 and clrUsed 300, 16 entries are written while the header still says 300.
    const std::size_t entries = layout.tableEntries >= 0 ? static_cast<std::size_t>(layout.tableEntries)
                                : layout.clrUsed != 0    ? layout.clrUsed
                                : bits <= 8              ? std::size_t{1} << bits
                                                         : 0;
    Bytes colours;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t c = i < table.size() ? table[i] : 0;
        colours.push_back(static_cast<std::uint8_t>(Blue(c)));
        colours.push_back(static_cast<std::uint8_t>(Green(c)));
        colours.push_back(static_cast<std::uint8_t>(Red(c)));
        if (!core) colours.push_back(0);
    }

    std::vector<std::vector<int>> indices;  // in file order, for run-length data
    Bytes rows;
    // Rows are padded to a multiple of 4 bytes: 9 pixels of 1 bit take (9 + 31) / 32 * 4 = 4
    // bytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    for (int r = 0; r < height; ++r) {
        const int y = layout.topDown ? r : height - 1 - r;
        // The zero fill supplies the padding and lets the narrow depths OR their pixels into
        // place.
        Bytes row(stride, 0);
        std::vector<int> rowIndices;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            if (bits <= 8) {
                const int index = static_cast<int>(p);
                rowIndices.push_back(index);
                const int bit = x * bits;
                // The leftmost pixel takes the highest bits: at 2 bits, pixel 1 starts at bit 2
                // and is shifted by 8 - 2 - 2 = 4. An index too large for the depth would spill
                // into its neighbour's bits.
                row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
            } else if (bits == 24) {
                row[3 * x] = static_cast<std::uint8_t>(Blue(p));
                row[3 * x + 1] = static_cast<std::uint8_t>(Green(p));
                row[3 * x + 2] = static_cast<std::uint8_t>(Red(p));
            } else {
                const std::uint32_t packed = PackChannel(Red(p), masks[0]) |
                                             PackChannel(Green(p), masks[1]) |
                                             PackChannel(Blue(p), masks[2]);
                // The packed pixel is stored low byte first, two bytes at 16 bits and four at 32.
                for (int i = 0; i < bits / 8; ++i)
                    row[x * (bits / 8) + i] = static_cast<std::uint8_t>(packed >> (8 * i));
            }
        }
        indices.push_back(rowIndices);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    // Runs have no row padding, so the plain rows are dropped whole. Indices are collected only up
    // to 8 bits per pixel, which run-length data therefore needs.
    if (rle) rows = EncodeRunLength(indices, layout.compression == kBmpRle4);

    Bytes info;
    AppendU32(info, layout.infoSize);
    // The core header stores width and height as 16-bit words, so larger values lose their upper
    // bits.
    if (core) {
        AppendU16(info, static_cast<std::uint16_t>(width));
        AppendU16(info, static_cast<std::uint16_t>(height));
        AppendU16(info, 1);
        AppendU16(info, bits);
    } else {
        AppendU32(info, static_cast<std::uint32_t>(width));
        // The cast keeps the two's complement form, so -2 is written as 0xFFFFFFFE.
        AppendU32(info, static_cast<std::uint32_t>(layout.topDown ? -height : height));
        AppendU16(info, 1);
        AppendU16(info, bits);
        AppendU32(info, layout.compression);
        AppendU32(info, layout.sizeImage ? static_cast<std::uint32_t>(rows.size()) : 0);
        AppendU32(info, static_cast<std::uint32_t>(layout.pelsPerMeter));
        AppendU32(info, static_cast<std::uint32_t>(layout.pelsPerMeter));
        AppendU32(info, layout.clrUsed);
        AppendU32(info, 0);
        // A 40-byte header is followed by the masks with bit fields; the longer headers hold
        // them, zero without bit fields.
        if (layout.infoSize >= 52 || (layout.infoSize == 40 && bitfields))
            for (std::uint32_t mask : masks) AppendU32(info, bitfields ? mask : 0);
        if (layout.infoSize >= 56) AppendU32(info, 0);            // alpha mask
        if (layout.infoSize >= 108) AppendU32(info, 0x73524742);  // colour space "sRGB"
        // Zeroes the remaining fields of the long headers and brings the buffer to its declared
        // size, plus 12 bytes when the masks follow a 40-byte header. The row offset below relies
        // on this length.
        info.resize(layout.infoSize + (layout.infoSize == 40 && bitfields ? 12 : 0), 0);
    }

    // The gap counts towards the offset, so a reader that follows it skips the filler.
    const std::uint32_t offBits =
        static_cast<std::uint32_t>(14 + info.size() + colours.size() + layout.gap);
    Bytes file{'B', 'M'};
    AppendU32(file, static_cast<std::uint32_t>(offBits + rows.size() + layout.trailing));
    AppendU32(file, 0);
    AppendU32(file, offBits);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), colours.begin(), colours.end());
    file.insert(file.end(), layout.gap, 0xA5);
    file.insert(file.end(), rows.begin(), rows.end());
    file.insert(file.end(), layout.trailing, 0x5A);
    return file;
}

}  // namespace mirelbok::testing
