// Indexed pictures written as PNG (libspng), GIF (giflib) and PI (the project's encoder).
#include "bench/writers.h"

#include <gif_lib.h>
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>

#include "bench/spng_support.h"
#include "encoder/pi_encoder.h"

namespace mirelbok::bench {
namespace {

// True means failure, as with SpngFailed, so calls joined by || stop at the first one that fails
// and `error` keeps that one's message.
bool WriteFailed(int code, std::string& error) { return SpngFailed(code, "cannot write the PNG", error); }


// giflib calls this with each piece of its output. UserData is the vector WriteGif handed to
// EGifOpen, and returning the full count tells giflib that the whole piece was written.
int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

}  // namespace

// The palette must hold three bytes for each of the 2^planes colours: 48 for 4 planes, 768 for 8.
// `png` is replaced only at the very end, so it keeps its former contents on failure, and the
// context is freed on every return.
bool WritePng(const IndexedPicture& picture, std::vector<std::uint8_t>& png, std::string& error) {
    std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        error = "libspng has no memory for an encoder";
        return false;
    }
    spng_ctx* ctx = context.get();
    // The strongest compression libspng offers. Row filters are left out: they predict a byte
    // from its neighbours' values, which for colour indices are labels, not amounts, so on
    // indexed pictures they lengthen the data (the PNG authors advise none for them).
    if (WriteFailed(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1), error) ||
        WriteFailed(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 9), error) ||
        WriteFailed(spng_set_option(ctx, SPNG_IMG_WINDOW_BITS, 15), error) ||
        WriteFailed(spng_set_option(ctx, SPNG_IMG_MEM_LEVEL, 9), error) ||
        WriteFailed(spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_DEFAULT_STRATEGY), error) ||
        WriteFailed(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), error))
        return false;

    const int depth = picture.planes == 4 ? 4 : 8;
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(picture.width);
    ihdr.height = static_cast<std::uint32_t>(picture.height);
    ihdr.bit_depth = static_cast<std::uint8_t>(depth);
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    if (WriteFailed(spng_set_ihdr(ctx, &ihdr), error)) return false;

    spng_plte plte{};
    // 4 planes give 16 entries and 8 give 256, the most spng_plte has room for. All are written,
    // whether or not a pixel uses them.
    plte.n_entries = 1u << picture.planes;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        plte.entries[i].red = picture.palette[3 * i];
        plte.entries[i].green = picture.palette[3 * i + 1];
        plte.entries[i].blue = picture.palette[3 * i + 2];
    }
    if (WriteFailed(spng_set_plte(ctx, &plte), error)) return false;

    // At 4 bits two pixels share a byte, the left one in the high half.
    const std::size_t width = static_cast<std::size_t>(picture.width);
    // An odd width is rounded up, since each PNG row starts on a whole byte: 5 pixels at 4 bits
    // take 3 bytes, and the low half of the last stays 0.
    const std::size_t rowBytes = depth == 8 ? width : (width + 1) / 2;
    // The vector starts zeroed, which the packing below relies on because it ORs each pixel into
    // its byte.
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.indices.data() + width * static_cast<std::size_t>(y);
        std::uint8_t* out = rows.data() + rowBytes * static_cast<std::size_t>(y);
        if (depth == 8) {
            std::copy(in, in + width, out);
        } else {
            // Indices 3 and 10 become 0x30 and then 0x3A. The mask keeps an index above 15 from
            // spilling into its neighbour's half.
            for (std::size_t x = 0; x < width; ++x)
                out[x / 2] |= static_cast<std::uint8_t>((in[x] & 15) << (x % 2 == 0 ? 4 : 0));
        }
    }
    // SPNG_FMT_PNG says the rows are already laid out as the header describes, so the size must be
    // exactly rowBytes times height. Finalizing also writes the chunk that ends the file.
    if (WriteFailed(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG,
                                     SPNG_ENCODE_FINALIZE),
                   error))
        return false;
    std::size_t length = 0;
    int code = 0;
    // The buffer passes to the caller here and is no longer freed with the context. It comes from
    // malloc, hence std::free once its bytes have been copied.
    void* buffer = spng_get_png_buffer(ctx, &length, &code);
    if (!buffer) {
        // Without a code of its own the failure is given as an internal error, because WriteFailed
        // takes 0 for success and would leave `error` unset.
        WriteFailed(code ? code : SPNG_EINTERNAL, error);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    png.assign(bytes, bytes + length);
    std::free(buffer);
    return true;
}

bool WriteGif(const IndexedPicture& picture, std::vector<std::uint8_t>& gif, std::string& error) {
    // AppendGifBytes only adds at the end, so whatever the caller's vector held, such as the PNG
    // that Formats wrote before, has to go first.
    gif.clear();
    int code = 0;
    GifFileType* file = EGifOpen(&gif, AppendGifBytes, &code);
    if (!file) {
        error = std::string("giflib cannot start a GIF: ") + GifErrorString(code);
        return false;
    }
    // GifMakeMapObject accepts only powers of two, which this shift guarantees.
    const int colours = 1 << picture.planes;
    std::vector<GifColorType> entries(static_cast<std::size_t>(colours));
    for (int i = 0; i < colours; ++i)
        entries[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(colours, entries.data());
    // Each step runs only if those before it succeeded, so a null map never reaches giflib's
    // screen call. The 8 is the colour resolution in bits and the 0 the background index; the null
    // map of the image makes it use the global colours.
    bool ok = map && EGifPutScreenDesc(file, picture.width, picture.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(file, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < picture.height; ++y) {
        // giflib takes the row as writable but leaves it as it was.
        auto* row = const_cast<GifPixelType*>(picture.indices.data() +
                                              static_cast<std::size_t>(picture.width) * y);
        ok = EGifPutLine(file, row, picture.width) == GIF_OK;
    }
    // The error has to be read here, as EGifCloseFile frees `file`.
    if (!ok) error = std::string("giflib cannot write the GIF: ") + GifErrorString(file->Error);
    // The screen description took its own copy of the map, so this one can go before the file is
    // closed.
    GifFreeMapObject(map);
    // Closing writes the GIF's last byte and frees the handle, so it is done after a failure too;
    // its own error is reported only when nothing failed earlier, to keep the first message.
    if (EGifCloseFile(file, &code) != GIF_OK && ok) {
        error = std::string("giflib cannot finish the GIF: ") + GifErrorString(code);
        ok = false;
    }
    return ok;
}

// The pixels and palette are copied into the encoder's own picture type, leaving `picture`
// untouched.
bool WritePi(const IndexedPicture& picture, int effort, std::vector<std::uint8_t>& pi,
             std::string& error) {
    PiPicture source;
    source.width = picture.width;
    source.height = picture.height;
    source.planes = picture.planes;
    source.pixels = picture.indices;
    source.palette = picture.palette;
    PiEncodeOptions options;
    options.effort = effort;
    // The picture is handed over at its full height, both copies of each row included; these
    // options leave the halving to the encoder. Other pictures keep the default aspect and row
    // settings.
    if (picture.doubled) {
        options.aspect = {2, 1};
        options.halveRows = true;
    }
    return EncodePi(source, options, pi, error);
}

}  // namespace mirelbok::bench
