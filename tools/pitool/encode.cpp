// `pitool encode`: the input read into colour indices and a palette (reduced with
// libimagequant when it has more colours than the file can hold), then the PI encoder, then
// one atomic write.
#include "tools/pitool/encode.h"

#include <libimagequant.h>
#include <spng.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/pi_encoder.h"
#include "platform/global_memory.h"
#include "target/packed_dib.h"
#include "tools/pitool/atomic_file.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/held_block.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/shift_jis.h"
#include "viewer/bmp_reader.h"

namespace mirelbok::pitool {
namespace {

// A picture as read: either indices with a palette, or red, green, blue per pixel.
struct Source {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette;  // indexed: 3 bytes per entry
    std::vector<std::uint8_t> rgb;      // not indexed: 3 bytes per pixel
    // Taken over from a PI input unless the command line says otherwise.
    std::optional<std::int16_t> x, y;
    std::optional<std::uint16_t> transparent;
    bool doubled = false;
    std::vector<std::uint8_t> comment;
};

struct Failure {
    std::string file;
    std::string reason;
    int status = kExitFailure;
};

bool ParseInt(const std::string& text, long low, long high, long& value) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && at == end && value >= low && value <= high;
}

bool ReadPng(const std::string& path, Source& source, std::string& reason) {
    std::error_code sizeError;
    const std::uintmax_t length = std::filesystem::file_size(path, sizeError);
    if (sizeError) {
        reason = sizeError.message();
        return false;
    }
    std::vector<std::uint8_t> file;
    if (!ReadFileHead(path, static_cast<std::size_t>(length), file, reason)) return false;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    if (!context) throw std::bad_alloc();
    auto failed = [&](int code) {
        if (code == 0) return false;
        reason = std::string("not a PNG file that can be read: ") + spng_strerror(code);
        return true;
    };
    if (failed(spng_set_png_buffer(context.get(), file.data(), file.size()))) return false;
    spng_ihdr ihdr{};
    if (failed(spng_get_ihdr(context.get(), &ihdr))) return false;
    source.width = static_cast<int>(std::min<std::uint32_t>(ihdr.width, 1u << 30));
    source.height = static_cast<int>(std::min<std::uint32_t>(ihdr.height, 1u << 30));
    // Sizes the file cannot hold are refused before the pixels are unpacked.
    if (ihdr.width > 4096 || ihdr.height > 32767) return true;
    std::size_t size = 0;
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        if (failed(spng_get_plte(context.get(), &plte))) return false;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            source.palette.push_back(plte.entries[i].red);
            source.palette.push_back(plte.entries[i].green);
            source.palette.push_back(plte.entries[i].blue);
        }
        if (failed(spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &size))) return false;
        std::vector<std::uint8_t> packed(size);
        if (failed(spng_decode_image(context.get(), packed.data(), size, SPNG_FMT_PNG, 0)))
            return false;
        const unsigned depth = ihdr.bit_depth;
        const std::size_t stride = (static_cast<std::size_t>(ihdr.width) * depth + 7) / 8;
        source.indexed = true;
        source.indices.reserve(static_cast<std::size_t>(ihdr.width) * ihdr.height);
        for (std::uint32_t row = 0; row < ihdr.height; ++row)
            for (std::uint32_t x = 0; x < ihdr.width; ++x) {
                const std::size_t bit = static_cast<std::size_t>(x) * depth;
                const unsigned byte = packed[row * stride + bit / 8];
                const unsigned shift = 8 - depth - bit % 8;
                source.indices.push_back(
                    static_cast<std::uint8_t>((byte >> shift) & ((1u << depth) - 1)));
            }
        return true;
    }
    if (failed(spng_decoded_image_size(context.get(), SPNG_FMT_RGB8, &size))) return false;
    source.rgb.resize(size);
    return !failed(spng_decode_image(context.get(), source.rgb.data(), size, SPNG_FMT_RGB8,
                                     SPNG_DECODE_TRNS));
}

// The packed DIB's rows, bottom-up, as indices or as red, green, blue.
bool ReadBmp(const std::string& path, Source& source, std::string& reason) {
    HeldBlock held(ReadBmpFile(path.c_str()));
    if (held.block == 0) {
        reason = "not a BMP file that can be read";
        return false;
    }
    BITMAPINFOHEADER* header = held.header;
    if (!header) {
        reason = "the BMP picture cannot be read back";
        return false;
    }
    // The rows are read as they lie; run-length data holds far fewer bytes than the rows
    // it stands for, so reading it as rows would run past the block.
    if (header->biCompression == BI_RLE4 || header->biCompression == BI_RLE8) {
        reason = "run-length compressed BMP files cannot be encoded; save the picture "
                 "uncompressed first";
        return false;
    }
    const int width = header->biWidth;
    const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const bool topDown = header->biHeight < 0;
    source.width = width;
    source.height = height;
    if (width < 2 || width > 4096 || height < 1 || height > 32767) return true;
    const unsigned bits = header->biBitCount;
    const std::size_t stride = DibStride(static_cast<DWORD>(width), bits);
    const BYTE* rows = DibPixels(header);
    auto row = [&](int y) { return rows + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y); };
    if (bits <= 8) {
        source.indexed = true;
        const RGBQUAD* table = DibColourTable(header);
        for (DWORD i = 0; i < DibColourCount(*header); ++i) {
            source.palette.push_back(table[i].rgbRed);
            source.palette.push_back(table[i].rgbGreen);
            source.palette.push_back(table[i].rgbBlue);
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned shift = 8 - bits - bit % 8;
                source.indices.push_back(
                    static_cast<std::uint8_t>((row(y)[bit / 8] >> shift) & ((1u << bits) - 1)));
            }
    } else {
        // Masks: the three after the header for bit fields, else 5-5-5 or 8-8-8.
        DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
        if (bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
        if (header->biCompression == BI_BITFIELDS)
            std::memcpy(masks, reinterpret_cast<BYTE*>(header) + kDibHeaderSize, sizeof masks);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                DWORD value = 0;
                const BYTE* at = row(y) + static_cast<std::size_t>(x) * (bits / 8);
                for (unsigned b = 0; b < bits / 8; ++b) value |= DWORD{at[b]} << (8 * b);
                for (DWORD mask : masks) {
                    if (mask == 0) {
                        source.rgb.push_back(0);
                        continue;
                    }
                    const int low = __builtin_ctz(mask);
                    const DWORD top = mask >> low;
                    source.rgb.push_back(static_cast<std::uint8_t>(((value & mask) >> low) * 255 / top));
                }
            }
    }
    return true;
}

bool ReadPi(const std::string& path, Source& source, std::string& reason) {
    HeldBlock held(DecodePiFile(path.c_str(), nullptr, nullptr, -1, -1, -1));
    const PiDecodeReport report = LastPiDecodeReport();
    if (held.block == 0) {
        reason = DescribeNoPicture(report);
        return false;
    }
    if (!report.complete) {
        reason = "the picture data ends early (" + std::to_string(report.rowsDelivered) +
                 " of " + std::to_string(report.header.height) + " rows), so it is not re-encoded";
        return false;
    }
    BITMAPINFOHEADER* header = held.header;
    if (!header) {
        reason = "the decoded picture cannot be read back";
        return false;
    }
    source.indexed = true;
    source.width = DibWidth(*header);
    source.height = DibHeight(*header);
    const RGBQUAD* table = DibColourTable(header);
    for (int i = 0; i < (1 << report.header.planes); ++i) {
        source.palette.push_back(table[i].rgbRed);
        source.palette.push_back(table[i].rgbGreen);
        source.palette.push_back(table[i].rgbBlue);
    }
    const std::size_t stride = DibStride(static_cast<DWORD>(source.width), 8);
    const BYTE* rows = DibPixels(header);
    for (int y = 0; y < source.height; ++y) {
        const BYTE* row = rows + stride * static_cast<std::size_t>(source.height - 1 - y);
        source.indices.insert(source.indices.end(), row, row + source.width);
    }
    source.x = report.header.fileX;
    source.y = report.header.fileY;
    if (report.header.fileTransparent >= 0)
        source.transparent = static_cast<std::uint16_t>(report.header.fileTransparent);
    source.doubled = report.header.doubleRows;
    std::vector<std::uint8_t> head;
    PiHeader parsed{};
    if (ReadFileHead(path, kInputBufferSize, head, reason) &&
        ParsePiHeader(head.data(), head.size(), -1, -1, -1, parsed) == kPiOk) {
        auto text = head.begin() + static_cast<std::ptrdiff_t>(parsed.textStart);
        source.comment.assign(text, text + static_cast<std::ptrdiff_t>(parsed.textLength));
        if (!source.comment.empty() && source.comment.back() == 0x1A) source.comment.pop_back();
    }
    return true;
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// Reduces red, green, blue pixels to `colours` colours.
bool Quantize(const Source& source, int colours, bool dither, PiPicture& picture,
              std::string& reason) {
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&rgba[4 * i], &source.rgb[3 * i], 3);
        rgba[4 * i + 3] = 255;
    }
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr) throw std::bad_alloc();
    liq_set_max_colors(attr.get(), colours);
    std::unique_ptr<liq_image, LiqDeleter> image(
        liq_image_create_rgba(attr.get(), rgba.data(), source.width, source.height, 0));
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
        reason = "the colours cannot be reduced";
        return false;
    }
    std::unique_ptr<liq_result, LiqDeleter> result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    picture.pixels.resize(count);
    if (liq_write_remapped_image(result.get(), image.get(), picture.pixels.data(), count) != LIQ_OK) {
        reason = "the colours cannot be reduced";
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    picture.palette.clear();
    for (unsigned i = 0; i < palette->count; ++i) {
        picture.palette.push_back(palette->entries[i].r);
        picture.palette.push_back(palette->entries[i].g);
        picture.palette.push_back(palette->entries[i].b);
    }
    return true;
}

// The picture's colours as a palette of their own, when there are at most `limit`.
bool ExactColours(const std::vector<std::uint8_t>& rgb, std::size_t limit, PiPicture& picture) {
    std::map<std::uint32_t, std::uint8_t> index;
    picture.palette.clear();
    picture.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t key = (std::uint32_t{rgb[3 * i]} << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
        auto [at, added] = index.emplace(key, static_cast<std::uint8_t>(index.size()));
        if (added) {
            if (index.size() > limit) return false;
            picture.palette.insert(picture.palette.end(), &rgb[3 * i], &rgb[3 * i] + 3);
        }
        picture.pixels[i] = at->second;
    }
    return true;
}

std::vector<std::uint8_t> RgbOf(const Source& source) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(source.indices.size() * 3);
    for (std::uint8_t i : source.indices)
        for (int c = 0; c < 3; ++c)
            rgb.push_back(3u * i + c < source.palette.size() ? source.palette[3u * i + c] : 0);
    return rgb;
}

// Indices into the default palette for every colour, when all of them are among its first
// `limit` entries.
bool DefaultPaletteIndices(const std::vector<std::uint8_t>& rgb, int limit, PiPicture& picture) {
    const auto standard = DefaultPiPalette();
    std::map<std::uint32_t, int> index;
    for (int i = limit - 1; i >= 0; --i)
        index[(std::uint32_t{standard[3 * i]} << 16) | (standard[3 * i + 1] << 8) | standard[3 * i + 2]] = i;
    picture.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        auto at = index.find((std::uint32_t{rgb[3 * i]} << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2]);
        if (at == index.end()) return false;
        picture.pixels[i] = static_cast<std::uint8_t>(at->second);
    }
    picture.palette.assign(standard.begin(), standard.begin() + 3 * limit);
    return true;
}

// `ownIndices` tells whether the picture's indices are the input's own, which are kept
// unless asked otherwise; the colours of a true-colour picture can be numbered freely.
bool MakePicture(const Source& source, const EncodeRequest& request, PiPicture& picture,
                 bool& ownIndices, Failure& failure) {
    picture.width = source.width;
    picture.height = source.height;
    const std::string& file = request.input;
    auto refuse = [&](std::string reason) {
        failure = {file, std::move(reason), kExitFailure};
        return false;
    };
    if (request.defaultPalette && !(source.indexed && request.keepIndices)) {
        const std::vector<std::uint8_t> rgb = source.indexed ? RgbOf(source) : source.rgb;
        const int planes = request.colours.value_or(0) == 256 ? 8 : 4;
        picture.planes = planes;
        if (DefaultPaletteIndices(rgb, 1 << planes, picture)) return true;
        if (planes == 4 && !request.colours) {
            picture.planes = 8;
            if (DefaultPaletteIndices(rgb, 256, picture)) return true;
        }
        return refuse("--default-palette: the picture has colours that the default palette "
                      "of " + std::to_string(1 << planes) + " colours lacks");
    }
    if (source.indexed) {
        const int used = source.indices.empty()
                             ? 1
                             : *std::max_element(source.indices.begin(), source.indices.end()) + 1;
        const int fits = used <= 16 ? 16 : 256;
        const int colours = request.colours.value_or(fits);
        if (used <= colours) {
            picture.planes = colours == 16 ? 4 : 8;
            picture.pixels = source.indices;
            picture.palette = source.palette;
            picture.palette.resize(std::min<std::size_t>(picture.palette.size(), 3u * colours));
            ownIndices = true;
            return true;
        }
        if (request.keepIndices)
            return refuse("the picture uses colour indices up to " + std::to_string(used - 1) +
                          ", more than " + std::to_string(colours) +
                          " colours hold, and --keep-indices forbids reducing them");
        Source reduced = source;
        reduced.rgb = RgbOf(source);
        reduced.indexed = false;
        return MakePicture(reduced, request, picture, ownIndices, failure);
    }
    const int colours = request.colours.value_or(256);
    picture.planes = colours == 16 ? 4 : 8;
    if (!request.colours && ExactColours(source.rgb, 16, picture)) {
        picture.planes = 4;
        return true;
    }
    if (ExactColours(source.rgb, static_cast<std::size_t>(colours), picture)) return true;
    if (request.keepIndices)
        return refuse("the picture has more than " + std::to_string(colours) +
                      " colours, and --keep-indices forbids reducing them");
    std::string reason;
    if (!Quantize(source, colours, request.dither, picture, reason)) return refuse(reason);
    return true;
}

enum class Kind { Png, Bmp, Pi, Unknown };

Kind KindOf(const std::vector<std::uint8_t>& head) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 8 && std::equal(png, png + 8, head.begin())) return Kind::Png;
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return Kind::Bmp;
    if (head.size() >= 2 && head[0] == 'P' && head[1] == 'i') return Kind::Pi;
    return Kind::Unknown;
}

int Run(const EncodeRequest& request) {
    PiEncodeOptions options;
    auto usage = [&](const std::string& reason) {
        ReportUsageError(reason);
        return kExitUsage;
    };
    if (request.colours && *request.colours != 16 && *request.colours != 256)
        return usage("--colors must be 16 or 256");
    if (request.position) {
        const std::string& text = *request.position;
        const std::size_t comma = text.find(',');
        long x = 0, y = 0;
        if (comma == std::string::npos || !ParseInt(text.substr(0, comma), -32768, 32767, x) ||
            !ParseInt(text.substr(comma + 1), -32768, 32767, y))
            return usage("--position must be X,Y with whole numbers from -32768 to 32767");
        options.x = static_cast<std::int16_t>(x);
        options.y = static_cast<std::int16_t>(y);
    }
    if (request.aspect) {
        const std::string& text = *request.aspect;
        const std::size_t colon = text.find(':');
        long a = 0, b = 0;
        if (colon == std::string::npos || !ParseInt(text.substr(0, colon), 0, 255, a) ||
            !ParseInt(text.substr(colon + 1), 0, 255, b))
            return usage("--aspect must be A:B with whole numbers from 0 to 255");
        options.aspect = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    }
    if (request.halve && request.aspect && options.aspect != std::array<std::uint8_t, 2>{2, 1})
        return usage("--halve stores every other row for the aspect pair 2:1 only");
    if (request.transparent && (*request.transparent < 0 || *request.transparent > 255))
        return usage("--transparent must be a colour index from 0 to 255");
    if (request.comment) {
        std::string shiftJis, reason;
        if (!Utf8ToShiftJis(*request.comment, shiftJis, reason)) return usage("--comment: " + reason);
        options.comment.assign(shiftJis.begin(), shiftJis.end());
    }
    options.defaultPalette = request.defaultPalette;
    options.effort = request.best ? 2 : 1;

    std::string reason;
    if (!CheckReadable(request.input, reason)) {
        ReportFailure(request.input, reason);
        return kExitFailure;
    }
    std::vector<std::uint8_t> head;
    if (!ReadFileHead(request.input, 16, head, reason)) {
        ReportFailure(request.input, reason);
        return kExitFailure;
    }
    Source source;
    bool read = false;
    switch (KindOf(head)) {
        case Kind::Png: read = ReadPng(request.input, source, reason); break;
        case Kind::Bmp: read = ReadBmp(request.input, source, reason); break;
        case Kind::Pi: read = ReadPi(request.input, source, reason); break;
        case Kind::Unknown: reason = "not a PNG, BMP or PI file"; break;
    }
    if (!read) {
        ReportFailure(request.input, reason);
        return kExitFailure;
    }
    if (source.width < 2 || source.width > kMaxPiWidth || source.height < 1 ||
        source.height > (request.halve ? 2 * kMaxPiHeight : kMaxPiHeight)) {
        ReportFailure(request.input, "the picture is " + std::to_string(source.width) + " x " +
                                         std::to_string(source.height) +
                                         "; a PI file holds 2 to 4096 pixels per row and 1 to "
                                         "32767 rows (16383 when they are doubled)");
        return kExitFailure;
    }
    // A PI input keeps what its header says unless the command line says otherwise.
    if (!options.x && source.x && (*source.x != 0 || *source.y != 0)) {
        options.x = source.x;
        options.y = source.y;
    }
    if (!request.transparent && source.transparent) options.transparent = source.transparent;
    if (request.transparent) options.transparent = static_cast<std::uint16_t>(*request.transparent);
    if (!request.comment) options.comment = source.comment;
    if (source.doubled && !request.aspect) options.halveRows = true;
    if (request.halve) options.halveRows = true;

    PiPicture picture;
    Failure failure;
    bool ownIndices = false;
    if (!MakePicture(source, request, picture, ownIndices, failure)) {
        ReportFailure(failure.file, failure.reason);
        return failure.status;
    }
    if (options.transparent && *options.transparent >= (1u << picture.planes)) {
        ReportFailure(request.input, "--transparent " + std::to_string(*options.transparent) +
                                         " is not one of the file's " +
                                         std::to_string(1 << picture.planes) + " colours");
        return kExitFailure;
    }
    options.renumber = !options.defaultPalette && (request.renumber || !ownIndices);
    std::vector<std::uint8_t> file;
    if (!EncodePi(picture, options, file, reason)) {
        ReportFailure(request.input, reason);
        return kExitFailure;
    }
    if (!WriteFileAtomically(request.output, file, reason)) {
        ReportFailure(request.output, reason);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int RunEncode(const EncodeRequest& request) {
    try {
        return Run(request);
    } catch (const std::bad_alloc&) {
        ReportFailure(request.input, "not enough memory to encode the picture");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
