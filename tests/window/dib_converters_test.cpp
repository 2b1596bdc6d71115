// The layer's 16- and 32-bit converters: every bit-field layout made here, pictures of narrow
// channels, the BMP Suite's 16-bit files, and the widest masks, against rounding worked out here.
#include "window/dib_converters.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "window/dib_layout.h"

namespace mirelbok::window_layer {
namespace {

const std::string kSuite = std::string(MIRELBOK_TESTDATA_DIR) + "/bmpsuite/";

// The channel a mask names, found bit by bit: its lowest run of set bits.
struct FieldRun {
    int shift = 0;
    int bits = 0;
};

FieldRun LowestRun(std::uint32_t mask) {
    FieldRun run;
    if (mask == 0) return run;
    while (!((mask >> run.shift) & 1)) ++run.shift;
    while (run.shift + run.bits < 32 && ((mask >> (run.shift + run.bits)) & 1)) ++run.bits;
    return run;
}

// The level k that makes k / 255 nearest to value / largest: the quotient of 255 * value by
// largest, taken one up when the remainder is past half of largest (it is never exactly half,
// largest being odd).
std::uint32_t NearestLevel(std::uint64_t value, std::uint64_t largest) {
    const std::uint64_t scaled = 255 * value;
    std::uint64_t level = scaled / largest;
    if (2 * (scaled - level * largest) > largest) ++level;
    return static_cast<std::uint32_t>(level);
}

std::uint32_t ChannelOf(std::uint32_t pixel, std::uint32_t mask) {
    const FieldRun run = LowestRun(mask);
    if (run.bits == 0) return 0;
    const std::uint64_t largest = (std::uint64_t{1} << run.bits) - 1;
    return NearestLevel((pixel >> run.shift) & largest, largest);
}

// 0xRRGGBB of a pixel under red, green and blue masks.
std::uint32_t ColourOf(std::uint32_t pixel, const std::uint32_t (&masks)[3]) {
    return ChannelOf(pixel, masks[0]) << 16 | ChannelOf(pixel, masks[1]) << 8 |
           ChannelOf(pixel, masks[2]);
}

// A 16- or 32-bit packed DIB: its header (with its masks) and its stored rows.
struct Dib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    int width = 0;
    int height = 0;                 // rows as shown
    std::vector<std::uint32_t> pixels;  // the values written, top row first
    std::uint32_t masks[3] = {};    // the masks that apply, given or implied
};

struct DibShape {
    int bitCount = 16;
    bool bitFields = true;  // false: 5-5-5 or 8-8-8 as the bit count implies
    std::uint32_t masks[3] = {};
    std::uint32_t headerSize = 40;  // masks after a 40-byte header, inside 108 and 124
    bool topDown = false;
};

// The rows are stored in the order the header says, with 0xA5 in every row's padding, so
// that reading padding or the wrong row shows.
Dib MakeDib(const DibShape& shape, int width, const std::vector<std::uint32_t>& pixels) {
    Dib dib;
    dib.width = width;
    dib.height = static_cast<int>(pixels.size()) / width;
    dib.pixels = pixels;
    if (shape.bitFields) {
        std::memcpy(dib.masks, shape.masks, sizeof dib.masks);
    } else if (shape.bitCount == 16) {
        const std::uint32_t implied[3] = {0x7C00, 0x03E0, 0x001F};
        std::memcpy(dib.masks, implied, sizeof implied);
    } else {
        const std::uint32_t implied[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        std::memcpy(dib.masks, implied, sizeof implied);
    }
    const std::size_t bytes = shape.bitCount / 8;
    const std::size_t stride = (width * bytes + 3) / 4 * 4;
    for (int stored = 0; stored < dib.height; ++stored) {
        const int y = shape.topDown ? stored : dib.height - 1 - stored;
        std::vector<BYTE> row(stride, 0xA5);
        for (int x = 0; x < width; ++x)
            for (std::size_t i = 0; i < bytes; ++i)
                row[x * bytes + i] = static_cast<BYTE>(pixels[y * width + x] >> (8 * i));
        dib.bits.insert(dib.bits.end(), row.begin(), row.end());
    }
    const BITMAPINFOHEADER header{shape.headerSize,
                                  width,
                                  shape.topDown ? -dib.height : dib.height,
                                  1,
                                  static_cast<WORD>(shape.bitCount),
                                  shape.bitFields ? BI_BITFIELDS : BI_RGB,
                                  static_cast<DWORD>(dib.bits.size()),
                                  0,
                                  0,
                                  0,
                                  0};
    dib.info.assign(std::max<std::size_t>(shape.headerSize, 40) + 12, 0);
    std::memcpy(dib.info.data(), &header, sizeof header);
    if (shape.bitFields) std::memcpy(dib.info.data() + 40, shape.masks, 12);
    return dib;
}

QImage Decode(const Dib& dib) {
    const std::optional<DibLayout> layout = ReadDibLayout(dib.info.data());
    if (!layout) {
        ADD_FAILURE() << "the layer refuses the header";
        return {};
    }
    const std::size_t rows = static_cast<std::size_t>(layout->height);
    return layout->bitCount == 16 ? DecodeSixteenBits(*layout, dib.info.data(), dib.bits.data(), rows)
                                  : DecodeThirtyTwoBits(*layout, dib.info.data(), dib.bits.data(), rows);
}

// Every pixel the converter gave against the colour worked out from the value written.
void ExpectColoursWorkedOut(const Dib& dib) {
    const QImage image = Decode(dib);
    ASSERT_EQ(image.width(), dib.width);
    ASSERT_EQ(image.height(), dib.height);
    int wrong = 0;
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x) {
            const std::uint32_t value = dib.pixels[y * dib.width + x];
            const std::uint32_t got = image.pixel(x, y);
            const std::uint32_t want = 0xFF000000u | ColourOf(value, dib.masks);
            if (got == want) continue;
            if (++wrong <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") of value " << std::hex
                              << value << " is " << got << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0);
}

std::uint32_t Largest(int bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits) - 1;
}

// Every value of fields up to 8 bits. For the wider ones: both ends, the middle, either side
// of the first value whose product with 255 needs 33 bits, and either side of each boundary
// between two levels, where the smallest value of level k is (2k - 1) * largest / 510
// rounded up.
std::vector<std::uint32_t> FieldValues(int bits) {
    const std::uint32_t largest = Largest(bits);
    std::vector<std::uint32_t> values;
    if (bits <= 8) {
        for (std::uint32_t v = 0; v <= largest; ++v) values.push_back(v);
        return values;
    }
    values = {0, 1, largest / 2, largest / 2 + 1, largest - 1, largest};
    for (std::uint32_t v : {0x01010100u, 0x01010101u})
        if (v <= largest) values.push_back(v);
    for (std::uint64_t k = 1; k <= 255; ++k) {
        const std::uint64_t first = ((2 * k - 1) * std::uint64_t{largest} + 509) / 510;
        values.push_back(static_cast<std::uint32_t>(first - 1));
        values.push_back(static_cast<std::uint32_t>(first));
    }
    return values;
}

// Every mask of one run of 1 to 16 (16-bit pixels) or 32 bits (32-bit pixels) at every shift
// that keeps it inside the pixel, in red, green or blue in turn, the other channels absent.
// Every bit of the pixel outside the field is set, so that a field read past its mask shows.
TEST(DibConvertersTest, EveryFieldLayoutWidensToTheNearestLevel) {
    for (int bitCount : {16, 32}) {
        int layout = 0;
        for (int bits = 1; bits <= bitCount; ++bits)
            for (int shift = 0; shift + bits <= bitCount; ++shift, ++layout) {
                SCOPED_TRACE(std::to_string(bitCount) + "-bit pixels, " + std::to_string(bits) +
                             " bits from bit " + std::to_string(shift));
                DibShape shape;
                shape.bitCount = bitCount;
                const std::uint32_t mask = Largest(bits) << shift;
                shape.masks[layout % 3] = mask;
                std::vector<std::uint32_t> pixels;
                for (std::uint32_t value : FieldValues(bits))
                    pixels.push_back((value << shift) | (~mask & Largest(bitCount)));
                ExpectColoursWorkedOut(MakeDib(shape, static_cast<int>(pixels.size()), pixels));
            }
    }
}

// Levels of each channel spread over a picture: red runs through its levels pixel by pixel,
// green and blue at other paces, and every other pixel has the bits outside the masks set.
std::vector<std::uint32_t> NarrowChannelPixels(const DibShape& shape, int count) {
    std::vector<std::uint32_t> pixels;
    std::uint32_t unused = shape.bitCount == 16 ? 0xFFFF : 0xFFFFFFFF;
    for (std::uint32_t mask : shape.masks) unused &= ~mask;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t levels[3] = {static_cast<std::uint32_t>(i),
                                         static_cast<std::uint32_t>(i + i / 3),
                                         static_cast<std::uint32_t>(7 * i + i / 11)};
        std::uint32_t pixel = i % 2 ? unused : 0;
        for (int c = 0; c < 3; ++c) {
            const FieldRun run = LowestRun(shape.masks[c]);
            pixel |= (levels[c] & Largest(run.bits)) << run.shift;
        }
        pixels.push_back(pixel);
    }
    return pixels;
}

struct NarrowCase {
    const char* name;
    DibShape shape;
};

void PrintTo(const NarrowCase& c, std::ostream* out) { *out << c.name; }

// Masks of 1 to 7 bits per channel, as 16- and 32-bit files use them, with and without bit
// fields, after a 40-byte header and inside the larger ones, stored either way up.
const NarrowCase kNarrowCases[] = {
    {"2-3-1, as the BMP Suite's rgb16-231", {16, true, {0x0030, 0x000E, 0x0001}}},
    {"2-3-1, top-down", {16, true, {0x0030, 0x000E, 0x0001}, 40, true}},
    {"2-2-2", {16, true, {0x0030, 0x000C, 0x0003}}},
    {"3-3-2", {16, true, {0x00E0, 0x001C, 0x0003}}},
    {"4-4-4", {16, true, {0x0F00, 0x00F0, 0x000F}}},
    {"5-5-5 with bit fields", {16, true, {0x7C00, 0x03E0, 0x001F}}},
    {"5-5-5 without bit fields", {16, false}},
    {"5-5-5 without bit fields, top-down", {16, false, {}, 40, true}},
    {"5-6-5", {16, true, {0xF800, 0x07E0, 0x001F}}},
    {"6-6-4", {16, true, {0xFC00, 0x03F0, 0x000F}}},
    {"7-7-2 in the 108-byte header", {16, true, {0xFE00, 0x01FC, 0x0003}, 108}},
    {"6-5-5, blue in the top bits", {16, true, {0x07E0, 0x001F, 0xF800}}},
    {"7-7-7", {32, true, {0x1FC000, 0x003F80, 0x00007F}}},
    {"6-6-6 from bit 8", {32, true, {0x3F00000, 0x00FC000, 0x0003F00}}},
    {"3-7-2 in the top bits, in the 124-byte header", {32, true, {0xE0000000, 0x1FC00000, 0x00300000}, 124}},
    {"8-8-8 without bit fields", {32, false}},
    {"8-8-8 without bit fields, top-down", {32, false, {}, 40, true}},
};

class NarrowChannelTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowChannelTest, EveryPixelWidensToTheNearestLevel) {
    const DibShape& shape = GetParam().shape;
    Dib dib = MakeDib(shape, 37, NarrowChannelPixels(shape, 37 * 7));
    ExpectColoursWorkedOut(dib);
}

INSTANTIATE_TEST_SUITE_P(Made, NarrowChannelTest, ::testing::ValuesIn(kNarrowCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Masks the BMP reader refuses but a caller may still hand the layer: a gap, or bits the
// pixel does not have. The field is the lowest run, read from what the pixel holds.
TEST(DibConvertersTest, MasksWithGapsOrPastThePixelReadTheirLowestRun) {
    struct Case {
        const char* name;
        DibShape shape;
    };
    const Case cases[] = {
        {"16-bit, a gap in red", {16, true, {0xF0F0, 0x0F00, 0x000F}}},
        {"16-bit, green reaching past bit 15", {16, true, {0x000F, 0x000FFFF0, 0}}},
        {"16-bit, red wholly past bit 15", {16, true, {0x001F0000, 0x03E0, 0x001F}}},
        {"32-bit, a gap in every mask", {32, true, {0x0F0F0000, 0x0000F0F0, 0x80000001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels;
        for (std::uint32_t i = 0; i < 64; ++i)
            pixels.push_back((i * 0x9E3779B9u) >> (c.shape.bitCount == 16 ? 16 : 0));
        ExpectColoursWorkedOut(MakeDib(c.shape, 16, pixels));
    }
}

// A 4 x 4 picture whose red mask is every bit but the lowest, with full, half and a quarter
// of red and the bit below the mask: the widest fields reach every level.
TEST(DibConvertersTest, ThirtyOneBitRedReachesFullAndHalfLevels) {
    DibShape shape;
    shape.bitCount = 32;
    shape.masks[0] = 0xFFFFFFFE;
    const std::uint32_t row[4] = {0xFFFFFFFE, 0x80000000, 0x40000000, 0x00000001};
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 4; ++y) pixels.insert(pixels.end(), row, row + 4);
    const Dib dib = MakeDib(shape, 4, pixels);
    const QImage image = Decode(dib);
    ASSERT_EQ(image.size(), QSize(4, 4));
    const std::uint32_t reds[4] = {255, 128, 64, 0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image.pixel(x, y), 0xFF000000u | reds[x] << 16) << x << "," << y;
    ExpectColoursWorkedOut(dib);
}

// --- The BMP Suite's 16-bit files -----------------------------------------------------------

std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A PNG's pixels as 0xRRGGBB, top row first; empty when it cannot be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width) {
    const std::vector<BYTE> file = ReadFile(path);
    std::vector<std::uint32_t> pixels;
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    std::size_t size = 0;
    if (spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0) {
        std::vector<BYTE> rgb(size);
        if (spng_decode_image(context, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0) {
            width = static_cast<int>(header.width);
            for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
                pixels.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
        }
    }
    spng_ctx_free(context);
    return pixels;
}

struct SuiteCase {
    const char* file;
    const char* reference;
};

void PrintTo(const SuiteCase& c, std::ostream* out) { *out << c.file; }

class SixteenBitSuiteTest : public ::testing::TestWithParam<SuiteCase> {};

// Every pixel exactly as the suite's rendering shows it. The suite rounds its 5- and 6-bit
// levels to the nearest, and the file holds levels where truncating would differ, so that a
// converter that truncates fails here.
TEST_P(SixteenBitSuiteTest, EveryPixelIsTheReferences) {
    const SuiteCase& c = GetParam();
    const std::vector<BYTE> file = ReadFile(kSuite + "g/" + c.file);
    ASSERT_GT(file.size(), 66u) << c.file;
    std::uint32_t pixelsAt = 0;
    std::memcpy(&pixelsAt, file.data() + 10, 4);
    const BYTE* info = file.data() + 14;
    const std::optional<DibLayout> layout = ReadDibLayout(info);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->bitCount, 16);
    ASSERT_LE(pixelsAt + layout->stride * layout->height, file.size());
    const QImage image =
        DecodeSixteenBits(*layout, info, file.data() + pixelsAt, static_cast<std::size_t>(layout->height));

    int width = 0;
    const std::vector<std::uint32_t> reference = ReadPng(kSuite + "reference/" + c.reference, width);
    ASSERT_EQ(width, image.width());
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(image.width()) * image.height());
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (layout->compression == BI_BITFIELDS) std::memcpy(masks, info + 40, sizeof masks);
    int wrong = 0;
    int truncationWouldDiffer = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t want = reference[y * width + x];
            if ((image.pixel(x, y) & 0xFFFFFF) != want && ++wrong <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                              << image.pixel(x, y) << ", reference " << want;
            // The value as stored, widened by truncation instead.
            const std::size_t stored = layout->topDown ? y : layout->height - 1 - y;
            const BYTE* at = file.data() + pixelsAt + stored * layout->stride + 2 * x;
            const std::uint32_t value = at[0] | at[1] << 8;
            std::uint32_t truncated = 0;
            for (std::uint32_t mask : masks) {
                const FieldRun run = LowestRun(mask);
                truncated = truncated << 8 | ((value >> run.shift) & Largest(run.bits)) * 255 / Largest(run.bits);
            }
            truncationWouldDiffer += truncated != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(truncationWouldDiffer, 0) << "the file cannot tell rounding from truncation";
}

INSTANTIATE_TEST_SUITE_P(Good, SixteenBitSuiteTest,
                         ::testing::Values(SuiteCase{"rgb16.bmp", "rgb16.png"},
                                           SuiteCase{"rgb16-565.bmp", "rgb16-565.png"},
                                           SuiteCase{"rgb16-565pal.bmp", "rgb16-565.png"}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace mirelbok::window_layer
