// Reads and checks the header of a packed DIB.
#include "window/dib_layout.h"

#include <cstring>

namespace mirelbok::window_layer {
namespace {

template <typename Value>
Value Read(const BYTE* bytes, std::size_t at) {
    Value value;
    std::memcpy(&value, bytes + at, sizeof value);  // little-endian, as the platform is
    return value;
}

bool KnownBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
           bitCount == 24 || bitCount == 32;
}

}  // namespace

std::optional<DibLayout> ReadDibLayout(const BYTE* info) {
    DibLayout layout;
    layout.headerSize = Read<std::uint32_t>(info, 0);
    std::uint32_t colourUsed = 0;
    std::uint32_t sizeImage = 0;
    int planes = 0;
    std::int64_t height = 0;
    if (layout.headerSize == 12) {
        layout.coreHeader = true;
        layout.width = Read<std::uint16_t>(info, 4);
        height = Read<std::uint16_t>(info, 6);
        planes = Read<std::uint16_t>(info, 8);
        layout.bitCount = Read<std::uint16_t>(info, 10);
        if (layout.bitCount == 16 || layout.bitCount == 32) return std::nullopt;
    } else if (layout.headerSize == 40 || layout.headerSize == 108 || layout.headerSize == 124) {
        layout.width = Read<std::int32_t>(info, 4);
        height = Read<std::int32_t>(info, 8);
        planes = Read<std::uint16_t>(info, 12);
        layout.bitCount = Read<std::uint16_t>(info, 14);
        layout.compression = Read<std::uint32_t>(info, 16);
        sizeImage = Read<std::uint32_t>(info, 20);
        colourUsed = Read<std::uint32_t>(info, 32);
    } else {
        return std::nullopt;
    }
    if (planes != 1 || !KnownBitCount(layout.bitCount)) return std::nullopt;
    layout.topDown = height < 0;
    if (layout.topDown) height = -height;
    if (layout.width <= 0 || layout.width > kMaxDibWidth || height == 0 || height > kMaxDibHeight)
        return std::nullopt;
    layout.height = static_cast<std::int32_t>(height);

    switch (layout.compression) {
    case BI_RGB: break;
    case BI_RLE8:
    case BI_RLE4:
        if (layout.bitCount != (layout.compression == BI_RLE8 ? 8 : 4) || layout.topDown)
            return std::nullopt;
        layout.runLength = true;
        break;
    case BI_BITFIELDS:
        if (layout.bitCount != 16 && layout.bitCount != 32) return std::nullopt;
        if (layout.headerSize == 40) layout.maskBytes = 12;  // larger headers hold them
        break;
    default: return std::nullopt;
    }

    layout.colourTableOffset = layout.headerSize + layout.maskBytes;
    if (layout.bitCount <= 8) {
        const std::size_t full = std::size_t{1} << layout.bitCount;
        // More entries than pixel values can name are never read.
        layout.colourCount = colourUsed != 0 && colourUsed < full ? colourUsed : full;
    }
    const std::size_t rowBits = static_cast<std::size_t>(layout.width) * layout.bitCount;
    layout.stride = (rowBits + 31) / 32 * 4;
    if (layout.runLength) {
        // An encoder spends at most two bytes per pixel, two per row end and two to close;
        // twice that leaves room for padding, and a larger size is no stream of this
        // picture but a damaged header that would send the copy through foreign memory.
        const std::size_t pixels = static_cast<std::size_t>(layout.width) * layout.height;
        const std::size_t longest =
            2 * (2 * pixels + 2 * static_cast<std::size_t>(layout.height) + 2);
        if (sizeImage == 0 || sizeImage > longest) return std::nullopt;
        layout.imageBytes = sizeImage;
    }
    return layout;
}

}  // namespace mirelbok::window_layer
