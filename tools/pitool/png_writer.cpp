// Indexed PNG encoding of colour indices and packed DIBs: rows packed to the fewest bits that
// keep every colour, compressed with libdeflate, and tRNS, iTXt and pHYs where the picture needs
// them. The chunks are written here rather than through libspng, whose zlib took two thirds of a
// batch conversion's time; libdeflate compresses the same rows in half the time, smaller.
#include "tools/pitool/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "tools/pitool/png_metadata.h"

namespace mirelbok::pitool {
namespace {

constexpr std::size_t kMaxPaletteEntries = 256;

const char* const kNotIndexed = "the decoded picture is not an 8-bit indexed picture";
const char* const kNoRows =
    "the picture has no rows or no columns, which a PNG file cannot hold (write a .bmp instead)";
const char* const kNoMemory = "not enough memory to encode the PNG";

// PNG's largest width, height and chunk length.
constexpr std::uint32_t kMaxPngNumber = 0x7FFFFFFF;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// One compressor a level and thread, kept for the thread's next pictures: pitool converts on
// many threads at once, and a compressor's tables (some hundreds of kilobytes) cost more to set
// up than a small picture costs to compress.
libdeflate_compressor* CompressorFor(int level) {
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, 13>
        compressors;
    auto& compressor = compressors.at(static_cast<std::size_t>(level));
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
    return compressor.get();
}

// `data` as a zlib stream at `level`, appended to `out`. False when memory runs out.
bool AppendZlib(const std::uint8_t* data, std::size_t size, int level,
                std::vector<std::uint8_t>& out) {
    libdeflate_compressor* compressor = CompressorFor(level);
    if (compressor == nullptr) return false;
    const std::size_t start = out.size();
    out.resize(start + libdeflate_zlib_compress_bound(compressor, size));
    const std::size_t written =
        libdeflate_zlib_compress(compressor, data, size, out.data() + start, out.size() - start);
    // The bound always fits, so nothing is the compressor's only other answer: a fault.
    if (written == 0) return false;
    out.resize(start + written);
    return true;
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// A chunk is built in place: its length and type go in first, its data after them, and
// FinishChunk then fills the length and appends the CRC of type and data.
std::size_t StartChunk(std::vector<std::uint8_t>& png, const char (&type)[5]) {
    const std::size_t start = png.size();
    AppendBigEndian(png, 0);
    png.insert(png.end(), type, type + 4);
    return start;
}

bool FinishChunk(std::vector<std::uint8_t>& png, std::size_t start) {
    const std::size_t length = png.size() - start - 8;
    if (length > kMaxPngNumber) return false;
    for (int i = 0; i < 4; ++i)
        png[start + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    AppendBigEndian(png, libdeflate_crc32(0, png.data() + start + 4, length + 4));
    return true;
}

// The rows at `bits` bits a pixel, the leftmost pixel in the high bits, each row starting on
// a byte and its last byte padded with zeros, as PNG stores them, and each led by filter type
// 0 (none). Rows are never filtered: filters predict from neighbouring values, which says
// nothing about colour indices.
std::vector<std::uint8_t> PackRows(std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* rows, int bits) {
    const std::size_t stride = (std::size_t{width} * bits + 7) / 8;
    const int perByte = 8 / bits;
    std::vector<std::uint8_t> packed((stride + 1) * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rows + y * width;
        std::uint8_t* out = packed.data() + y * (stride + 1) + 1;
        if (bits == 8) {
            std::memcpy(out, in, width);
            continue;
        }
        // Whole bytes first, each from its perByte pixels, then the row's last, partly filled
        // byte: no division per pixel, which took a tenth of a conversion's time.
        const std::size_t whole = width / perByte;
        for (std::size_t b = 0; b < whole; ++b) {
            const std::uint8_t* pixel = in + b * perByte;
            unsigned byte = 0;
            for (int i = 0; i < perByte; ++i) byte = (byte << bits) | pixel[i];
            out[b] = static_cast<std::uint8_t>(byte);
        }
        for (std::size_t x = whole * perByte; x < width; ++x) {
            const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
            out[x / perByte] |= static_cast<std::uint8_t>(in[x] << shift);
        }
    }
    return packed;
}

// Comments up to this many bytes are stored as they are: deflate's own bytes would eat what it
// saves on them. The longest PI comments, tens of kilobytes, shrink to a third or less.
constexpr std::size_t kShortComment = 256;

}  // namespace

std::uint8_t HighestIndex(const std::uint8_t* pixels, std::size_t count) {
    // std::max_element, which must find the first position, goes a byte at a time.
    // Sixteen maxima side by side, so that the loop is not one long chain of comparisons.
    std::uint8_t lanes[16] = {};
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (int lane = 0; lane < 16; ++lane) lanes[lane] = std::max(lanes[lane], pixels[i + lane]);
    std::uint8_t highest = 0;
    for (; i < count; ++i) highest = std::max(highest, pixels[i]);
    for (std::uint8_t lane : lanes) highest = std::max(highest, lane);
    return highest;
}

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

// One way of compressing the rows: their bits per pixel and libdeflate's level.
struct Trial {
    int bits;
    int level;
};

// libdeflate's level. On 280 PC-98 pictures (bench/README.md), level 5 takes 9% less time than
// level 6 for 0.4% more bytes, still 0.9% fewer than ImageMagick's; level 4 gives more bytes than
// ImageMagick's, and 7 to 9 save under 2% for more time, 10 to 12 (its slow, near-optimal
// search) 7% for seven to twenty times the compression time.
constexpr int kLevel = 5;

// Below this many pixels, the rows are also tried at 8 bits, the form pitool wrote before it
// packed pixels: in small pictures, indices packed across byte boundaries can break the
// byte-aligned repeats deflate finds, and the second try costs well under a millisecond.
constexpr std::size_t kSmallPicture = 256 * 256;

// tRNS, pHYs, oFFs, iTXt and the private tEXt, in that order, where `notes` asks for them.
bool AppendNotes(std::vector<std::uint8_t>& png, const PngNotes& notes,
                 std::size_t paletteEntries, int level) {
    // Only an index that the palette holds can be transparent: a PI file may name one past its
    // colours, which no pixel can have. Entries after the transparent one are opaque by
    // default, so the chunk ends there.
    if (notes.transparentIndex >= 0 &&
        static_cast<std::size_t>(notes.transparentIndex) < paletteEntries) {
        const std::size_t trns = StartChunk(png, "tRNS");
        png.insert(png.end(), static_cast<std::size_t>(notes.transparentIndex), 255);
        png.push_back(0);
        if (!FinishChunk(png, trns)) return false;
    }
    if (notes.pixelsPerUnitX != 0 && notes.pixelsPerUnitY != 0) {
        const std::size_t phys = StartChunk(png, "pHYs");
        AppendBigEndian(png, notes.pixelsPerUnitX);
        AppendBigEndian(png, notes.pixelsPerUnitY);
        png.push_back(0);  // the unit is unknown: the numbers give only the pixels' shape
        if (!FinishChunk(png, phys)) return false;
    }
    if (notes.hasOffset) {
        const std::size_t offs = StartChunk(png, "oFFs");
        AppendBigEndian(png, static_cast<std::uint32_t>(notes.x));
        AppendBigEndian(png, static_cast<std::uint32_t>(notes.y));
        png.push_back(0);  // in pixels
        if (!FinishChunk(png, offs)) return false;
    }
    if (!notes.comment.empty()) {
        // Keyword, compression flag and method, empty language tag and translated keyword,
        // then the UTF-8 text, compressed when it is long.
        const std::size_t itxt = StartChunk(png, "iTXt");
        constexpr std::string_view kKeyword("Comment");
        png.insert(png.end(), kKeyword.begin(), kKeyword.end());
        const bool compressed = notes.comment.size() > kShortComment;
        const std::uint8_t fields[] = {0, compressed ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0};
        png.insert(png.end(), std::begin(fields), std::end(fields));
        const auto* text = reinterpret_cast<const std::uint8_t*>(notes.comment.data());
        if (compressed) {
            if (!AppendZlib(text, notes.comment.size(), level, png)) return false;
        } else {
            png.insert(png.end(), text, text + notes.comment.size());
        }
        if (!FinishChunk(png, itxt)) return false;
    }
    if (!notes.piHeader.empty()) {
        const std::size_t text = StartChunk(png, "tEXt");
        const std::string_view keyword(kPiHeaderKeyword);
        png.insert(png.end(), keyword.begin(), keyword.end());
        png.push_back(0);
        png.insert(png.end(), notes.piHeader.begin(), notes.piHeader.end());
        if (!FinishChunk(png, text)) return false;
    }
    return true;
}

// The PNG of `rows` (filtered rows at trial.bits bits a pixel, as PackRows gives them) with
// the palette and chunks of `depth` and `notes`, into `png`.
bool EncodeTrial(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rows,
                 const std::uint8_t* palette, std::size_t colours, const PngNotes& notes,
                 const PngDepth& depth, const Trial& trial, std::vector<std::uint8_t>& png,
                 std::string& reason) {
    if (width > kMaxPngNumber || height > kMaxPngNumber) {
        reason = "the picture is too large for a PNG file";
        return false;
    }
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(std::begin(kSignature), std::end(kSignature));

    const std::size_t ihdr = StartChunk(png, "IHDR");
    AppendBigEndian(png, width);
    AppendBigEndian(png, height);
    // Bit depth, colour type 3 (indexed), deflate, adaptive filtering, no interlace.
    const std::uint8_t fields[] = {static_cast<std::uint8_t>(trial.bits), 3, 0, 0, 0};
    png.insert(png.end(), std::begin(fields), std::end(fields));
    FinishChunk(png, ihdr);

    // Entries past `colours` (a pixel uses an index the picture has no colour for) are black.
    const std::size_t plte = StartChunk(png, "PLTE");
    const std::size_t known = std::min(colours, depth.paletteEntries);
    png.insert(png.end(), palette, palette + 3 * known);
    png.insert(png.end(), 3 * (depth.paletteEntries - known), 0);
    FinishChunk(png, plte);

    if (!AppendNotes(png, notes, depth.paletteEntries, trial.level)) {
        reason = kNoMemory;
        return false;
    }

    // One IDAT holds the whole stream: readers take any split, and one costs 12 bytes.
    const std::size_t idat = StartChunk(png, "IDAT");
    if (!AppendZlib(rows.data(), rows.size(), trial.level, png)) {
        reason = kNoMemory;
        return false;
    }
    if (!FinishChunk(png, idat)) {
        reason = "the picture's compressed data is too large for a PNG file";
        return false;
    }
    FinishChunk(png, StartChunk(png, "IEND"));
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
    const std::uint8_t highest = notes.highestIndex >= 0
                                     ? static_cast<std::uint8_t>(notes.highestIndex)
                                     : HighestIndex(rows, pixels);
    const PngDepth depth = ChoosePngDepth(highest, notes.transparentIndex, colours);
    std::vector<Trial> trials{{depth.bits, kLevel}};
    if (depth.bits < 8 && pixels < kSmallPicture) trials.push_back({8, kLevel});
    // The smaller file wins; on a tie, the packed one.
    std::vector<std::uint8_t> attempt;
    png.clear();
    for (const Trial& trial : trials) {
        if (!EncodeTrial(width, height, PackRows(width, height, rows, trial.bits), palette,
                         colours, notes, depth, trial, attempt, reason))
            return false;
        if (png.empty() || attempt.size() < png.size()) png.swap(attempt);
    }
    return true;
}

}  // namespace mirelbok::pitool
