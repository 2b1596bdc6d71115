// Indexed PNG encoding of colour indices and packed DIBs with libspng.
#include "tools/pitool/png_writer.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "target/packed_dib.h"

namespace mirelbok::pitool {
namespace {

constexpr std::size_t kMaxPaletteEntries = std::extent_v<decltype(spng_plte::entries)>;

const char* const kNotIndexed = "the decoded picture is not an 8-bit indexed picture";
const char* const kNoRows =
    "the picture has no rows or no columns, which a PNG file cannot hold (write a .bmp instead)";

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

bool Failed(int error, std::string& reason) {
    if (error == 0) return false;
    reason = std::string("cannot encode the PNG (") + spng_strerror(error) + ")";
    return true;
}

}  // namespace

bool EncodeIndexedPng(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                      const std::uint8_t* palette, std::size_t colours,
                      std::vector<std::uint8_t>& png, std::string& reason) {
    if (colours == 0 || colours > kMaxPaletteEntries) {
        reason = kNotIndexed;
        return false;
    }
    if (width == 0 || height == 0) {
        reason = kNoRows;
        return false;
    }

    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        reason = "not enough memory to encode the PNG";
        return false;
    }
    if (Failed(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), reason)) return false;

    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    if (Failed(spng_set_ihdr(context.get(), &ihdr), reason)) return false;

    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(colours);
    for (std::size_t i = 0; i < colours; ++i) {
        plte.entries[i].red = palette[3 * i];
        plte.entries[i].green = palette[3 * i + 1];
        plte.entries[i].blue = palette[3 * i + 2];
    }
    if (Failed(spng_set_plte(context.get(), &plte), reason)) return false;

    if (Failed(spng_encode_image(context.get(), rows, std::size_t{width} * height, SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE),
               reason))
        return false;

    std::size_t length = 0;
    int error = 0;
    std::unique_ptr<void, decltype(&std::free)> buffer(
        spng_get_png_buffer(context.get(), &length, &error), &std::free);
    if (!buffer) {
        Failed(error != 0 ? error : SPNG_EINTERNAL, reason);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    png.assign(bytes, bytes + length);
    return true;
}

bool EncodeDibAsPng(BITMAPINFOHEADER* dib, std::vector<std::uint8_t>& png, std::string& reason) {
    const int width = DibWidth(*dib);
    const int height = DibHeight(*dib);
    const DWORD colours = DibColourCount(*dib);
    if (dib->biBitCount != 8 || colours == 0 || colours > kMaxPaletteEntries) {
        reason = kNotIndexed;
        return false;
    }
    if (width <= 0 || height <= 0) {
        reason = kNoRows;
        return false;
    }

    std::vector<std::uint8_t> palette(3 * colours);
    const RGBQUAD* table = DibColourTable(dib);
    for (DWORD i = 0; i < colours; ++i) {
        palette[3 * i] = table[i].rgbRed;
        palette[3 * i + 1] = table[i].rgbGreen;
        palette[3 * i + 2] = table[i].rgbBlue;
    }
    // The DIB keeps its rows bottom-up and padded to 4 bytes; PNG wants them top-down, tight.
    const std::size_t rowBytes = static_cast<std::size_t>(width);
    const std::size_t stride = DibStride(static_cast<DWORD>(width), 8);
    const BYTE* bottomRow = DibPixels(dib);
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
        const BYTE* source = bottomRow + static_cast<std::size_t>(height - 1 - r) * stride;
        std::memcpy(rows.data() + static_cast<std::size_t>(r) * rowBytes, source, rowBytes);
    }
    return EncodeIndexedPng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            rows.data(), palette.data(), colours, png, reason);
}

}  // namespace mirelbok::pitool
