// Truecolour PNG encoding of thumbnails with libspng.
#include "tools/pitool/thumbnail_png.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace mirelbok::pitool {
namespace {

// Frees the encoder context on each return path, so the early returns below need no cleanup of
// their own.
struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// True means failure, and only then is `reason` written, so a caller can test a libspng call and
// return in one line.
bool Failed(int error, std::string& reason) {
    if (error == 0) return false;
    reason = std::string("cannot encode the thumbnail's PNG (") + spng_strerror(error) + ")";
    return true;
}

}  // namespace

bool EncodeTruecolourPng(std::uint32_t width, std::uint32_t height, int channels,
                         const std::vector<std::uint8_t>& pixels,
                         const std::vector<PngText>& texts, std::vector<std::uint8_t>& png,
                         std::string& reason) {
    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        reason = "not enough memory to encode the thumbnail's PNG";
        return false;
    }
    // Has to come before encoding: it makes libspng collect the PNG in memory, where
    // spng_get_png_buffer finds it.
    if (Failed(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), reason)) return false;

    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    // `pixels` must match this choice: 256 x 128 with 4 channels is 131072 bytes, with 3 it is
    // 98304.
    ihdr.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    if (Failed(spng_set_ihdr(context.get(), &ihdr), reason)) return false;

    // libspng takes the text by pointer and copies it; the strings outlive the call.
    std::vector<spng_text> chunks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& keyword = texts[i].first;
        // An equal size is refused too, because the copy below includes the terminating zero.
        if (keyword.empty() || keyword.size() >= sizeof chunks[i].keyword) {
            reason = "the PNG text keyword \"" + keyword + "\" is empty or too long";
            return false;
        }
        std::memcpy(chunks[i].keyword, keyword.c_str(), keyword.size() + 1);
        chunks[i].type = SPNG_TEXT;
        chunks[i].length = texts[i].second.size();
        chunks[i].text = const_cast<char*>(texts[i].second.c_str());
    }
    if (!chunks.empty() &&
        Failed(spng_set_text(context.get(), chunks.data(), static_cast<std::uint32_t>(chunks.size())),
               reason))
        return false;

    // SPNG_FMT_PNG says the pixels are already laid out as the header describes; finalizing writes
    // the end chunk, without which the buffer cannot be fetched.
    if (Failed(spng_encode_image(context.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE),
               reason))
        return false;

    std::size_t length = 0;
    int error = 0;
    // libspng hands over ownership of this malloc'd buffer, so freeing the context does not
    // release it.
    std::unique_ptr<void, decltype(&std::free)> buffer(
        spng_get_png_buffer(context.get(), &length, &error), &std::free);
    // Failed ignores 0, so a null buffer without an error code gets SPNG_EINTERNAL to make sure
    // `reason` is set.
    if (!buffer) {
        Failed(error != 0 ? error : SPNG_EINTERNAL, reason);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    // The first change to `png`: every failure above leaves the caller's vector as it was.
    png.assign(bytes, bytes + length);
    return true;
}

}  // namespace mirelbok::pitool
