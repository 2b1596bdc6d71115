// One colour channel of a 16- or 32-bit DIB pixel: where its mask places it, and its value
// widened to the nearest 8-bit level. Shared by everything that turns such pixels into colours.
#pragma once

#include <bit>
#include <cstdint>

namespace mirelbok {

struct ColourField {
    int shift = 0;  // the lowest bit of the channel
    int bits = 0;   // its width: 0 for a channel the picture does not have
};

// The channel that `mask` names: its lowest run of set bits. A mask with gaps is no colour
// field; taking its lowest run still shows something of such a picture.
constexpr ColourField ColourFieldOf(std::uint32_t mask) {
    if (mask == 0) return {};
    const int shift = std::countr_zero(mask);
    return {shift, std::countr_one(mask >> shift)};
}

// The nearest 8-bit level of a `bits`-wide value, so that 0 stays 0, the largest value gives
// 255 and the steps between are as even as 8 bits allow. The largest value is odd, so no
// value falls halfway between two levels. The product is formed in 64 bits: value * 255
// overflows 32 bits once the field is wider than 24 bits.
constexpr std::uint8_t WidenChannel(std::uint32_t value, int bits) {
    if (bits <= 0) return 0;
    const std::uint64_t largest = bits >= 32 ? 0xFFFFFFFFu : (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>(((value & largest) * 255 + largest / 2) / largest);
}

// The channel's 8-bit level in a pixel.
constexpr std::uint8_t ChannelLevel(std::uint32_t pixel, ColourField field) {
    if (field.bits == 0) return 0;
    return WidenChannel(pixel >> field.shift, field.bits);
}

}  // namespace mirelbok
