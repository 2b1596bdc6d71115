// 16- and 32-bit DIB pixels as 32-bit colours, each channel widened to its nearest 8-bit level.
#include "window/dib_converters.h"

#include <array>
#include <cstring>

#include "platform/dib_colour_field.h"

namespace mirelbok::window_layer {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// The three channels of 16- or 32-bit pixels: the header's masks with bit fields (which
// stand at the same place after a 40-byte header and inside the larger ones), else 5-5-5 or
// 8-8-8.
std::array<ColourField, 3> FieldsOf(const DibLayout& layout, const BYTE* info) {
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (layout.bitCount == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    if (layout.compression == BI_BITFIELDS) std::memcpy(masks, info + 40, sizeof masks);
    return {ColourFieldOf(masks[0]), ColourFieldOf(masks[1]), ColourFieldOf(masks[2])};
}

// A channel's 8-bit levels. Fields of up to 8 bits, which nearly every picture has, are
// widened once per value into a table rather than once per pixel with a 64-bit division.
struct ChannelReader {
    ColourField field;
    bool tabled = false;
    std::array<std::uint8_t, 256> levels{};

    explicit ChannelReader(ColourField f) : field(f), tabled(f.bits <= 8) {
        if (!tabled) return;
        for (std::uint32_t value = 0; value < (1u << field.bits); ++value)
            levels[value] = WidenChannel(value, field.bits);
    }
    std::uint32_t Level(std::uint32_t pixel) const {
        if (!tabled) return ChannelLevel(pixel, field);
        return levels[(pixel >> field.shift) & ((1u << field.bits) - 1)];
    }
};

// `rows` stored rows of 2- or 4-byte little-endian pixels, top first, each channel widened
// to its nearest 8-bit level.
QImage DecodeMaskedRows(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                        std::size_t rows) {
    const std::array<ColourField, 3> fields = FieldsOf(layout, info);
    const ChannelReader red(fields[0]), green(fields[1]), blue(fields[2]);
    const std::size_t bytes = layout.bitCount / 8;
    QImage image(layout.width, static_cast<int>(rows), QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t stored = layout.topDown ? y : rows - 1 - y;
        const BYTE* source = bits + stored * layout.stride;
        auto* target = reinterpret_cast<std::uint32_t*>(image.scanLine(static_cast<int>(y)));
        for (std::int32_t x = 0; x < layout.width; ++x) {
            const BYTE* at = source + bytes * x;
            std::uint32_t pixel = at[0] | (at[1] << 8);
            if (bytes == 4) pixel |= (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
            target[x] = kOpaque | (red.Level(pixel) << 16) | (green.Level(pixel) << 8) |
                        blue.Level(pixel);
        }
    }
    return image;
}

}  // namespace

QImage DecodeSixteenBits(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                         std::size_t rows) {
    return DecodeMaskedRows(layout, info, bits, rows);
}

QImage DecodeThirtyTwoBits(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                           std::size_t rows) {
    return DecodeMaskedRows(layout, info, bits, rows);
}

}  // namespace mirelbok::window_layer
