// Indexed PNG encoding of colour indices and packed DIBs with libspng: rows packed to the
// fewest bits that keep every colour, and tRNS, iTXt and pHYs where the picture needs them.
#include "tools/pitool/png_writer.h"

#include <spng.h>

#include <algorithm>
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

// The rows at `bits` bits a pixel, the leftmost pixel in the high bits, each row starting on
// a byte and its last byte padded with zeros, as PNG stores them.
std::vector<std::uint8_t> PackRows(std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* rows, int bits) {
    const std::size_t stride = (std::size_t{width} * bits + 7) / 8;
    const int perByte = 8 / bits;
    std::vector<std::uint8_t> packed(stride * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rows + y * width;
        std::uint8_t* out = packed.data() + y * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
            out[x / perByte] |= static_cast<std::uint8_t>(in[x] << shift);
        }
    }
    return packed;
}

// Comments up to this many bytes are stored as they are: deflate's own bytes would eat what it
// saves on them. The longest PI comments, tens of kilobytes, shrink to a third or less.
constexpr std::size_t kShortComment = 256;

// The chunks beside the pixels. libspng may keep pointers into what it is given, so `notes`,
// `trns` and `text` outlive the encode.
bool SetNotes(spng_ctx* context, const PngNotes& notes, std::size_t paletteEntries,
              spng_trns& trns, spng_text& text, std::string& reason) {
    // Only an index that the palette holds can be transparent: a PI file may name one past its
    // colours, which no pixel can have.
    if (notes.transparentIndex >= 0 &&
        static_cast<std::size_t>(notes.transparentIndex) < paletteEntries) {
        trns.n_type3_entries = static_cast<std::uint32_t>(notes.transparentIndex) + 1;
        std::fill_n(trns.type3_alpha, trns.n_type3_entries - 1, std::uint8_t{255});
        trns.type3_alpha[notes.transparentIndex] = 0;
        if (Failed(spng_set_trns(context, &trns), reason)) return false;
    }
    if (!notes.comment.empty()) {
        std::strcpy(text.keyword, "Comment");
        text.type = SPNG_ITXT;
        text.length = notes.comment.size();
        text.text = const_cast<char*>(notes.comment.data());
        text.compression_flag = notes.comment.size() > kShortComment ? 1 : 0;
        text.language_tag = const_cast<char*>("");
        text.translated_keyword = const_cast<char*>("");
        if (Failed(spng_set_text(context, &text, 1), reason)) return false;
    }
    if (notes.pixelsPerUnitX != 0 && notes.pixelsPerUnitY != 0) {
        spng_phys phys{notes.pixelsPerUnitX, notes.pixelsPerUnitY, 0};
        if (Failed(spng_set_phys(context, &phys), reason)) return false;
    }
    return true;
}

}  // namespace

PngDepth ChoosePngDepth(std::uint8_t highestIndex, int transparentIndex, std::size_t colours) {
    unsigned highest = highestIndex;
    if (transparentIndex >= 0 && static_cast<std::size_t>(transparentIndex) < colours)
        highest = std::max(highest, static_cast<unsigned>(transparentIndex));
    PngDepth depth;
    depth.bits = highest < 2 ? 1 : highest < 4 ? 2 : highest < 16 ? 4 : 8;
    const std::size_t room = std::size_t{1} << depth.bits;
    depth.paletteEntries = std::max<std::size_t>(std::min(colours, room), highest + 1);
    return depth;
}

namespace {

// One way of compressing the rows: their bits per pixel and zlib's level. Rows are never
// filtered: filters predict from neighbouring values, which says nothing about colour indices.
struct Trial {
    int bits;
    int level;
};

// zlib's default level. On the benchmark's 60 real PC-98 pictures it compresses at 1.8 times
// level 9's speed (some 12 ms against 22 for a 640 x 400 picture) into files 0.5% larger in all,
// still 0.8% smaller than ImageMagick's; level 5 is faster but larger than ImageMagick's. Level 9
// gives what `optipng -o2` gives on the samples, but in a batch it spends nine tenths of the
// time compressing.
constexpr int kLevel = 6;

// Below this many pixels, the rows are also tried at 8 bits and level 6, the form pitool wrote
// before it packed pixels: in small pictures, indices packed across byte boundaries can break
// the byte-aligned repeats deflate finds, and the second try costs well under a millisecond.
constexpr std::size_t kSmallPicture = 256 * 256;

// The PNG of `rows` (at trial.bits bits a pixel) with the palette and chunks of `depth` and
// `notes`, into `png`.
bool EncodeTrial(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                 std::size_t rowsSize, const std::uint8_t* palette, std::size_t colours,
                 const PngNotes& notes, const PngDepth& depth, const Trial& trial,
                 std::vector<std::uint8_t>& png, std::string& reason) {
    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        reason = "not enough memory to encode the PNG";
        return false;
    }
    spng_ctx* ctx = context.get();
    if (Failed(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1), reason) ||
        Failed(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, trial.level), reason) ||
        Failed(spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 0), reason) ||
        Failed(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), reason))
        return false;

    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = static_cast<std::uint8_t>(trial.bits);
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    if (Failed(spng_set_ihdr(ctx, &ihdr), reason)) return false;

    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(depth.paletteEntries);
    for (std::size_t i = 0; i < std::min(colours, depth.paletteEntries); ++i) {
        plte.entries[i].red = palette[3 * i];
        plte.entries[i].green = palette[3 * i + 1];
        plte.entries[i].blue = palette[3 * i + 2];
    }
    if (Failed(spng_set_plte(ctx, &plte), reason)) return false;
    spng_trns trns{};
    spng_text text{};
    if (!SetNotes(ctx, notes, depth.paletteEntries, trns, text, reason)) return false;

    if (Failed(spng_encode_image(ctx, rows, rowsSize, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), reason))
        return false;

    std::size_t length = 0;
    int error = 0;
    std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx, &length, &error),
                                                       &std::free);
    if (!buffer) {
        Failed(error != 0 ? error : SPNG_EINTERNAL, reason);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    png.assign(bytes, bytes + length);
    return true;
}

}  // namespace

bool EncodeIndexedPng(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                      const std::uint8_t* palette, std::size_t colours, const PngNotes& notes,
                      std::vector<std::uint8_t>& png, std::string& reason) {
    if (colours == 0 || colours > kMaxPaletteEntries) {
        reason = kNotIndexed;
        return false;
    }
    if (width == 0 || height == 0) {
        reason = kNoRows;
        return false;
    }
    const std::size_t pixels = std::size_t{width} * height;
    const PngDepth depth =
        ChoosePngDepth(*std::max_element(rows, rows + pixels), notes.transparentIndex, colours);
    std::vector<std::uint8_t> packed;
    if (depth.bits < 8) packed = PackRows(width, height, rows, depth.bits);

    std::vector<Trial> trials{{depth.bits, kLevel}};
    if (pixels < kSmallPicture) trials.push_back({8, 6});
    // The smaller file wins; on a tie, the packed one.
    std::vector<std::uint8_t> attempt;
    png.clear();
    for (const Trial& trial : trials) {
        const bool isPacked = trial.bits < 8;
        if (!EncodeTrial(width, height, isPacked ? packed.data() : rows,
                         isPacked ? packed.size() : pixels, palette, colours, notes, depth, trial,
                         attempt, reason))
            return false;
        if (png.empty() || attempt.size() < png.size()) png.swap(attempt);
    }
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
                            rows.data(), palette.data(), colours, PngNotes{}, png, reason);
}

}  // namespace mirelbok::pitool
