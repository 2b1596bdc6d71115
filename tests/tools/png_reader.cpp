// PNG reading for the tests: the stored samples, untouched by any colour conversion.
#include "tests/tools/png_reader.h"

#include <spng.h>

#include <memory>

namespace mirelbok::testing {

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

    // SPNG_FMT_PNG keeps the stored form: for 8-bit indexed pictures, the indices.
    std::size_t size = 0;
    if (failed(spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &size))) return false;
    png.pixels.resize(size);
    return !failed(spng_decode_image(context.get(), png.pixels.data(), size, SPNG_FMT_PNG, 0));
}

}  // namespace mirelbok::testing
