// The sum behind pitool encode's memory cap: each stage's buffers as encode.cpp allocates and
// frees them, and the encoder's own bound.
#include "tools/pitool/encode_memory.h"

#include <algorithm>

#include "mirelbok/pi.h"

namespace mirelbok::pitool {
namespace {

// Palettes, comments, the colour maps of the exact-colour and default-palette matches, option
// text: small things that every stage holds, rounded up generously.
constexpr std::uint64_t kSmallBytes = std::uint64_t{1} << 20;

}  // namespace

std::uint64_t QuantizerBytes(std::uint64_t pixels) {
    // Measured at its peak (remapping with dithering): up to about 4.2 million pixels it keeps
    // the picture as four floats a pixel and its contrast maps, 34 bytes a pixel in all; past
    // that it converts rows as it goes and holds at most 78 MB (at 2048 x 2049), less as
    // pictures grow. Both are rounded up here.
    constexpr std::uint64_t kWholePictureLimit = std::uint64_t{1} << 22;
    if (pixels <= kWholePictureLimit) return 36 * pixels + (std::uint64_t{8} << 20);
    return std::uint64_t{96} << 20;
}

std::uint64_t PngReaderBytes(std::uint64_t width, std::uint64_t height, int indexBits,
                             bool interlaced) {
    constexpr std::uint64_t kDecoderBytes = std::uint64_t{4} << 20;
    const std::uint64_t stride = (width * static_cast<std::uint64_t>(indexBits) + 7) / 8;
    const std::uint64_t packed = interlaced && indexBits < 8 ? stride * height : stride;
    return kDecoderBytes + kPngChunkCacheLimit + packed;
}

std::uint64_t BmpReaderBytes(std::uint64_t rowBytes) {
    constexpr std::uint64_t kPrefixBytes = 40 + 12 + 4 * 256;
    return kPrefixBytes + rowBytes;
}

std::uint64_t EncodeMemoryNeeded(const PictureShape& shape, const EncodeWork& work) {
    const std::uint64_t pixels = shape.width * shape.height;
    // The mark of each transparent pixel is held, a bit each, until the indices are made.
    const std::uint64_t marks = shape.alpha ? pixels / 8 + 1 : 0;
    const std::uint64_t asRead = (shape.indexed ? pixels : 3 * pixels) + marks;
    const std::uint64_t reading = shape.readerBytes + asRead;

    // Red, green, blue with the indices made from them; an indexed picture is turned into red,
    // green, blue while its indices are still held, which are let go before new ones are made.
    std::uint64_t fitting = pixels;
    if (!shape.indexed || work.recolour) {
        // An indexed picture's transparent pixels are marked as its colours are taken.
        fitting = 4 * pixels + (shape.alpha || shape.indexed ? pixels / 8 + 1 : 0);
        if (work.quantize) fitting += QuantizerBytes(pixels);
    }

    // The picture as read is let go once the indices are made; the face's bound counts its
    // own copy of them.
    const auto side = [](std::uint64_t value) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    };
    const std::uint64_t encoding =
        pixels + mirelbok_pi_encode_memory_bound(side(shape.width), side(shape.height),
                                                 static_cast<std::uint32_t>(work.planes),
                                                 work.effort);
    return std::max({reading, fitting, encoding}) + kSmallBytes;
}

}  // namespace mirelbok::pitool
