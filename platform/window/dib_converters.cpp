// Run-length and 16-bit DIB pixels, decoded with every read checked against the stream.
#include "platform/window/dib_converters.h"

#include <bit>
#include <cstring>

namespace mirelbok::window_layer {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

struct ColourField {
    int shift = 0;
    int bits = 0;
};

ColourField FieldOf(std::uint32_t mask) {
    if (mask == 0) return {};
    const int shift = std::countr_zero(mask);
    // Only the lowest run of set bits counts; masks with gaps are not colour fields.
    const int bits = std::countr_one(mask >> shift);
    return {shift, std::min(bits, 16)};
}

// The nearest 8-bit level, so that a field's largest value is 255 and its steps even.
std::uint32_t Widen(std::uint32_t value, int bits) {
    if (bits == 0) return 0;
    if (bits >= 8) return value >> (bits - 8);
    const std::uint32_t largest = (1u << bits) - 1;
    return (value * 255 + largest / 2) / largest;
}

}  // namespace

QImage DecodeRunLength(const DibLayout& layout, const std::vector<std::uint32_t>& colours,
                       const BYTE* stream, std::size_t size) {
    QImage image(layout.width, layout.height, QImage::Format_ARGB32);
    if (image.isNull()) return image;
    image.fill(0);
    const bool fourBits = layout.compression == BI_RLE4;
    std::int64_t x = 0;
    std::int64_t y = 0;  // from the bottom
    auto put = [&](unsigned index) {
        if (x < layout.width && y < layout.height) {
            auto* row = reinterpret_cast<std::uint32_t*>(
                image.scanLine(static_cast<int>(layout.height - 1 - y)));
            row[x] = kOpaque | (index < colours.size() ? colours[index] : 0);
        }
        ++x;
    };
    std::size_t at = 0;
    while (at + 2 <= size && y < layout.height) {
        const unsigned count = stream[at];
        const unsigned value = stream[at + 1];
        at += 2;
        if (count > 0) {  // a run of one index, or of two alternating nibbles
            for (unsigned i = 0; i < count; ++i)
                put(fourBits ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) {  // end of row
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // move right and up
            if (at + 2 > size) break;
            x += stream[at];
            y += stream[at + 1];
            at += 2;
        } else {  // `value` indices as they stand, padded to a 16-bit boundary
            const std::size_t bytes = fourBits ? (value + 1) / 2 : value;
            if (bytes > size - at) break;
            for (unsigned i = 0; i < value; ++i) {
                const BYTE byte = stream[at + (fourBits ? i / 2 : i)];
                put(fourBits ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += bytes + (bytes & 1);
        }
    }
    return image;
}

QImage DecodeSixteenBits(const DibLayout& layout, const BYTE* info, const BYTE* bits,
                         std::size_t rows) {
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // 5-5-5 unless the header says
    if (layout.compression == BI_BITFIELDS) std::memcpy(masks, info + 40, sizeof masks);
    const ColourField red = FieldOf(masks[0]);
    const ColourField green = FieldOf(masks[1]);
    const ColourField blue = FieldOf(masks[2]);
    QImage image(layout.width, static_cast<int>(rows), QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t stored = layout.topDown ? y : rows - 1 - y;
        const BYTE* source = bits + stored * layout.stride;
        auto* target = reinterpret_cast<std::uint32_t*>(image.scanLine(static_cast<int>(y)));
        for (std::int32_t x = 0; x < layout.width; ++x) {
            const std::uint32_t pixel = source[2 * x] | (source[2 * x + 1] << 8);
            auto field = [pixel](const ColourField& f) {
                return Widen((pixel >> f.shift) & ((1u << f.bits) - 1), f.bits);
            };
            target[x] = kOpaque | (field(red) << 16) | (field(green) << 8) | field(blue);
        }
    }
    return image;
}

}  // namespace mirelbok::window_layer
