// SetDIBitsToDevice: the BMP suite's good pictures against their reference renderings, DIBs
// made here whose every pixel is known, the source rectangle and band, clipping, and the
// headers that must be refused.
#include <spng.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

const std::string kSuite = std::string(MIRELBOK_TESTDATA_DIR) + "/bmpsuite/";

std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A PNG's pixels as 0xRRGGBB, through libspng.
std::optional<Capture> ReadPng(const std::string& path) {
    const std::vector<BYTE> file = ReadFile(path);
    if (file.empty()) return std::nullopt;
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    std::size_t size = 0;
    std::optional<Capture> capture;
    if (spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0) {
        std::vector<BYTE> rgb(size);
        if (spng_decode_image(context, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0) {
            capture = Capture{static_cast<int>(header.width), static_cast<int>(header.height), {}};
            for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
                capture->pixels.push_back((std::uint32_t{rgb[i]} << 16) |
                                          (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2]);
        }
    }
    spng_ctx_free(context);
    return capture;
}

// Draws a whole packed DIB at the top-left corner of a fresh black surface of its size
// (or of `surfaceWidth` x `surfaceHeight`); the rows drawn and what the surface shows.
std::pair<int, Capture> DrawWhole(const BYTE* info, const BYTE* bits, int width, int height,
                                  int surfaceWidth = 0, int surfaceHeight = 0) {
    HDC dc = CreateMemoryDC(surfaceWidth ? surfaceWidth : width,
                            surfaceHeight ? surfaceHeight : height);
    const int rows = SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits,
                                       reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS);
    Capture capture = CaptureDC(dc);
    DeleteMemoryDC(dc);
    return {rows, capture};
}

struct SuiteCase {
    const char* file;
    const char* reference;  // null: the suite has no rendering of it
};

class BmpSuiteTest : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(BmpSuiteTest, DrawsAsTheReferenceShows) {
    const SuiteCase& c = GetParam();
    const std::vector<BYTE> file = ReadFile(kSuite + "g/" + c.file);
    ASSERT_GT(file.size(), 54u) << c.file;
    std::uint32_t pixelsAt = 0;
    std::memcpy(&pixelsAt, file.data() + 10, 4);
    const BYTE* info = file.data() + 14;  // the packed DIB: the file without its file header
    std::uint32_t headerSize = 0;
    std::memcpy(&headerSize, info, 4);
    int width = 0;
    int height = 0;
    if (headerSize == 12) {
        std::uint16_t w, h;
        std::memcpy(&w, info + 4, 2);
        std::memcpy(&h, info + 6, 2);
        width = w;
        height = h;
    } else {
        std::int32_t w, h;
        std::memcpy(&w, info + 4, 4);
        std::memcpy(&h, info + 8, 4);
        width = w;
        height = h < 0 ? -h : h;
    }
    auto [rows, capture] = DrawWhole(info, file.data() + pixelsAt, width, height);
    EXPECT_EQ(rows, height);
    if (!c.reference) {
        // No rendering to compare with: the picture is at least drawn, not left black.
        std::size_t lit = 0;
        for (std::uint32_t pixel : capture.pixels) lit += pixel != 0;
        EXPECT_GT(lit, capture.pixels.size() / 2);
        return;
    }
    std::optional<Capture> reference = ReadPng(kSuite + "reference/" + c.reference);
    ASSERT_TRUE(reference) << c.reference;
    ASSERT_EQ(reference->width, capture.width);
    ASSERT_EQ(reference->height, capture.height);
    // The suite rendered its 8-bit pictures with level 42 where the files' colour tables
    // hold 43; drawing must show the table's colours, so a level may differ by one.
    // Anything wrong in addressing, order or format differs by far more.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16}) {
            const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (difference < -1 || difference > 1) return false;
        }
        return true;
    };
    int wrong = 0;
    for (std::size_t i = 0; i < capture.pixels.size(); ++i) {
        if (near(capture.pixels[i], reference->pixels[i])) continue;
        if (++wrong <= 3)
            ADD_FAILURE() << "pixel (" << i % capture.width << ", " << i / capture.width
                          << ") is " << std::hex << capture.pixels[i] << ", reference "
                          << reference->pixels[i];
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Good, BmpSuiteTest,
    ::testing::Values(SuiteCase{"pal1.bmp", "pal1.png"}, SuiteCase{"pal1bg.bmp", "pal1bg.png"},
                      SuiteCase{"pal1wb.bmp", "pal1.png"}, SuiteCase{"pal4.bmp", "pal4.png"},
                      SuiteCase{"pal4rle.bmp", "pal4.png"}, SuiteCase{"pal8-0.bmp", "pal8.png"},
                      SuiteCase{"pal8.bmp", "pal8.png"}, SuiteCase{"pal8nonsquare.bmp", nullptr},
                      SuiteCase{"pal8os2.bmp", "pal8.png"}, SuiteCase{"pal8rle.bmp", "pal8.png"},
                      SuiteCase{"pal8topdown.bmp", "pal8.png"},
                      SuiteCase{"pal8v4.bmp", "pal8.png"}, SuiteCase{"pal8v5.bmp", "pal8.png"},
                      SuiteCase{"pal8w124.bmp", "pal8w124.png"},
                      SuiteCase{"pal8w125.bmp", "pal8w125.png"},
                      SuiteCase{"pal8w126.bmp", "pal8w126.png"},
                      SuiteCase{"rgb16-565.bmp", "rgb16-565.png"},
                      SuiteCase{"rgb16-565pal.bmp", "rgb16-565.png"},
                      SuiteCase{"rgb16.bmp", "rgb16.png"}, SuiteCase{"rgb24.bmp", "rgb24.png"},
                      SuiteCase{"rgb24pal.bmp", "rgb24.png"}, SuiteCase{"rgb32.bmp", "rgb24.png"},
                      SuiteCase{"rgb32bf.bmp", "rgb24.png"}),
    [](const ::testing::TestParamInfo<SuiteCase>& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// --- DIBs made here ---------------------------------------------------------------------

struct DibRecipe {
    std::uint32_t headerSize = 40;
    int bitCount = 8;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down
    std::uint32_t compression = BI_RGB;
    std::vector<std::uint32_t> colours;  // 0xRRGGBB, written as RGBQUADs; biClrUsed = count
    std::vector<std::uint32_t> masks;    // BI_BITFIELDS: red, green, blue (and alpha)
    std::vector<BYTE> bits;
    std::uint16_t planes = 1;
    std::uint32_t sizeImage = 0;
};

struct PackedDib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
};

PackedDib Pack(const DibRecipe& recipe) {
    PackedDib dib;
    dib.info.resize(recipe.headerSize);
    BITMAPINFOHEADER header{recipe.headerSize, recipe.width, recipe.height, recipe.planes,
                            static_cast<WORD>(recipe.bitCount), recipe.compression,
                            recipe.sizeImage ? recipe.sizeImage : static_cast<DWORD>(recipe.bits.size()),
                            0, 0, static_cast<DWORD>(recipe.colours.size()), 0};
    std::memcpy(dib.info.data(), &header, std::min<std::size_t>(sizeof header, recipe.headerSize));
    auto putDword = [&](std::size_t at, std::uint32_t value) {
        if (dib.info.size() < at + 4) dib.info.resize(at + 4);
        std::memcpy(dib.info.data() + at, &value, 4);
    };
    for (std::size_t i = 0; i < recipe.masks.size(); ++i)
        putDword(40 + 4 * i, recipe.masks[i]);  // after a 40-byte header, or inside a larger one
    if (recipe.headerSize > 40) dib.info.resize(std::max<std::size_t>(dib.info.size(), recipe.headerSize));
    for (std::uint32_t colour : recipe.colours) {
        const BYTE quad[4] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
                              static_cast<BYTE>(colour >> 16), 0};
        dib.info.insert(dib.info.end(), quad, quad + 4);
    }
    dib.bits = recipe.bits;
    return dib;
}

// Rows of one-byte-per-pixel values packed at `bitCount` bits, each row padded to 4 bytes.
std::vector<BYTE> PackRows(const std::vector<std::vector<int>>& storedRows, int bitCount) {
    std::vector<BYTE> bits;
    for (const std::vector<int>& row : storedRows) {
        const std::size_t stride = (row.size() * bitCount + 31) / 32 * 4;
        std::vector<BYTE> packed(stride, 0);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::size_t bit = x * bitCount;
            packed[bit / 8] |= static_cast<BYTE>(row[x] << (8 - bitCount - bit % 8));
        }
        bits.insert(bits.end(), packed.begin(), packed.end());
    }
    return bits;
}

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000,
                        Y = 0xFFFF00, C = 0x00FFFF, M = 0xFF00FF;

struct KnownCase {
    const char* name;
    DibRecipe recipe;
    std::vector<std::uint32_t> expected;  // the picture's pixels, rows top first
};

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> bytes;
    for (int value : values) bytes.push_back(static_cast<BYTE>(value));
    return bytes;
}

std::vector<KnownCase> KnownCases() {
    std::vector<KnownCase> cases;
    {
        DibRecipe recipe;
        recipe.width = 3;
        recipe.height = 2;
        recipe.colours = {R, G, B};  // three entries only: biClrUsed 3
        recipe.bits = PackRows({{2, 2, 0}, {0, 1, 2}}, 8);  // bottom row first
        cases.push_back({"8 bits bottom-up", recipe, {R, G, B, B, B, R}});
        recipe.height = -2;
        recipe.bits = PackRows({{0, 1, 2}, {2, 2, 0}}, 8);  // top row first
        cases.push_back({"8 bits top-down", recipe, {R, G, B, B, B, R}});
    }
    {
        DibRecipe recipe;
        recipe.width = 3;
        recipe.height = 1;
        recipe.colours = {R, G};
        recipe.bits = PackRows({{1, 5, 0}}, 8);
        cases.push_back({"8 bits, an index past the table shows black", recipe, {G, K, R}});
        recipe.compression = BI_RLE8;
        recipe.bits = Bytes({1, 1, 1, 5, 1, 0, 0, 1});
        cases.push_back({"run-length, an index past the table shows black", recipe, {G, K, R}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 4;
        recipe.width = 5;
        recipe.height = 2;
        recipe.colours = {K, R, G, B, W, Y, C, M, K, K, K, K, K, K, K, 0x123456};
        recipe.bits = PackRows({{15, 0, 1, 2, 3}, {4, 5, 6, 7, 15}}, 4);
        cases.push_back({"4 bits, odd width, high nibble first", recipe,
                         {W, Y, C, M, 0x123456, 0x123456, K, R, G, B}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 1;
        recipe.width = 10;
        recipe.height = 1;
        recipe.colours = {B, Y};
        recipe.bits = PackRows({{1, 0, 0, 1, 0, 0, 0, 0, 1, 1}}, 1);
        cases.push_back({"1 bit across a byte", recipe, {Y, B, B, Y, B, B, B, B, Y, Y}});
    }
    {
        DibRecipe recipe;
        recipe.compression = BI_RLE8;
        recipe.width = 4;
        recipe.height = 3;
        recipe.colours = {K, R, G, B};
        recipe.bits = Bytes({
            4, 1, 0, 0,              // bottom row: four of colour 1, end of line
            0, 3, 2, 3, 2, 0, 1, 1,  // absolute run of three (padded to a word), then one 1
            0, 0,                    // end of line
            2, 3, 1, 2, 1, 3,        // top row: 3 3 2 3
            0, 1,                    // end of picture
        });
        cases.push_back({"run-length 8 bits", recipe, {B, B, G, B, G, B, G, R, R, R, R, R}});
    }
    {
        DibRecipe recipe;
        recipe.compression = BI_RLE4;
        recipe.bitCount = 4;
        recipe.width = 5;
        recipe.height = 2;
        recipe.colours = {K, R, G, B};
        recipe.bits = Bytes({
            5, 0x12, 0, 0,        // bottom row: 1 2 1 2 1
            0, 5, 0x32, 0x10, 0x30, 0,  // absolute run of five: 3 2 1 0 3, padded to a word
            0, 1,
        });
        cases.push_back({"run-length 4 bits", recipe, {B, G, R, K, B, R, G, R, G, R}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 16;
        recipe.width = 3;
        recipe.height = 1;
        // 5-5-5: white, pure blue, and red 16 of 31
        recipe.bits = Bytes({0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x40, 0, 0});
        cases.push_back({"16 bits 5-5-5", recipe, {W, B, 0x840000}});
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0xF800, 0x07E0, 0x001F};
        recipe.bits = Bytes({0xFF, 0xFF, 0xE0, 0x07, 0x00, 0xF8, 0, 0});
        cases.push_back({"16 bits 5-6-5 bit fields", recipe, {W, G, R}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 24;
        recipe.width = 2;
        recipe.height = 1;
        recipe.bits = Bytes({0x56, 0x34, 0x12, 0x01, 0x02, 0x03, 0, 0});
        cases.push_back({"24 bits", recipe, {0x123456, 0x030201}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 32;
        recipe.width = 2;
        recipe.height = 1;
        recipe.bits = Bytes({0x56, 0x34, 0x12, 0x00, 0x01, 0x02, 0x03, 0x80});
        cases.push_back({"32 bits, whatever the fourth byte", recipe, {0x123456, 0x030201}});
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red in the low byte
        cases.push_back({"32 bits, bit fields", recipe, {0x563412, 0x010203}});
        recipe.headerSize = 124;
        recipe.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        cases.push_back({"32 bits, larger header with an alpha mask", recipe,
                         {0x123456, 0x030201}});
    }
    return cases;
}

TEST(DibDrawingTest, KnownPixels) {
    for (const KnownCase& c : KnownCases()) {
        SCOPED_TRACE(c.name);
        const PackedDib dib = Pack(c.recipe);
        const int height = c.recipe.height < 0 ? -c.recipe.height : c.recipe.height;
        auto [rows, capture] = DrawWhole(dib.info.data(), dib.bits.data(), c.recipe.width, height);
        EXPECT_EQ(rows, height);
        EXPECT_EQ(capture.pixels, c.expected);
    }
}

TEST(DibDrawingTest, RunLengthDeltaSkipsPixels) {
    DibRecipe recipe;
    recipe.compression = BI_RLE8;
    recipe.width = 4;
    recipe.height = 2;
    recipe.colours = {M, R};  // colour 0 is magenta, to tell it from the black surface
    recipe.bits = Bytes({1, 1, 0, 2, 2, 1, 1, 1, 0, 1});  // one 1, move right 2 and up 1, one 1
    const PackedDib dib = Pack(recipe);
    auto [rows, capture] = DrawWhole(dib.info.data(), dib.bits.data(), 4, 2);
    EXPECT_EQ(rows, 2);
    // Positions the stream skips are left as the surface was (black), not colour 0.
    EXPECT_EQ(capture.pixels, (std::vector<std::uint32_t>{K, K, K, R, R, K, K, K}));
}

// A 4 x 4 picture whose every pixel has its own colour: index 4 * row + column, rows top
// first, stored bottom-up.
PackedDib Numbered() {
    DibRecipe recipe;
    recipe.width = 4;
    recipe.height = 4;
    for (std::uint32_t i = 0; i < 16; ++i) recipe.colours.push_back(0x010101 * (i + 1));
    recipe.bits = PackRows({{12, 13, 14, 15}, {8, 9, 10, 11}, {4, 5, 6, 7}, {0, 1, 2, 3}}, 8);
    return Pack(recipe);
}

std::uint32_t NumberedColour(int column, int row) { return 0x010101 * (4 * row + column + 1); }

TEST(DibDrawingTest, SourceRectangleCountsRowsFromTheBottom) {
    const PackedDib dib = Numbered();
    HDC dc = CreateMemoryDC(6, 6);
    // Columns 1 and 2 of rows 1 and 2 from the bottom (rows 1 and 2 from the top too).
    EXPECT_EQ(SetDIBitsToDevice(dc, 3, 1, 2, 2, 1, 1, 0, 4, dib.bits.data(),
                                reinterpret_cast<const BITMAPINFO*>(dib.info.data()), 0),
              2);
    const Capture capture = CaptureDC(dc);
    DeleteMemoryDC(dc);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            std::uint32_t expected = 0;
            if (x >= 3 && x < 5 && y >= 1 && y < 3) expected = NumberedColour(x - 2, y);
            EXPECT_EQ(capture.pixels[y * 6 + x], expected) << x << "," << y;
        }
}

TEST(DibDrawingTest, ABandDrawsOnlyTheRowsGiven) {
    const PackedDib dib = Numbered();
    HDC dc = CreateMemoryDC(4, 4);
    // Rows 2 and 3 from the bottom (the top two): the bytes hold those rows only.
    const std::vector<BYTE> band(dib.bits.begin() + 8, dib.bits.end());
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 2, 2, band.data(),
                                reinterpret_cast<const BITMAPINFO*>(dib.info.data()), 0),
              2);
    const Capture capture = CaptureDC(dc);
    DeleteMemoryDC(dc);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(capture.pixels[y * 4 + x], y < 2 ? NumberedColour(x, y) : 0u) << x << "," << y;
}

TEST(DibDrawingTest, DrawingIsCutAtTheSurfaceEdges) {
    const PackedDib dib = Numbered();
    struct Case {
        const char* name;
        int x;
        int y;
    };
    for (const Case& c : {Case{"left and top", -2, -1}, Case{"right and bottom", 1, 2},
                          Case{"wholly outside", 40, -40}}) {
        SCOPED_TRACE(c.name);
        HDC dc = CreateMemoryDC(3, 3);
        EXPECT_EQ(SetDIBitsToDevice(dc, c.x, c.y, 4, 4, 0, 0, 0, 4, dib.bits.data(),
                                    reinterpret_cast<const BITMAPINFO*>(dib.info.data()), 0),
                  4);
        const Capture capture = CaptureDC(dc);
        DeleteMemoryDC(dc);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const int column = x - c.x;
                const int row = y - c.y;
                const bool inside = column >= 0 && column < 4 && row >= 0 && row < 4;
                EXPECT_EQ(capture.pixels[y * 3 + x], inside ? NumberedColour(column, row) : 0u)
                    << x << "," << y;
            }
    }
}

TEST(DibDrawingTest, PaletteIndicesTakeTheSelectedPalettesColours) {
    DibRecipe recipe;
    recipe.width = 2;
    recipe.height = 1;
    recipe.bits = PackRows({{0, 1}}, 8);
    PackedDib dib = Pack(recipe);
    // Two 16-bit indices in the table's place, into a palette of three colours.
    const BYTE indices[] = {2, 0, 0, 0};
    BITMAPINFOHEADER header{};
    std::memcpy(&header, dib.info.data(), sizeof header);
    header.biClrUsed = 2;
    std::vector<BYTE> info(sizeof header);
    std::memcpy(info.data(), &header, sizeof header);
    info.insert(info.end(), indices, indices + 4);
    std::vector<BYTE> logical(4 + 3 * 4);
    const BYTE entries[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    logical[2] = 3;  // palNumEntries
    std::memcpy(logical.data() + 4, entries, sizeof entries);
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(logical.data()));
    HDC dc = CreateMemoryDC(2, 1);
    SelectPalette(dc, palette, 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, dib.bits.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), 1),
              1);
    EXPECT_EQ(CaptureDC(dc).pixels, (std::vector<std::uint32_t>{0x070809, 0x010203}));
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, dib.bits.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), 2),
              0);  // no such colour use
    DeleteMemoryDC(dc);
    DeleteObject(palette);
}

TEST(DibDrawingTest, HeadersThatCannotBeDrawnAreRefused) {
    DibRecipe good;
    good.width = 2;
    good.height = 2;
    good.colours = {R, G};
    good.bits = PackRows({{0, 1}, {1, 0}}, 8);
    struct Case {
        const char* name;
        std::function<void(DibRecipe&)> spoil;
    };
    const Case cases[] = {
        {"width 0", [](DibRecipe& s) { s.width = 0; }},
        {"negative width", [](DibRecipe& s) { s.width = -2; }},
        {"height 0", [](DibRecipe& s) { s.height = 0; }},
        {"too wide", [](DibRecipe& s) { s.width = 16385; }},
        {"too tall top-down", [](DibRecipe& s) { s.height = -16385; }},
        {"lowest height", [](DibRecipe& s) { s.height = INT32_MIN; }},
        {"2 bits per pixel", [](DibRecipe& s) { s.bitCount = 2; }},
        {"0 bits per pixel", [](DibRecipe& s) { s.bitCount = 0; }},
        {"two planes", [](DibRecipe& s) { s.planes = 2; }},
        {"header size 20", [](DibRecipe& s) { s.headerSize = 20; }},
        {"JPEG compression", [](DibRecipe& s) { s.compression = 4; }},
        {"run-length 8 on 4 bits", [](DibRecipe& s) { s.compression = BI_RLE8; s.bitCount = 4; }},
        {"run-length 4 on 8 bits", [](DibRecipe& s) { s.compression = BI_RLE4; }},
        {"run-length top-down", [](DibRecipe& s) { s.compression = BI_RLE8; s.height = -2; }},
        {"run-length without size",
         [](DibRecipe& s) { s.compression = BI_RLE8; s.bits.clear(); }},
        {"run-length larger than any stream",
         [](DibRecipe& s) { s.compression = BI_RLE8; s.sizeImage = 0xFFFFFFF0; }},
        {"bit fields on 8 bits", [](DibRecipe& s) { s.compression = BI_BITFIELDS; }},
        {"bit fields on 24 bits",
         [](DibRecipe& s) { s.compression = BI_BITFIELDS; s.bitCount = 24; s.colours.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibRecipe recipe = good;
        c.spoil(recipe);
        const PackedDib dib = Pack(recipe);
        auto [rows, capture] = DrawWhole(dib.info.data(), dib.bits.data(), 2, 2, 2, 2);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(capture.pixels, std::vector<std::uint32_t>(4, 0));
    }
    const PackedDib dib = Pack(good);
    HDC dc = CreateMemoryDC(2, 2);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, nullptr, info, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits.data(), nullptr, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits.data(), info, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(0, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits.data(), info, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits.data(), info, 0), 2);
    DeleteMemoryDC(dc);
}

TEST(DibDrawingTest, TraceLine) {
    const PackedDib dib = Numbered();
    HDC dc = CreateMemoryDC(4, 4);
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    SetDIBitsToDevice(dc, 0, 1, 4, 3, 0, 0, 0, 4, dib.bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(dib.info.data()), DIB_RGB_COLORS);
    SetWindowCallTrace(nullptr);
    DeleteMemoryDC(dc);
    EXPECT_EQ(trace, std::vector<std::string>{"SetDIBitsToDevice(" + std::to_string(dc) +
                                              ", 0, 1, 4, 3, 0, 0, 0, 4)"});
}

}  // namespace
}  // namespace mirelbok::test
