// The decoders behind one calling convention, and the colours of what each gives.
#include "bench/decoders.h"

#include <gif_lib.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "bench/spng_support.h"
#include "decoder/decoder.h"
#include "platform/global_memory.h"
#include "image_target/packed_dib.h"

namespace mirelbok::bench {
namespace {

// Runs a PI, PNG or GIF file through one of several libraries and leaves the result in a Decoded:
// a packed DIB, one-byte palette indices with an RGB palette, or stb_image's own pixels. Callers
// walk the table from Decoders(), which pairs each decode function with the kind of file it takes.
// IndicesOf and ColoursOf then bring these layouts to one form, so that results can be compared. A
// decode that fails returns false with a reason in the error string and may leave the Decoded
// partly filled; its destructor still frees what was stored.
bool DecodeFailed(int code, std::string& error) { return SpngFailed(code, "cannot decode the PNG", error); }

// ---- libspng ----


// One packed row of `depth`-bit indices (1, 2 or 4), the leftmost pixel in the high bits, to a
// byte per pixel. Whole bytes are taken apart at once, with the depth fixed at compile time so
// that the inner loop unrolls; only the row's last byte may be partial.
template <int depth>
void UnpackRowAt(const std::uint8_t* packed, std::uint8_t* out, int width) {
    // At depth 2 a byte holds 4 pixels and the mask is 3: the byte 0xB4 (10 11 01 00) is shifted
    // by 6, 4, 2 and 0 and gives 2, 3, 1, 0.
    constexpr int perByte = 8 / depth;
    constexpr unsigned mask = (1u << depth) - 1;
    int x = 0;
    for (; x + perByte <= width; x += perByte) {
        const unsigned byte = *packed++;
        for (int i = 0; i < perByte; ++i)
            out[x + i] = static_cast<std::uint8_t>((byte >> (8 - depth * (i + 1))) & mask);
    }
    // Width 5 at depth 2 leaves one pixel here, taken from the top two bits of the second byte.
    // When the width is a whole number of bytes the loop does not run, so nothing past the packed
    // row is read.
    for (int i = 0; x < width; ++x, ++i)
        out[x] = static_cast<std::uint8_t>((*packed >> (8 - depth * (i + 1))) & mask);
}

// Picks the instance for a depth known only at run time. Any depth other than 4 or 2 is unpacked
// as 1 bit, so 8-bit rows must not come here; DecodeWithSpng returns before this for them.
void UnpackRow(const std::uint8_t* packed, std::uint8_t* out, int width, int depth) {
    if (depth == 4) UnpackRowAt<4>(packed, out, width);
    else if (depth == 2) UnpackRowAt<2>(packed, out, width);
    else UnpackRowAt<1>(packed, out, width);
}

// ---- libpng ----

struct MemoryReader {
    // Borrowed: the file's buffer has to outlive the reader and the library handle that reads
    // through it.
    const std::uint8_t* data;
    std::size_t size;
    // Stays at or below size, since both read callbacks check what is left before they advance it;
    // size - at therefore cannot wrap.
    std::size_t at;
};

struct LibpngError {
    // Set by setjmp in RunLibpng and usable only while that call is still on the stack.
    std::jmp_buf jump;
    char message[200];
};

// libpng's read callback cannot report a short read, so it either delivers all the bytes asked for
// or calls png_error, which does not return.
void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->at) png_error(png, "the file ends early");
    std::memcpy(out, reader->data + reader->at, count);
    reader->at += count;
}

// libpng requires that its error handler never returns. The text is stored first, cut to fit the
// array if need be, then control lands at the setjmp in RunLibpng, which returns false.
[[noreturn]] void OnLibpngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<LibpngError*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

// Drops warnings and lets the decode go on; a null handler would select libpng's default one,
// which prints to stderr.
void OnLibpngWarning(png_structp, png_const_charp) {}

// The part of the libpng decode that libpng's errors jump out of. No object with a destructor
// is alive in this frame (or in the callbacks below it) during a libpng call, so the jump
// skips none.
bool RunLibpng(png_structp png, png_infop info, LibpngError& state, Decoded& out) {
    // Has to precede the first libpng call that may fail. After a jump no local is read, so it
    // does not matter that their values may be lost; a palette or pixels already made belong to
    // the caller's Decoded.
    if (setjmp(state.jump)) return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // Other colour types can take more than one byte per pixel and would overrun the rows of width
    // bytes made below.
    if (colourType != PNG_COLOR_TYPE_PALETTE) {
        std::snprintf(state.message, sizeof state.message, "not an indexed-colour PNG");
        return false;
    }
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    out.palette.resize(3 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.palette[3 * i] = entries[i].red;
        out.palette[3 * i + 1] = entries[i].green;
        out.palette[3 * i + 2] = entries[i].blue;
    }
    // Spreads 1, 2 and 4-bit indices to a byte each without scaling their values. Like the
    // interlace handling, it must be requested before png_read_update_info.
    if (depth < 8) png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels = Buffer::Uninitialised(static_cast<std::size_t>(width) * height);
    // passes is 1 for a plain file and 7 for an interlaced one. Each pass visits every row with
    // the same memory, because libpng merges the new pixels into those of the earlier passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, out.pixels.data.get() + static_cast<std::size_t>(width) * y, nullptr);
    // Reads on to the end chunk, so a file cut off just after its pixels still fails.
    png_read_end(png, nullptr);
    return true;
}

// ---- giflib ----

int ReadGifBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // Here a short read is reported through the count: with 10 bytes left and 255 asked for, 10
    // are copied and returned, and giflib takes the shortfall as a read error.
    const std::size_t take = std::min(static_cast<std::size_t>(count), reader->size - reader->at);
    std::memcpy(out, reader->data + reader->at, take);
    reader->at += take;
    return static_cast<int>(take);
}

bool GifFailed(GifFileType* gif, std::string& error) {
    error = std::string("giflib cannot decode the GIF: ") + GifErrorString(gif->Error);
    return false;
}

// The image's rows in the order the file holds them, into `out`. Interlaced images hold every
// 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
bool ReadGifImage(GifFileType* gif, Decoded& out, std::string& error) {
    const GifImageDesc& image = gif->Image;
    // Each line read below writes out.width bytes into a buffer sized for the screen, so a smaller
    // or shifted image would leave uninitialised pixels or land in the wrong place.
    if (image.Left != 0 || image.Top != 0 || image.Width != out.width || image.Height != out.height) {
        error = "the GIF is not one image covering its whole screen";
        return false;
    }
    // An image's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!map) {
        error = "the GIF has no colour table";
        return false;
    }
    out.palette.resize(3 * static_cast<std::size_t>(map->ColorCount));
    for (int i = 0; i < map->ColorCount; ++i) {
        out.palette[3 * i] = map->Colors[i].Red;
        out.palette[3 * i + 1] = map->Colors[i].Green;
        out.palette[3 * i + 2] = map->Colors[i].Blue;
    }
    auto row = [&](int y) { return out.pixels.data.get() + static_cast<std::size_t>(out.width) * y; };
    // DGifGetLine hands out lines in file order and does not undo interlacing, so the row each
    // line belongs to is worked out here.
    if (!image.Interlace) {
        for (int y = 0; y < out.height; ++y)
            if (DGifGetLine(gif, row(y), out.width) != GIF_OK) return GifFailed(gif, error);
        return true;
    }
    // For a height of 10 the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and
    // 9: each row once.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < out.height; y += kStep[pass])
            if (DGifGetLine(gif, row(y), out.width) != GIF_OK) return GifFailed(gif, error);
    return true;
}

// Walks the records up to the terminator. The screen size is known already, since DGifOpen reads
// it, so the bitmap is made before any record is read.
bool RunGiflib(GifFileType* gif, Decoded& out, std::string& error) {
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.pixels = Buffer::Uninitialised(static_cast<std::size_t>(out.width) * out.height);
    bool haveImage = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return GifFailed(gif, error);
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return GifFailed(gif, error);
            // The extension's data is not used, but its blocks must be read through to reach the
            // next record; a null block ends them.
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return GifFailed(gif, error);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            // A second image would be written over the first one's pixels, so animations are
            // refused.
            if (haveImage) {
                error = "the GIF holds more than one image";
                return false;
            }
            if (DGifGetImageDesc(gif) != GIF_OK) return GifFailed(gif, error);
            if (!ReadGifImage(gif, out, error)) return false;
            haveImage = true;
        }
    }
    // Without an image the pixels were never written, so this must count as a failure.
    if (!haveImage) error = "the GIF holds no image";
    return haveImage;
}

}  // namespace

Decoded::~Decoded() {
    GlobalFree(dib);
    stbi_image_free(stbPixels);
}

// For a DIB the block's size takes in the header, colour table and row padding. Otherwise 640 x
// 400 indices with 16 colours give 256000 + 48 bytes; this needs channels to be 1 for the decoders
// that give indices, as only DecodeWithStb sets it.
std::size_t Decoded::BitmapBytes() const {
    if (dib != 0) return GlobalSize(dib);
    return static_cast<std::size_t>(width) * height * channels + palette.size();
}

// Must not be given a picture from stb_image, which has neither a DIB nor indices; ColoursOf
// handles that one before calling here.
IndexedPicture IndicesOf(const Decoded& picture) {
    IndexedPicture indexed;
    indexed.width = picture.width;
    indexed.height = picture.height;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    if (picture.dib == 0) {
        const std::uint8_t* pixels = picture.pixels.data.get();
        indexed.indices.assign(pixels, pixels + width * picture.height);
        indexed.palette = picture.palette;
        return indexed;
    }
    // The one place where the PI decoder's packed DIB becomes top-down indices: its rows are
    // bottom-up and padded to whole 4-byte units, its colour table blue, green, red, 0.
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(picture.dib));
    const RGBQUAD* table = DibColourTable(header);
    for (DWORD i = 0; i < DibColourCount(*header); ++i)
        indexed.palette.insert(indexed.palette.end(), {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue});
    // The 8 relies on the DIB having one byte per pixel. A width of 638 gives a stride of 640, and
    // the copy below leaves out the 2 padding bytes.
    const std::size_t stride = DibStride(static_cast<DWORD>(width), 8);
    indexed.indices.reserve(width * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        // With a height of 400, y 0 reads stored row 399 and y 399 reads stored row 0.
        const BYTE* row = DibPixels(header) + stride * static_cast<std::size_t>(picture.height - 1 - y);
        indexed.indices.insert(indexed.indices.end(), row, row + width);
    }
    // Comes last because header, table and row all point into the locked block.
    GlobalUnlock(picture.dib);
    return indexed;
}

// Gives exactly three bytes per pixel, red, green, blue, from the top left, so a byte's offset
// divided by 3 is its pixel.
std::vector<std::uint8_t> ColoursOf(const Decoded& picture) {
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels * 3);
    if (picture.stbPixels) {
        // Must be at least 3, as it is for the paletted PNGs stb_image expands: 3, or 4 with
        // transparency, whose alpha byte is skipped.
        const int n = picture.channels;
        for (std::size_t i = 0; i < pixels; ++i)
            rgb.insert(rgb.end(), picture.stbPixels + n * i, picture.stbPixels + n * i + 3);
        return rgb;
    }
    const IndexedPicture indexed = IndicesOf(picture);
    const std::vector<std::uint8_t>& palette = indexed.palette;
    for (const std::uint8_t i : indexed.indices) {
        // An index beyond the palette becomes black instead of reading past its end: with 48
        // palette bytes, index 15 ends at byte 47 and is looked up, while index 16 would end at
        // 50.
        if (3u * i + 2 >= palette.size()) rgb.insert(rgb.end(), {0, 0, 0});
        else rgb.insert(rgb.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
    }
    return rgb;
}

bool DecodeWithPi(const std::string& path, Decoded& out, std::string& error) {
    PiDecodeReport report;
    out.dib = DecodePiFile(path.c_str(), nullptr, nullptr, -1, -1, -1, report);
    // The decoder can return a picture although the data ended early, which counts as a failure
    // here. The handle is already in out, so it is freed with it.
    if (out.dib == 0 || !report.complete) {
        error = out.dib == 0 ? "the PI decoder gives no picture" : "the PI file's picture data ends early";
        return false;
    }
    // The report gives the size without locking the block, as a viewer that only draws would not.
    out.width = report.header.width;
    // A header height of 200 with doubleRows means 400 rows. IndicesOf counts the DIB's rows from
    // this height, so the two must agree.
    out.height = report.header.doubleRows ? 2 * report.header.height : report.header.height;
    return true;
}

namespace {

// The shared body of both face decodes; the function passed in decides how the file's bytes reach
// the decoder. Preparing comes first, as it supplies the colour count that sizes the palette.
bool DecodeWithFaceBy(FaceFunction decode, const std::string& path, Decoded& out, std::string& error) {
    FaceDecode face;
    if (!PrepareFaceDecode(path, face, error)) return false;
    // Made before the decode, as the other decoders make theirs, so that the memory count
    // charges it to the bitmap and not to the decode's peak.
    out.palette.resize(3 * face.info.colours);
    if (!decode(face, error)) return false;
    out.width = static_cast<int>(face.info.width);
    out.height = static_cast<int>(face.info.height);
    std::copy(face.image.palette, face.image.palette + out.palette.size(), out.palette.begin());
    // Hands over the pixel buffer without a copy. The palette had to be copied, since face ends
    // with this function.
    out.pixels = std::move(face.pixels);
    return true;
}

}  // namespace

bool DecodeWithFace(const std::string& path, Decoded& out, std::string& error) {
    return DecodeWithFaceBy(DecodeFromBytes, path, out, error);
}

bool DecodeWithFaceReads(const std::string& path, Decoded& out, std::string& error) {
    return DecodeWithFaceBy(DecodeThroughReads, path, out, error);
}

bool DecodeWithSpng(const std::string& path, Decoded& out, std::string& error) {
    // Declared before the context so that it is destroyed after it: libspng reads from this buffer
    // and does not copy it.
    Buffer file;
    if (!ReadWholeFile(path, file, error)) return false;
    std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(0));
    if (!context) {
        error = "libspng has no memory for a decoder";
        return false;
    }
    spng_ctx* ctx = context.get();
    if (DecodeFailed(spng_set_png_buffer(ctx, file.data.get(), file.size), error)) return false;
    spng_ihdr ihdr{};
    if (DecodeFailed(spng_get_ihdr(ctx, &ihdr), error)) return false;
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) {
        error = "not an indexed-colour PNG";
        return false;
    }
    spng_plte plte{};
    if (DecodeFailed(spng_get_plte(ctx, &plte), error)) return false;
    out.palette.resize(3 * static_cast<std::size_t>(plte.n_entries));
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        out.palette[3 * i] = plte.entries[i].red;
        out.palette[3 * i + 1] = plte.entries[i].green;
        out.palette[3 * i + 2] = plte.entries[i].blue;
    }
    out.width = static_cast<int>(ihdr.width);
    out.height = static_cast<int>(ihdr.height);
    const std::size_t bitmapBytes = static_cast<std::size_t>(ihdr.width) * ihdr.height;
    out.pixels = Buffer::Uninitialised(bitmapBytes);
    // Eight-bit indices already are one byte per pixel, so libspng can write the whole image,
    // interlaced or not, straight into the bitmap.
    if (ihdr.bit_depth == 8)
        return !DecodeFailed(spng_decode_image(ctx, out.pixels.data.get(), bitmapBytes, SPNG_FMT_PNG, 0),
                           error);

    // Narrower indices come one packed row at a time, so that only a row's worth is held
    // besides the bitmap. Interlaced files would need each pass's rows merged; the set's
    // files are not interlaced.
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        error = "interlaced PNG files with fewer than 8 bits per pixel are not measured";
        return false;
    }
    // With no output buffer and the progressive flag this only starts the decode; the loop below
    // fetches the rows.
    if (DecodeFailed(spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE), error))
        return false;
    // Rounds up to whole bytes: 637 pixels at 4 bits are 2548 bits, hence 319 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(ihdr.width) * ihdr.bit_depth + 7) / 8;
    Buffer row = Buffer::Uninitialised(rowBytes);
    int code = 0;
    do {
        spng_row_info info{};
        // Asked before the row is decoded, because decoding moves on to the next one.
        code = spng_get_row_info(ctx, &info);
        if (code != 0) break;
        // The last row comes with SPNG_EOI rather than 0.
        code = spng_decode_row(ctx, row.data.get(), rowBytes);
        // Both codes mean that the row is valid. bitmapBytes / out.height is the width, so in a
        // 640 x 400 picture row 3 starts at byte 1920.
        if (code == 0 || code == SPNG_EOI)
            UnpackRow(row.data.get(), out.pixels.data.get() + bitmapBytes / out.height * info.row_num,
                      out.width, ihdr.bit_depth);
    } while (code == 0);
    // The loop ends only on a nonzero code, and of those just SPNG_EOI is success.
    return code == SPNG_EOI || !DecodeFailed(code, error);
}

bool DecodeWithLibpng(const std::string& path, Decoded& out, std::string& error) {
    Buffer file;
    if (!ReadWholeFile(path, file, error)) return false;
    // This and the reader below are used by libpng's callbacks through plain pointers, so both
    // must live until the read struct is destroyed.
    LibpngError state{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnLibpngError,
                                             OnLibpngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Also covers a failed png, since info is then null too; png_destroy_read_struct accepts a
    // null struct.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "libpng has no memory for a decoder";
        return false;
    }
    MemoryReader reader{file.data.get(), file.size, 0};
    png_set_read_fn(png, &reader, ReadPngBytes);
    const bool ok = RunLibpng(png, info, state, out);
    // Reached after success and failure alike, because an error's jump ends inside RunLibpng and
    // not in this frame.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) error = std::string("libpng cannot decode the PNG: ") + state.message;
    return ok;
}

bool DecodeWithStb(const std::string& path, Decoded& out, std::string& error) {
    Buffer file;
    if (!ReadWholeFile(path, file, error)) return false;
    int width = 0, height = 0, channels = 0;
    // The final 0 keeps the channel count stb_image finds for the file. It expands the palette
    // itself, so colours come back and no indices.
    out.stbPixels = stbi_load_from_memory(file.data.get(), static_cast<int>(file.size), &width,
                                          &height, &channels, 0);
    if (!out.stbPixels) {
        error = std::string("stb_image cannot decode the PNG: ") + stbi_failure_reason();
        return false;
    }
    out.width = width;
    out.height = height;
    // ColoursOf steps through the pixels by this count and BitmapBytes multiplies by it.
    out.channels = channels;
    return true;
}

bool DecodeWithGiflib(const std::string& path, Decoded& out, std::string& error) {
    Buffer file;
    if (!ReadWholeFile(path, file, error)) return false;
    MemoryReader reader{file.data.get(), file.size, 0};
    int code = 0;
    // Reads the start of the file at once, so the reader must be complete by now. On failure there
    // is no handle to hold the error, hence the separate code.
    GifFileType* gif = DGifOpen(&reader, ReadGifBytes, &code);
    if (!gif) {
        error = std::string("giflib cannot open the GIF: ") + GifErrorString(code);
        return false;
    }
    const bool ok = RunGiflib(gif, out, error);
    // Closing frees the handle along with its error field; GifFailed has already turned that into
    // text.
    DGifCloseFile(gif, &code);
    return ok;
}

const std::vector<DecoderEntry>& Decoders() {
    // The PI decoder has to stay first: the benchmark's check takes the first entry's colours and
    // indices as the reference for the rest. The last value tells the memory measurement whether
    // to subtract the file's size from the peak; only DecodePiFile, which reads its file itself,
    // has false.
    static const std::vector<DecoderEntry> decoders = {
        {"pi", DecodeWithPi, nullptr, InputFile::Pi, false},
        {"pi_face", DecodeWithFace, DecodeFromBytes, InputFile::Pi, true},
        {"pi_face_read", DecodeWithFaceReads, DecodeThroughReads, InputFile::Pi, true},
        {"spng", DecodeWithSpng, nullptr, InputFile::OptimisedPng, true},
        {"libpng", DecodeWithLibpng, nullptr, InputFile::OptimisedPng, true},
        {"stb", DecodeWithStb, nullptr, InputFile::OptimisedPng, true},
        {"giflib", DecodeWithGiflib, nullptr, InputFile::Gif, true},
    };
    return decoders;
}

}  // namespace mirelbok::bench
