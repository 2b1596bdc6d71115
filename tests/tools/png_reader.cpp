// PNG reading for the tests: the stored samples, untouched by any colour conversion.
#include "tests/tools/png_reader.h"

#include <spng.h>

#include <algorithm>
#include <memory>

namespace mirelbok::testing {

// Decodes a PNG held in memory into an IndexedPng, and works out the depth and palette a test
// should expect of it. ReadIndexedPng takes the header first, since the depth and colour type
// stored from it decide how the decoded bytes are unpacked at the end. FitPng gets its depth from
// DepthHolding, and HasFittedDepth sets that against the depth that was read.
bool ReadIndexedPng(const Bytes& file, IndexedPng& png, std::string& error) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    auto failed = [&error](int code) {
        if (code == 0) return false;
        error = spng_strerror(code);
        return true;
    };
    if (!context) {
        error = "no decoder context";
        return false;
    }
    if (failed(spng_set_png_buffer(context.get(), file.data(), file.size()))) return false;

    spng_ihdr ihdr{};
    if (failed(spng_get_ihdr(context.get(), &ihdr))) return false;
    png.width = ihdr.width;
    png.height = ihdr.height;
    png.bitDepth = ihdr.bit_depth;
    png.colourType = ihdr.color_type;

    spng_plte plte{};
    if (spng_get_plte(context.get(), &plte) == 0) {
        png.palette.clear();
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            png.palette.push_back(plte.entries[i].red);
            png.palette.push_back(plte.entries[i].green);
            png.palette.push_back(plte.entries[i].blue);
        }
    }

    spng_trns trns{};
    png.hasTrns = spng_get_trns(context.get(), &trns) == 0;
    if (png.hasTrns) png.trns.assign(trns.type3_alpha, trns.type3_alpha + trns.n_type3_entries);
    std::uint32_t count = 0;
    // With a null array the call only reports the count; the second call fills the array sized
    // from it.
    if (spng_get_text(context.get(), nullptr, &count) == 0 && count > 0) {
        std::vector<spng_text> texts(count);
        if (failed(spng_get_text(context.get(), texts.data(), &count))) return false;
        for (const spng_text& text : texts)
            png.texts.push_back({text.keyword, text.type, text.compression_flag != 0,
                                 std::string(text.text, text.length)});
    }
    spng_phys phys{};
    png.hasPhys = spng_get_phys(context.get(), &phys) == 0;
    if (png.hasPhys) {
        png.physX = phys.ppu_x;
        png.physY = phys.ppu_y;
        png.physUnit = phys.unit_specifier;
    }

    // SPNG_FMT_PNG keeps the stored form: for indexed pictures, the indices, packed below
    // 8 bits a pixel, which are spread to one a byte here.
    std::size_t size = 0;
    if (failed(spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &size))) return false;
    Bytes stored(size);
    if (failed(spng_decode_image(context.get(), stored.data(), size, SPNG_FMT_PNG, 0))) return false;
    if (png.colourType != SPNG_COLOR_TYPE_INDEXED || png.bitDepth == 8) {
        png.pixels = std::move(stored);
        return true;
    }
    // Each row starts on a new byte, so its bits are rounded up: 5 pixels of 2 bits take 10 bits,
    // hence 2 bytes.
    const std::size_t stride = (std::size_t{png.width} * png.bitDepth + 7) / 8;
    const int depth = png.bitDepth;
    png.pixels.clear();
    for (std::uint32_t y = 0; y < png.height; ++y)
        for (std::uint32_t x = 0; x < png.width; ++x) {
            const std::size_t bit = std::size_t{x} * depth;
            // The leftmost pixel has the highest bits: at depth 2, x = 0 shifts by 6 and x = 3 by
            // 0.
            const int shift = 8 - depth - static_cast<int>(bit % 8);
            png.pixels.push_back(static_cast<std::uint8_t>(
                (stored[y * stride + bit / 8] >> shift) & ((1 << depth) - 1)));
        }
    return true;
}

FittedPng FitPng(const Bytes& indices, const Bytes& palette, int transparent) {
    unsigned highest = 0;
    for (std::uint8_t i : indices) highest = std::max<unsigned>(highest, i);
    // An entry is three bytes: in a 48-byte palette index 15 counts (45 < 48), index 16 does not.
    if (transparent >= 0 && 3u * transparent < palette.size())
        highest = std::max<unsigned>(highest, static_cast<unsigned>(transparent));
    FittedPng fitted{DepthHolding(highest), palette};
    // A short palette is not padded: at depth 4, 768 bytes are cut to 48, but 30 stay 30.
    fitted.palette.resize(std::min<std::size_t>(palette.size(), 3u << fitted.bitDepth));
    return fitted;
}

bool HasFittedDepth(const IndexedPng& png, const FittedPng& fitted) {
    if (png.bitDepth == fitted.bitDepth) return true;
    // The product is taken in 64 bits so that it cannot wrap. A 256 x 256 picture is already too
    // large for this exception.
    return png.bitDepth == 8 && std::uint64_t{png.width} * png.height < kSmallPngPixels;
}

// Doubling steps through 1, 2, 4 and 8: a highest index of 3 gives 2, and 4 already needs 4.
int DepthHolding(unsigned highest) {
    for (int depth = 1;; depth *= 2)
        if (highest < (1u << depth)) return depth;
}

}  // namespace mirelbok::testing
