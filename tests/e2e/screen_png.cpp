// Reading PNG files for the screen tests with libspng, and naming colours in their messages.
#include "tests/e2e/screen_png.h"

#include <spng.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

bool ReadPng(const char* path, Picture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    if (!context) {
        error = "no PNG decoder context";
        return false;
    }
    auto failed = [&error](int code) {
        if (code == 0) return false;
        error = spng_strerror(code);
        return true;
    };
    if (failed(spng_set_png_buffer(context.get(), file.data(), file.size()))) return false;
    spng_ihdr ihdr{};
    if (failed(spng_get_ihdr(context.get(), &ihdr))) return false;
    // RGBA8 is the one form libspng makes of every kind of PNG (indexed, grey, 16-bit);
    // no gamma is applied, so the stored values come through as they are.
    std::size_t size = 0;
    if (failed(spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size))) return false;
    std::vector<std::uint8_t> rgba(size);
    if (failed(spng_decode_image(context.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0)))
        return false;
    picture.width = static_cast<int>(ihdr.width);
    picture.height = static_cast<int>(ihdr.height);
    picture.pixels.resize(size / 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = Rgb{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
    return true;
}

std::string Describe(const Rgb& colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour.r, colour.g, colour.b);
    return text;
}
