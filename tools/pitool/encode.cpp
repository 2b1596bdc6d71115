// `pitool encode`: the input read once into colour indices and a palette (reduced with
// libimagequant when it has more colours than the file can hold), then the library face's PI
// encoder, then one atomic write.
#include "tools/pitool/encode.h"

#include <libimagequant.h>
#include <spng.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "mirelbok/pi.h"
#include "platform/dib_colour_field.h"
#include "target/packed_dib.h"
#include "tools/pitool/atomic_file.h"
#include "tools/pitool/held_block.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/pi_input.h"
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

// A picture of colour indices as the file will hold it.
struct Indexed {
    int width = 0;
    int height = 0;                     // rows as shown
    int planes = 4;                     // 4 (16 colours) or 8 (256 colours)
    std::vector<std::uint8_t> pixels;   // width x height, top row first
    std::vector<std::uint8_t> palette;  // red, green, blue per index; missing entries are black
};

// What the file's header is to say, from the command line and a PI input.
struct HeaderChoice {
    std::optional<std::int16_t> x, y;   // with both: a position block
    std::optional<std::uint16_t> transparent;
    std::array<std::uint8_t, 2> aspect{0, 0};
    bool halveRows = false;
    std::vector<std::uint8_t> comment;  // Shift-JIS bytes, without terminator
    bool defaultPalette = false;
    int effort = 1;
    bool renumber = false;
};

// What a PI file holds: 2 to 4096 pixels per row and at most 32767 rows as shown.
constexpr int kMaxWidth = 4096;
constexpr int kMaxRows = 32767;

// The most of one input that is read. The file of the largest picture pitool encodes, a 32-bit
// BMP of 4096 x 32767 pixels, just fits, so no honest input is refused, while a pipe that
// never ends is.
constexpr std::size_t kMaxInputBytes = std::size_t{512} << 20;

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

bool ReadPng(const std::vector<std::uint8_t>& file, Source& source, std::string& reason) {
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

// The viewer's BMP reader takes a path. The bytes already read are handed to it as a file in
// memory, so that the input is opened only once and the reader sees exactly what was read.
HGLOBAL ReadBmpBytes(const std::vector<std::uint8_t>& bytes, std::string& reason) {
    const int fd = ::memfd_create("pitool-bmp-input", MFD_CLOEXEC);
    auto fail = [&](const char* what) {
        reason = std::string("cannot hand the BMP data to the BMP reader (") + what + ")";
        if (fd >= 0) ::close(fd);
        return HGLOBAL{0};
    };
    if (fd < 0) return fail(std::strerror(errno));
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(std::strerror(errno));
        written += static_cast<std::size_t>(count);
    }
    // The reader opens the file in memory by its name under /proc; without /proc there is none.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::access(path.c_str(), R_OK) != 0) return fail(std::strerror(errno));
    const HGLOBAL block = ReadBmpFile(path.c_str());
    ::close(fd);
    if (block == 0) reason = "not a BMP file that can be read";
    return block;
}

// The packed DIB's rows, bottom-up, as indices or as red, green, blue.
bool ReadBmp(const std::vector<std::uint8_t>& file, Source& source, std::string& reason) {
    HeldBlock held(ReadBmpBytes(file, reason));
    if (held.block == 0) return false;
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
                for (DWORD mask : masks)
                    source.rgb.push_back(ChannelLevel(value, ColourFieldOf(mask)));
            }
    }
    return true;
}

// The face's top-down indices and colours, with the position, transparent colour, doubling
// and comment of the same decode.
bool ReadPi(const std::vector<std::uint8_t>& file, Source& source, std::string& reason) {
    DecodedPi picture;
    if (!DecodePiBytes(file.data(), file.size(), picture, reason)) return false;
    const mirelbok_pi_info& info = picture.info;
    if (!picture.report.complete) {
        reason = "the picture data ends early (" + std::to_string(picture.report.rows) + " of " +
                 std::to_string(info.height) + " rows), so it is not re-encoded";
        return false;
    }
    source.indexed = true;
    source.width = static_cast<int>(info.width);
    source.height = static_cast<int>(info.height);
    source.indices = std::move(picture.pixels);
    source.palette.assign(picture.palette, picture.palette + 3 * std::size_t{info.colours});
    source.x = info.x;
    source.y = info.y;
    if (info.transparent >= 0) source.transparent = static_cast<std::uint16_t>(info.transparent);
    source.doubled = info.doubled != 0;
    source.comment = picture.comment;
    // The encoder adds the end-of-text mark itself.
    if (!source.comment.empty() && source.comment.back() == 0x1A) source.comment.pop_back();
    return true;
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// Reduces red, green, blue pixels to `colours` colours.
bool Quantize(const Source& source, int colours, bool dither, Indexed& picture,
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
bool ExactColours(const std::vector<std::uint8_t>& rgb, std::size_t limit, Indexed& picture) {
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

// The colours a file that stores no palette shows, as the face reports them for the smallest
// such header: "Pi", no comment, mode 0x80 (no palette), aspect 0, 0, 8 planes, four reserved
// bytes, no extension area, 2 x 1 pixels.
std::array<std::uint8_t, 768> DefaultPalette() {
    static const std::uint8_t kHeader[] = {'P', 'i', 0, 0x80, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
    mirelbok_pi_info info;
    std::array<std::uint8_t, 768> palette{};
    if (mirelbok_pi_probe(kHeader, sizeof kHeader, &info) == MIRELBOK_OK)
        std::memcpy(palette.data(), info.palette, palette.size());
    return palette;
}

// Indices into the default palette for every colour, when all of them are among its first
// `limit` entries.
bool DefaultPaletteIndices(const std::vector<std::uint8_t>& rgb, int limit, Indexed& picture) {
    const auto standard = DefaultPalette();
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
bool MakePicture(const Source& source, const EncodeRequest& request, Indexed& picture,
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

// Encodes `picture` with the header `choice` through the face, into `file`.
bool EncodeFile(const Indexed& picture, const HeaderChoice& choice, std::vector<std::uint8_t>& file,
                std::string& reason) {
    // The face takes every colour the file holds; those the picture leaves out are black.
    std::vector<std::uint8_t> palette(3u << picture.planes, 0);
    std::copy_n(picture.palette.begin(), std::min(palette.size(), picture.palette.size()),
                palette.begin());
    mirelbok_pi_picture in{};
    in.width = static_cast<std::uint32_t>(picture.width);
    in.height = static_cast<std::uint32_t>(picture.height);
    in.planes = static_cast<std::uint32_t>(picture.planes);
    in.pixels = picture.pixels.data();
    in.stride = in.width;
    in.palette = palette.data();

    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.has_position = choice.x.has_value();
    options.x = choice.x.value_or(0);
    options.y = choice.y.value_or(0);
    options.transparent = choice.transparent ? *choice.transparent : -1;
    options.aspect[0] = choice.aspect[0];
    options.aspect[1] = choice.aspect[1];
    options.halve = choice.halveRows;
    if (!choice.comment.empty()) {
        options.comment = choice.comment.data();
        options.comment_size = choice.comment.size();
    }
    options.default_palette = choice.defaultPalette;
    options.renumber = choice.renumber;
    options.effort = choice.effort;

    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    char message[512];
    const std::int32_t status =
        mirelbok_pi_encode_to_memory(&in, &options, &bytes, &size, message, sizeof message);
    const std::unique_ptr<std::uint8_t, decltype(&mirelbok_free)> owned(bytes, &mirelbok_free);
    if (status != MIRELBOK_OK) {
        reason = message;
        return false;
    }
    file.assign(bytes, bytes + size);
    return true;
}

int Run(const EncodeRequest& request) {
    HeaderChoice choice;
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
        choice.x = static_cast<std::int16_t>(x);
        choice.y = static_cast<std::int16_t>(y);
    }
    if (request.aspect) {
        const std::string& text = *request.aspect;
        const std::size_t colon = text.find(':');
        long a = 0, b = 0;
        if (colon == std::string::npos || !ParseInt(text.substr(0, colon), 0, 255, a) ||
            !ParseInt(text.substr(colon + 1), 0, 255, b))
            return usage("--aspect must be A:B with whole numbers from 0 to 255");
        choice.aspect = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    }
    if (request.halve && request.aspect && choice.aspect != std::array<std::uint8_t, 2>{2, 1})
        return usage("--halve stores every other row for the aspect pair 2:1 only");
    if (request.transparent && (*request.transparent < 0 || *request.transparent > 255))
        return usage("--transparent must be a colour index from 0 to 255");
    if (request.comment) {
        std::string shiftJis, reason;
        if (!Utf8ToShiftJis(*request.comment, shiftJis, reason)) return usage("--comment: " + reason);
        choice.comment.assign(shiftJis.begin(), shiftJis.end());
    }
    choice.defaultPalette = request.defaultPalette;
    choice.effort = request.best ? 2 : 1;

    // The whole input, read once: its first bytes tell its kind, and each reader takes bytes.
    std::string reason;
    InputFile input;
    std::vector<std::uint8_t> bytes;
    if (!OpenInput(request.input, input, reason) ||
        !ReadToEnd(input, kMaxInputBytes, bytes, reason)) {
        ReportFailure(request.input, reason);
        return kExitFailure;
    }
    Source source;
    bool read = false;
    switch (KindOf(bytes)) {
        case Kind::Png: read = ReadPng(bytes, source, reason); break;
        case Kind::Bmp: read = ReadBmp(bytes, source, reason); break;
        case Kind::Pi: read = ReadPi(bytes, source, reason); break;
        case Kind::Unknown: reason = "not a PNG, BMP or PI file"; break;
    }
    if (!read) {
        ReportFailure(request.input, reason);
        return kExitFailure;
    }
    bytes = {};  // the picture is all that is needed from here on
    if (source.width < 2 || source.width > kMaxWidth || source.height < 1 ||
        source.height > kMaxRows) {
        ReportFailure(request.input, "the picture is " + std::to_string(source.width) + " x " +
                                         std::to_string(source.height) +
                                         "; a PI file holds 2 to 4096 pixels per row and 1 to "
                                         "32767 rows (16383 when they are doubled)");
        return kExitFailure;
    }
    // A PI input keeps what its header says unless the command line says otherwise.
    if (!choice.x && source.x && (*source.x != 0 || *source.y != 0)) {
        choice.x = source.x;
        choice.y = source.y;
    }
    if (!request.transparent && source.transparent) choice.transparent = source.transparent;
    if (request.transparent) choice.transparent = static_cast<std::uint16_t>(*request.transparent);
    if (!request.comment) choice.comment = source.comment;
    if (source.doubled && !request.aspect) choice.halveRows = true;
    if (request.halve) choice.halveRows = true;

    Indexed picture;
    Failure failure;
    bool ownIndices = false;
    if (!MakePicture(source, request, picture, ownIndices, failure)) {
        ReportFailure(failure.file, failure.reason);
        return failure.status;
    }
    if (choice.transparent && *choice.transparent >= (1u << picture.planes)) {
        ReportFailure(request.input, "--transparent " + std::to_string(*choice.transparent) +
                                         " is not one of the file's " +
                                         std::to_string(1 << picture.planes) + " colours");
        return kExitFailure;
    }
    choice.renumber = !choice.defaultPalette && (request.renumber || !ownIndices);
    std::vector<std::uint8_t> file;
    if (!EncodeFile(picture, choice, file, reason)) {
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
