// PNG files for the tools' tests, written with libspng.
#include "tests/tools/png_maker.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace mirelbok::testing {

// The steps keep the order libspng needs: options and header first, then palette and tRNS, then
// the pixels, and last the finished buffer. A failed step is recorded by EXPECT_EQ and the
// function goes on, because a function that returns a value cannot use ASSERT.
Bytes MakePng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType,
              std::uint8_t depth, const Bytes& pixels, const Bytes& palette, const Bytes& alpha,
              PngInterlace interlace) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                &spng_ctx_free);
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = depth;
    ihdr.color_type = colourType;
    if (interlace == PngInterlace::kAdam7) ihdr.interlace_method = SPNG_INTERLACE_ADAM7;
    EXPECT_EQ(spng_set_ihdr(context.get(), &ihdr), 0);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255};
        EXPECT_EQ(spng_set_plte(context.get(), &plte), 0);
    }
    spng_trns trns{};
    // An empty list writes no tRNS chunk at all. A list shorter than the palette leaves the
    // entries after it opaque, as PNG defines.
    if (!alpha.empty()) {
        trns.n_type3_entries = static_cast<std::uint32_t>(alpha.size());
        std::copy(alpha.begin(), alpha.end(), trns.type3_alpha);
        EXPECT_EQ(spng_set_trns(context.get(), &trns), 0);
    }
    EXPECT_EQ(spng_encode_image(context.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    std::size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(context.get(), &length, &error);
    Bytes png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    // libspng hands the buffer over to the caller, and freeing the context does not free it, so it
    // is released here once its bytes are copied.
    std::free(buffer);
    return png;
}

Bytes MakeIndexedPng(std::uint32_t width, std::uint32_t height, int colours) {
    Bytes pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    // The integer division y / 2 gives rows 0 and 1 the same indices, rows 2 and 3 the next ones,
    // and so on; an odd height leaves the last row without a partner.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<std::uint8_t>((x + y / 2) % static_cast<std::uint32_t>(colours)));
    Bytes palette;
    // Green, 255 - i, differs for each i up to 255, which alone keeps up to 256 colours distinct.
    for (int i = 0; i < colours; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                                       static_cast<std::uint8_t>(i * 5 + 9)});
    return MakePng(width, height, SPNG_COLOR_TYPE_INDEXED, 8, pixels, palette);
}

}  // namespace mirelbok::testing
