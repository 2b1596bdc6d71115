// SetDIBitsToDevice: the BMP suite's good pictures against their reference renderings, DIBs
// made here whose every pixel is known, the source rectangle and band, clipping, every form
// and placement against the model of tests/window/dib_reference.h, and the headers that must
// be refused.
#include <spng.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/window/dib_reference.h"
#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

// Ends in a slash, so the tests add "g/" plus a picture's name or "reference/" plus a rendering's
// name without another separator.
const std::string kSuite = std::string(MIRELBOK_TESTDATA_DIR) + "/bmpsuite/";

// A file that cannot be opened gives an empty vector and no error, so callers must check the size
// before they read at fixed offsets.
std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make a default-constructed iterator, which marks the end of the stream.
    // Stream buffer iterators skip no whitespace, so bytes such as 0x20 or 0x0A inside a picture
    // survive.
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A PNG's pixels as 0xRRGGBB, through libspng.
std::optional<Capture> ReadPng(const std::string& path) {
    // Must outlive the context below: libspng reads from this buffer and does not take a copy.
    const std::vector<BYTE> file = ReadFile(path);
    if (file.empty()) return std::nullopt;
    // A failed step below skips the rest and leaves `capture` empty, so control still reaches the
    // single spng_ctx_free at the end whether the decoding works or not.
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    std::size_t size = 0;
    std::optional<Capture> capture;
    // The size is asked for in the same format that is decoded later, RGB8 at three bytes per
    // pixel, so the buffer made from it fits the decoded rows exactly.
    if (spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0) {
        std::vector<BYTE> rgb(size);
        if (spng_decode_image(context, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0) {
            capture = Capture{static_cast<int>(header.width), static_cast<int>(header.height), {}};
            // Three bytes make one pixel. With 6 bytes the loop runs for i = 0 and 3; the test on
            // i + 2 keeps the last read inside the buffer.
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
    // A side of 0 stands for "as large as the picture". The refusal test passes its own sides,
    // because its headers may claim a size no surface should be made with.
    HDC dc = CreateMemoryDC(surfaceWidth ? surfaceWidth : width,
                            surfaceHeight ? surfaceHeight : height);
    // Destination and source both start at 0, 0 and the band runs from scan 0 over `height` lines,
    // so the caller must hand over the bits of every row.
    const int rows = SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits,
                                       reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS);
    // Read before the DC is deleted, since the pixels belong to its surface. A refused call still
    // gives a capture here, which lets callers check that nothing was painted.
    Capture capture = CaptureDC(dc);
    DeleteMemoryDC(dc);
    return {rows, capture};
}

struct SuiteCase {
    const char* file;
    const char* reference;  // null: the suite has no rendering of it
};

// GetParam hands each run one SuiteCase, so every file of the suite passes or fails as a test of
// its own.
class BmpSuiteTest : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(BmpSuiteTest, DrawsAsTheReferenceShows) {
    const SuiteCase& c = GetParam();
    const std::vector<BYTE> file = ReadFile(kSuite + "g/" + c.file);
    // 54 bytes are a 14-byte file header and a 40-byte information header. Checking first keeps
    // the fixed offsets read below, the highest ending at byte 26, inside the file.
    ASSERT_GT(file.size(), 54u) << c.file;
    // The file header keeps the offset of the pixel rows in bytes 10 to 13. It is copied out with
    // memcpy because the address need not be aligned for a 32-bit read.
    std::uint32_t pixelsAt = 0;
    std::memcpy(&pixelsAt, file.data() + 10, 4);
    const BYTE* info = file.data() + 14;  // the packed DIB: the file without its file header
    std::uint32_t headerSize = 0;
    std::memcpy(&headerSize, info, 4);
    int width = 0;
    int height = 0;
    // The 12-byte core header holds its sides as unsigned 16-bit values at offsets 4 and 6. The
    // larger headers hold signed 32-bit ones at 4 and 8, so the size field decides how to read on.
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
        // A negative height marks rows stored top first. The surface and the expected row count
        // need the plain number of rows, so -64 becomes 64.
        height = h < 0 ? -h : h;
    }
    auto [rows, capture] = DrawWhole(info, file.data() + pixelsAt, width, height);
    EXPECT_EQ(rows, height);
    if (!c.reference) {
        // No rendering to compare with: the picture is at least drawn, not left black.
        std::size_t lit = 0;
        // The comparison adds 1 for a pixel that is not black and 0 for a black one. More than
        // half must be lit: a 10 x 10 picture needs at least 51.
        for (std::uint32_t pixel : capture.pixels) lit += pixel != 0;
        EXPECT_GT(lit, capture.pixels.size() / 2);
        return;
    }
    std::optional<Capture> reference = ReadPng(kSuite + "reference/" + c.reference);
    ASSERT_TRUE(reference) << c.reference;
    // Both sides must agree before the loop below, which uses one index for the two pixel lists
    // and would read past the shorter one.
    ASSERT_EQ(reference->width, capture.width);
    ASSERT_EQ(reference->height, capture.height);
    // The suite rendered its 8-bit pictures with level 42 where the files' colour tables
    // hold 43; drawing must show the table's colours, so a level may differ by one.
    // Anything wrong in addressing, order or format differs by far more.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        // Compares the three channels one by one as signed ints. Levels 42 and 43 differ by -1 and
        // pass, while 41 and 43 differ by -2 and fail; unsigned values would wrap round instead of
        // going below zero.
        for (int shift : {0, 8, 16}) {
            const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (difference < -1 || difference > 1) return false;
        }
        return true;
    };
    int wrong = 0;
    for (std::size_t i = 0; i < capture.pixels.size(); ++i) {
        if (near(capture.pixels[i], reference->pixels[i])) continue;
        // Counting goes on after the third report, so a picture that is wrong throughout gives
        // three samples and a total rather than thousands of lines.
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
        // GoogleTest accepts only letters, digits and underscores in these names and wants them
        // unique. The extension is dropped and hyphens are replaced, so "pal8-0.bmp" becomes
        // "pal8_0", which stays apart from "pal8".
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// --- DIBs made here ---------------------------------------------------------------------

struct DibRecipe {
    // Also decides where the masks land in Pack: offset 40 is just past a 40-byte header but
    // inside one of 108 or 124 bytes.
    std::uint32_t headerSize = 40;
    // Recipes that leave this alone are 8-bit ones, among them the run-length 8 pictures.
    int bitCount = 8;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down
    // Pack writes this as it stands and does not check it against the masks or the bit count, so a
    // recipe can describe a header that contradicts itself.
    std::uint32_t compression = BI_RGB;
    std::vector<std::uint32_t> colours;  // 0xRRGGBB, written as RGBQUADs; biClrUsed = count
    std::vector<std::uint32_t> masks;    // BI_BITFIELDS: red, green, blue (and alpha)
    // Rows already packed and padded, in the order in which they are stored, or a run-length
    // stream. Changing the sign of `height` does not reorder them.
    std::vector<BYTE> bits;
    std::uint16_t planes = 1;
    // 0 makes Pack write the true length of `bits`. Another value is written as given, which lets
    // a test claim a stream shorter or longer than its bytes.
    std::uint32_t sizeImage = 0;
};

// The two parts stay apart because SetDIBitsToDevice takes the header and the bits through
// separate pointers.
struct PackedDib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
};

// Lays out the header, then the masks, then the colour table. The order of the steps matters: the
// table is appended at the current end, so the masks must have made their room before it.
PackedDib Pack(const DibRecipe& recipe) {
    PackedDib dib;
    dib.info.resize(recipe.headerSize);
    // The colour count is the length of the table given. With no colours it is 0, which in this
    // format means a full table where the bit count calls for one.
    BITMAPINFOHEADER header{recipe.headerSize, recipe.width, recipe.height, recipe.planes,
                            static_cast<WORD>(recipe.bitCount), recipe.compression,
                            recipe.sizeImage ? recipe.sizeImage : static_cast<DWORD>(recipe.bits.size()),
                            0, 0, static_cast<DWORD>(recipe.colours.size()), 0};
    // Copies whichever is shorter. A 20-byte header gets the first 20 bytes and nothing past its
    // end; a 124-byte one gets 40 and keeps zeros in the rest until the masks are written.
    std::memcpy(dib.info.data(), &header, std::min<std::size_t>(sizeof header, recipe.headerSize));
    // Grows the block when the value lies past its end. With a 40-byte header three masks go to
    // offsets 40, 44 and 48 and the block ends at 52 bytes; in a 124-byte header they overwrite
    // zeros and it keeps its size.
    auto putDword = [&](std::size_t at, std::uint32_t value) {
        if (dib.info.size() < at + 4) dib.info.resize(at + 4);
        std::memcpy(dib.info.data() + at, &value, 4);
    };
    for (std::size_t i = 0; i < recipe.masks.size(); ++i)
        putDword(40 + 4 * i, recipe.masks[i]);  // after a 40-byte header, or inside a larger one
    if (recipe.headerSize > 40) dib.info.resize(std::max<std::size_t>(dib.info.size(), recipe.headerSize));
    for (std::uint32_t colour : recipe.colours) {
        // Colour table entries are stored blue first with a zero fourth byte, so 0x123456 becomes
        // 56 34 12 00.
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
        // Rounds the row up to whole 32-bit units. Ten 1-bit pixels give (10 + 31) / 32 * 4 = 4
        // bytes, and five 8-bit ones give (40 + 31) / 32 * 4 = 8.
        const std::size_t stride = (row.size() * bitCount + 31) / 32 * 4;
        std::vector<BYTE> packed(stride, 0);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::size_t bit = x * bitCount;
            // Puts the leftmost pixel in the highest bits. At 4 bits pixel 0 is shifted by 4 and
            // pixel 1 by 0. The formula needs a bit count that divides 8 and values that fit in
            // it, or a pixel would spill into its neighbour.
            packed[bit / 8] |= static_cast<BYTE>(row[x] << (8 - bitCount - bit % 8));
        }
        bits.insert(bits.end(), packed.begin(), packed.end());
    }
    return bits;
}

// K is also what an untouched surface shows and what an index past the table draws, so an expected
// K alone does not tell the three apart.
constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000,
                        Y = 0xFFFF00, C = 0x00FFFF, M = 0xFF00FF;

// The expected pixels are top first whatever the storage order, so a bottom-up and a top-down
// recipe of one picture share the same list.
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

// 32-bit little-endian pixels, one after another.
std::vector<BYTE> Dwords(std::initializer_list<std::uint32_t> values) {
    std::vector<BYTE> bytes;
    for (std::uint32_t value : values)
        for (int shift : {0, 8, 16, 24}) bytes.push_back(static_cast<BYTE>(value >> shift));
    return bytes;
}

// push_back copies the recipe, so a block goes on changing the same one to make its next case.
// Fields set earlier carry over: a mask or compression stays until it is set again.
std::vector<KnownCase> KnownCases() {
    std::vector<KnownCase> cases;
    {
        DibRecipe recipe;
        recipe.width = 3;
        recipe.height = 2;
        recipe.colours = {R, G, B};  // three entries only: biClrUsed 3
        recipe.bits = PackRows({{2, 2, 0}, {0, 1, 2}}, 8);  // bottom row first
        cases.push_back({"8 bits bottom-up", recipe, {R, G, B, B, B, R}});
        // Both the sign of the height and the order of the rows are turned round, so the picture,
        // and with it the expected list, stays the same.
        recipe.height = -2;
        recipe.bits = PackRows({{0, 1, 2}, {2, 2, 0}}, 8);  // top row first
        cases.push_back({"8 bits top-down", recipe, {R, G, B, B, B, R}});
    }
    {
        DibRecipe recipe;
        recipe.width = 3;
        recipe.height = 1;
        recipe.colours = {R, G};
        // The table has two entries, so index 5 names none of them. Its neighbours use valid
        // entries, which shows that the bad index spoils only its own pixel.
        recipe.bits = PackRows({{1, 5, 0}}, 8);
        cases.push_back({"8 bits, an index past the table shows black", recipe, {G, K, R}});
        recipe.compression = BI_RLE8;
        // The same three pixels as three runs of length one, (1, 1), (1, 5) and (1, 0), then the
        // end code 0, 1. The index past the table is met inside the run-length decoding here.
        recipe.bits = Bytes({1, 1, 1, 5, 1, 0, 0, 1});
        cases.push_back({"run-length, an index past the table shows black", recipe, {G, K, R}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 4;
        recipe.width = 5;
        recipe.height = 2;
        // Entry 15 has a colour found nowhere else in the table, so pixels that use the highest
        // index cannot be mistaken for another entry.
        recipe.colours = {K, R, G, B, W, Y, C, M, K, K, K, K, K, K, K, 0x123456};
        // Five pixels take two and a half bytes, padded to four. The bottom row 15 0 1 2 3 is
        // stored as F0 12 30 00; reading the low nibble first would swap its first two pixels.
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
        // The first eight pixels make 0x90 and the last two sit in the high bits of the next byte,
        // 0xC0. A reader that starts from the low bit would get both ends wrong.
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
        // The absolute run gives 2 3 2 and the single 1 completes the middle row as G B G R. The
        // expected list starts with the row that comes last in the stream.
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
        // The third pixel is 0x4000, which leaves 16 in the red field. 16 * 255 / 31 is 131.6 and
        // rounds to 132, or 0x84; a plain shift by three would give 0x80.
        cases.push_back({"16 bits 5-5-5", recipe, {W, B, 0x840000}});
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0xF800, 0x07E0, 0x001F};
        // The pixels are 0xFFFF, 0x07E0 and 0xF800. Read as 5-5-5 the last two would not be pure
        // green and pure red, so the case shows that the masks are used.
        recipe.bits = Bytes({0xFF, 0xFF, 0xE0, 0x07, 0x00, 0xF8, 0, 0});
        cases.push_back({"16 bits 5-6-5 bit fields", recipe, {W, G, R}});
    }
    {
        DibRecipe recipe;
        recipe.bitCount = 24;
        recipe.width = 2;
        recipe.height = 1;
        // Blue comes first in a stored pixel: 56 34 12 is 0x123456. Two pixels take six bytes, and
        // the two zeros pad the row to eight.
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
        // Uses the bits of the case before. The first value is 0x00123456, so red is now its low
        // byte 0x56 and the colour turns from 0x123456 into 0x563412.
        cases.push_back({"32 bits, bit fields", recipe, {0x563412, 0x010203}});
        // The masks now lie inside the header and the pixel rows are unchanged. The alpha mask
        // must not affect the colours, though the second pixel has 0x80 in its alpha byte.
        recipe.headerSize = 124;
        recipe.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        cases.push_back({"32 bits, larger header with an alpha mask", recipe,
                         {0x123456, 0x030201}});
        recipe.headerSize = 108;
        // This alpha mask overlaps the three colour masks. The colours are the same as before, so
        // the overlap must take nothing away from them.
        recipe.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFFFFFFFF};
        cases.push_back({"32 bits, an alpha mask of all 32 bits", recipe, {0x123456, 0x030201}});
    }
    {
        // Bit fields other than 8 bits widen to the nearest level: a narrow field's largest
        // value is 255, not merely shifted up, and a wide one is not black. The bits outside
        // the masks are set in some pixels, to be ignored.
        DibRecipe recipe;
        recipe.bitCount = 32;
        recipe.width = 3;
        recipe.height = 1;
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0xF800, 0x07E0, 0x001F};
        // Every bit; red 16 of 31, green 32 of 63, blue 16 of 31; nothing but the unused bits.
        recipe.bits = Dwords({0xFFFFFFFF, 0x00008410, 0xFFFF0000});
        // 0x8410 holds 16, 32 and 16. 16 * 255 / 31 rounds to 132, or 0x84, and 32 * 255 / 63 is
        // 129.5 and a little, which rounds to 130, or 0x82.
        cases.push_back({"32 bits, 5-6-5 fields", recipe, {W, 0x848284, K}});
        recipe.headerSize = 124;
        recipe.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
        // Every bit; red 512, green 511 and blue 1 of 1023 under an alpha of 3.
        recipe.bits = Dwords({0xFFFFFFFF, 0xE007FC01, 0xC0000000});
        // 512 * 255 / 1023 is 127.6 and gives 0x80, 511 gives 127.4 and so 0x7F, and 1 rounds down
        // to 0. The last pixel has alpha bits alone and must be black.
        cases.push_back({"32 bits, 10-bit fields, 124-byte header with an alpha mask", recipe,
                         {W, 0x807F00, K}});
        recipe.headerSize = 40;
        // The widest field whose value times 255 fits in 32 bits, and the narrowest that does
        // not: its largest value, the halfway value and the one below it.
        recipe.masks = {0, 0, 0x00FFFFFF};
        recipe.bits = Dwords({0xFFFFFFFF, 0xFF800000, 0x007FFFFF});
        // 0x00FFFFFF * 255 still fits in 32 bits. 0x00800000 of 0x00FFFFFF comes to just over
        // 127.5 and rounds up to 0x80; one less falls just under it and gives 0x7F. The 0xFF in
        // the top byte lies outside the mask.
        cases.push_back({"32 bits, a 24-bit field", recipe, {B, 0x000080, 0x00007F}});
        // The largest value of this field times 255 is about 8.5 thousand million and no longer
        // fits in 32 bits, so a 32-bit product would wrap and give a wrong level.
        recipe.masks = {0, 0x01FFFFFF, 0};
        recipe.bits = Dwords({0xFFFFFFFF, 0xFF000000, 0x00FFFFFF});
        cases.push_back({"32 bits, a 25-bit field", recipe, {G, 0x008000, 0x007F00}});
        recipe.masks = {0, 0xFFFFFFFF, 0};
        recipe.bits = Dwords({0xFFFFFFFF, 0x80000000, 0x7FFFFFFF});
        // With no bits outside the mask, full, halfway and one below must still come out as 255,
        // 128 and 127, as they do for the narrower fields.
        cases.push_back({"32 bits, a field of all 32 bits", recipe, {G, 0x008000, 0x007F00}});
    }
    {
        // Red in every bit but the lowest: full, half and a quarter of red and the lowest bit
        // alone, shifted by one place from each row to the next.
        DibRecipe recipe;
        recipe.bitCount = 32;
        recipe.width = 4;
        recipe.height = 4;
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0xFFFFFFFE, 0, 0};
        const std::uint32_t values[4] = {0xFFFFFFFE, 0x80000000, 0x40000000, 0x00000001};
        // After the shift by one, half is 0x40000000 of 0x7FFFFFFF, just over 127.5, so 0x80; a
        // quarter is 63.75, so 0x40. The lowest bit is not in the mask, hence black.
        const std::uint32_t reds[4] = {0xFF0000, 0x800000, 0x400000, K};
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < 4; ++y)  // rows top first
            for (int x = 0; x < 4; ++x) expected.push_back(reds[(x + y) % 4]);
        for (int stored = 0; stored < 4; ++stored) {  // bottom row first
            // Stored row 0 is the bottom one, y = 3, and starts with values[3]. This turns the
            // storage order back into the top-first order in which `expected` was filled.
            const int y = 3 - stored;
            const std::vector<BYTE> row = Dwords({values[y % 4], values[(1 + y) % 4],
                                                  values[(2 + y) % 4], values[(3 + y) % 4]});
            recipe.bits.insert(recipe.bits.end(), row.begin(), row.end());
        }
        cases.push_back({"32 bits, a 31-bit red field", recipe, expected});
    }
    return cases;
}

// Compares exactly, with no tolerance, because the expected levels are worked out in KnownCases
// and not taken from another program's rendering.
TEST(DibDrawingTest, KnownPixels) {
    for (const KnownCase& c : KnownCases()) {
        SCOPED_TRACE(c.name);
        const PackedDib dib = Pack(c.recipe);
        // DrawWhole needs the number of rows, while the recipe's sign tells only their order.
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
    // The first run leaves the position at column 1 of the bottom row. Right 2 and up 1 leads to
    // column 3 of the top row, where the second single pixel lands.
    recipe.bits = Bytes({1, 1, 0, 2, 2, 1, 1, 1, 0, 1});  // one 1, move right 2 and up 1, one 1
    const PackedDib dib = Pack(recipe);
    auto [rows, capture] = DrawWhole(dib.info.data(), dib.bits.data(), 4, 2);
    // Both rows count as drawn although the stream sets one pixel in each.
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
    // Colours run from 0x010101 to 0x101010. The + 1 keeps entry 0 off black, so the first pixel
    // can be told from a bare surface.
    for (std::uint32_t i = 0; i < 16; ++i) recipe.colours.push_back(0x010101 * (i + 1));
    recipe.bits = PackRows({{12, 13, 14, 15}, {8, 9, 10, 11}, {4, 5, 6, 7}, {0, 1, 2, 3}}, 8);
    return Pack(recipe);
}

// Must match the table built in Numbered: column 2 of row 1 is index 6 and so 0x070707. The row
// counts from the top, unlike the row numbers SetDIBitsToDevice takes.
std::uint32_t NumberedColour(int column, int row) { return 0x010101 * (4 * row + column + 1); }

TEST(DibDrawingTest, SourceRectangleCountsRowsFromTheBottom) {
    const PackedDib dib = Numbered();
    // Larger than the rectangle drawn, so that the pixels round it can be checked to have stayed
    // black.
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
            // Destination column 3 shows source column 1, hence x - 2. Rows 1 and 2 from the
            // bottom are rows 2 and 1 from the top, and the upper one lands at y = 1, so y serves
            // as the row directly.
            if (x >= 3 && x < 5 && y >= 1 && y < 3) expected = NumberedColour(x - 2, y);
            EXPECT_EQ(capture.pixels[y * 6 + x], expected) << x << "," << y;
        }
}

TEST(DibDrawingTest, ABandDrawsOnlyTheRowsGiven) {
    const PackedDib dib = Numbered();
    HDC dc = CreateMemoryDC(4, 4);
    // Rows 2 and 3 from the bottom (the top two): the bytes hold those rows only.
    const std::vector<BYTE> band(dib.bits.begin() + 8, dib.bits.end());
    // A row takes 4 bytes, so leaving out 8 drops the two bottom rows. Start scan 2 says which
    // rows the remaining bytes are, and the result counts the two lines supplied, not the four
    // asked for in the height.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 2, 2, band.data(),
                                reinterpret_cast<const BITMAPINFO*>(dib.info.data()), 0),
              2);
    const Capture capture = CaptureDC(dc);
    DeleteMemoryDC(dc);
    // The destination rectangle is that of the whole picture, so the band keeps its place in the
    // top half and the lower half stays black.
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
    // At -2, -1 the surface's corner pixel shows column 2 of row 1. At 40, -40 no pixel of the
    // picture meets the 3 x 3 surface.
    for (const Case& c : {Case{"left and top", -2, -1}, Case{"right and bottom", 1, 2},
                          Case{"wholly outside", 40, -40}}) {
        SCOPED_TRACE(c.name);
        HDC dc = CreateMemoryDC(3, 3);
        // The result stays 4 in all three cases: it counts the source rows handled, not those that
        // reach the surface, even when nothing is visible.
        EXPECT_EQ(SetDIBitsToDevice(dc, c.x, c.y, 4, 4, 0, 0, 0, 4, dib.bits.data(),
                                    reinterpret_cast<const BITMAPINFO*>(dib.info.data()), 0),
                  4);
        const Capture capture = CaptureDC(dc);
        DeleteMemoryDC(dc);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                // Turns a surface position back into a picture position: with c.x = -2, x = 0
                // gives column 2. Positions outside 0 to 3 are not covered by the picture and must
                // be black.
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
    // Packed without colours, so `info` is just the 40-byte header. The test then builds its own
    // block, because Pack can write only colours as the table.
    PackedDib dib = Pack(recipe);
    // Two 16-bit indices in the table's place, into a palette of three colours.
    const BYTE indices[] = {2, 0, 0, 0};
    BITMAPINFOHEADER header{};
    std::memcpy(&header, dib.info.data(), sizeof header);
    // The count now refers to the two 16-bit indices, which take 4 bytes in all, not to two
    // four-byte colours.
    header.biClrUsed = 2;
    std::vector<BYTE> info(sizeof header);
    std::memcpy(info.data(), &header, sizeof header);
    info.insert(info.end(), indices, indices + 4);
    // A LOGPALETTE is two 16-bit fields, 4 bytes, followed by 4 bytes for each of the three
    // entries: red, green, blue and flags.
    std::vector<BYTE> logical(4 + 3 * 4);
    const BYTE entries[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    logical[2] = 3;  // palNumEntries
    std::memcpy(logical.data() + 4, entries, sizeof entries);
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(logical.data()));
    HDC dc = CreateMemoryDC(2, 1);
    // Colour use 1 looks its indices up in the palette selected into the DC, so the selection has
    // to come before the drawing.
    SelectPalette(dc, palette, 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, dib.bits.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), 1),
              1);
    // Pixel 0 takes index 2, the entry 7, 8, 9, and pixel 1 takes index 0, the entry 1, 2, 3.
    // Entry 1 is not used, so mixing up pixel values and palette indices would show.
    EXPECT_EQ(CaptureDC(dc).pixels, (std::vector<std::uint32_t>{0x070809, 0x010203}));
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, dib.bits.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), 2),
              0);  // no such colour use
    // The DC goes first because the palette is still selected into it, and a GDI object should not
    // be deleted while a DC holds it.
    DeleteMemoryDC(dc);
    DeleteObject(palette);
}

TEST(DibDrawingTest, HeadersThatCannotBeDrawnAreRefused) {
    // The last call of this test draws this recipe with success, so a refusal in the loop comes
    // from the one thing `spoil` changed.
    DibRecipe good;
    good.width = 2;
    good.height = 2;
    good.colours = {R, G};
    good.bits = PackRows({{0, 1}, {1, 0}}, 8);
    struct Case {
        const char* name;
        // Edits a fresh copy of the good recipe before it is packed. The bits stay as they were
        // unless the case changes them too.
        std::function<void(DibRecipe&)> spoil;
    };
    // 16385 and 32768 lie one past the largest sides that are drawn. INT32_MIN has no positive
    // counterpart in 32 bits, so its sign cannot simply be turned. Clearing the bits makes Pack
    // write a size of 0, and a set sizeImage takes the place of the true length.
    const Case cases[] = {
        {"width 0", [](DibRecipe& s) { s.width = 0; }},
        {"negative width", [](DibRecipe& s) { s.width = -2; }},
        {"height 0", [](DibRecipe& s) { s.height = 0; }},
        {"too wide", [](DibRecipe& s) { s.width = 16385; }},
        {"too tall", [](DibRecipe& s) { s.height = 32768; }},
        {"too tall top-down", [](DibRecipe& s) { s.height = -32768; }},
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
        // Copied anew for each case, so that one case's change does not reach the next.
        DibRecipe recipe = good;
        c.spoil(recipe);
        const PackedDib dib = Pack(recipe);
        // The drawing and the surface are 2 x 2 whatever the header claims, so the absurd sides
        // are met by SetDIBitsToDevice and not by CreateMemoryDC.
        auto [rows, capture] = DrawWhole(dib.info.data(), dib.bits.data(), 2, 2, 2, 2);
        EXPECT_EQ(rows, 0);
        // Four black pixels: a refused header must leave the surface untouched and not just return
        // 0.
        EXPECT_EQ(capture.pixels, std::vector<std::uint32_t>(4, 0));
    }
    const PackedDib dib = Pack(good);
    HDC dc = CreateMemoryDC(2, 2);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, nullptr, info, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits.data(), nullptr, 0), 0);
    // The picture has rows 0 and 1, so a band that starts at scan 2 has no row to draw.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits.data(), info, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(0, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits.data(), info, 0), 0);
    // The same arguments with nothing spoiled. It shows that the zeros above came from the one
    // argument changed each time and that the DC still works after the refusals.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits.data(), info, 0), 2);
    DeleteMemoryDC(dc);
}

TEST(DibDrawingTest, TraceLine) {
    const PackedDib dib = Numbered();
    HDC dc = CreateMemoryDC(4, 4);
    std::vector<std::string> trace;
    // The trace is switched on after the DC is made and off before it is deleted, so the list
    // holds one line. The pointer must be withdrawn before `trace` goes out of scope, or later
    // calls would write to a dead vector.
    SetWindowCallTrace(&trace);
    SetDIBitsToDevice(dc, 0, 1, 4, 3, 0, 0, 0, 4, dib.bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(dib.info.data()), DIB_RGB_COLORS);
    SetWindowCallTrace(nullptr);
    DeleteMemoryDC(dc);
    // The line holds the DC and the eight numbers in argument order. The two pointers and the
    // colour use are left out, so the text does not depend on addresses.
    EXPECT_EQ(trace, std::vector<std::string>{"SetDIBitsToDevice(" + std::to_string(dc) +
                                              ", 0, 1, 4, 3, 0, 0, 0, 4)"});
}

// --- Every pixel against the model, for every form and every placement -----------------
//
// Each drawing goes onto a surface that already shows random pixels, so that the positions
// a drawing must leave alone are told apart from those it paints black.

// Random values of 0 to `largest`, by stored row.
std::vector<std::vector<std::uint32_t>> RandomRows(int width, int height, std::uint32_t largest,
                                                   unsigned seed) {
    // A fixed seed gives the same values on each run, so a failure can be repeated. The
    // distribution's results may differ between standard libraries, so no test may rely on
    // particular values.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> value(0, largest);
    std::vector<std::vector<std::uint32_t>> rows(height, std::vector<std::uint32_t>(width));
    for (auto& row : rows)
        for (std::uint32_t& pixel : row) pixel = value(random);
    return rows;
}

std::vector<BYTE> PackIndices(const std::vector<std::vector<std::uint32_t>>& rows, int bitCount) {
    std::vector<std::vector<int>> indices;
    // The iterator range converts the unsigned values to the ints PackRows takes. The values are
    // at most 255 here, so nothing is lost.
    for (const auto& row : rows) indices.emplace_back(row.begin(), row.end());
    return PackRows(indices, bitCount);
}

// Rows of 2-, 3- or 4-byte little-endian values, each row padded to 4 bytes.
std::vector<BYTE> PackValues(const std::vector<std::vector<std::uint32_t>>& rows, int bytes) {
    std::vector<BYTE> bits;
    for (const auto& row : rows) {
        // Rounds up to a multiple of 4: three 2-byte pixels take (6 + 3) / 4 * 4 = 8 bytes. This
        // must agree with the stride ShapeOf works out, or BandBits would point into the middle of
        // a row.
        std::vector<BYTE> packed((row.size() * bytes + 3) / 4 * 4, 0);
        for (std::size_t x = 0; x < row.size(); ++x)
            for (int i = 0; i < bytes; ++i)
                packed[x * bytes + i] = static_cast<BYTE>(row[x] >> (8 * i));
        bits.insert(bits.end(), packed.begin(), packed.end());
    }
    return bits;
}

// Colours that are never black, so that black on a surface means "drawn black" only where
// a value names no colour.
std::vector<std::uint32_t> RandomColours(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    // The lower bound 1 is what keeps 0 out.
    std::uniform_int_distribution<std::uint32_t> colour(1, 0xFFFFFF);
    std::vector<std::uint32_t> colours(count);
    for (std::uint32_t& c : colours) c = colour(random);
    return colours;
}

// What one drawing needs, for DIBs made by Pack, core headers built by hand and files of the suite
// alike. The sides are not kept here; ShapeOf reads them from `info`.
struct TestPicture {
    std::string name;
    std::vector<BYTE> info;  // the header, its masks and its colour table
    std::vector<BYTE> bits;  // every stored row, or the whole run-length stream
};

// What the drawing tests need of a header: the picture's sides and how to find a band.
struct Shape {
    int width = 0;
    int height = 0;
    bool runLength = false;
    // Bytes from one stored row to the next. It is filled in for run-length pictures too, but
    // BandBits does not use it for those.
    std::size_t stride = 0;
};

Shape ShapeOf(const BYTE* info) {
    BITMAPINFOHEADER header{};
    // Copies 12 bytes at first, because a core header without a colour table is no longer than
    // that. Reading the full 40 before the size is known would run past the end of such a block.
    std::memcpy(&header, info, 12);
    Shape shape;
    int bitCount = 0;
    if (header.biSize == 12) {
        std::uint16_t fields[4];
        // The four fields are width, height, planes and bit count, each 16 bits wide, so the bit
        // count is the last one.
        std::memcpy(fields, info + 4, sizeof fields);
        shape.width = fields[0];
        shape.height = fields[1];
        bitCount = fields[3];
    } else {
        std::memcpy(&header, info, sizeof header);
        shape.width = header.biWidth;
        shape.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        bitCount = header.biBitCount;
        shape.runLength = header.biCompression == BI_RLE8 || header.biCompression == BI_RLE4;
    }
    // The same rounding as in PackRows: 13 pixels of 1 bit give (13 + 31) / 32 * 4 = 4 bytes.
    shape.stride = (static_cast<std::size_t>(shape.width) * bitCount + 31) / 32 * 4;
    return shape;
}

// A band starts at its own first row: the caller passes only the band's bytes. A stream is
// always given whole.
const BYTE* BandBits(const TestPicture& picture, UINT startScan) {
    const Shape shape = ShapeOf(picture.info.data());
    // The rows of a stream have no fixed length, so a band's start can be found only by decoding
    // from the beginning.
    if (shape.runLength) return picture.bits.data();
    // A start past the picture is held at its height. The pointer then sits at most at the end of
    // the rows, where it may be formed but must not be read.
    const std::size_t first = std::min<std::size_t>(startScan, shape.height);
    return picture.bits.data() + first * shape.stride;
}

std::vector<TestPicture> MadePictures() {
    std::vector<TestPicture> pictures;
    // Packs at once and stores the result, so the blocks below can go on changing `r` for the next
    // picture. What a block does not set again, such as the masks or the height, carries over.
    auto add = [&](const char* name, const DibRecipe& recipe) {
        PackedDib dib = Pack(recipe);
        pictures.push_back({name, dib.info, dib.bits});
    };
    {
        DibRecipe r;
        r.bitCount = 1;
        r.width = 13;  // a row of two bytes, the second one part used
        r.height = 6;
        r.colours = {B, Y};
        r.bits = PackIndices(RandomRows(13, 6, 1, 1), 1);
        add("1 bit, 13 wide", r);
        // The bits stay, but value 1 no longer names a colour, so those pixels take the path for
        // an index past the table.
        r.colours = {R};
        add("1 bit, a table of one colour", r);
    }
    {
        DibRecipe r;
        r.bitCount = 4;
        r.width = 7;  // the last byte of a row holds one pixel
        r.height = 5;
        r.colours = RandomColours(11, 2);  // values 11 to 15 name no colour
        r.bits = PackIndices(RandomRows(7, 5, 15, 3), 4);
        add("4 bits, 7 wide, 11 colours", r);
        r.colours = {G};
        add("4 bits, a table of one colour", r);
        r.colours = RandomColours(11, 2);
        // The stored bytes are those of the bottom-up picture and are now read as top first, so
        // this shows the earlier rows upside down.
        r.height = -5;
        add("4 bits, top-down", r);
        r.width = 8;
        r.height = 5;
        r.bits = PackIndices(RandomRows(8, 5, 15, 4), 4);
        add("4 bits, 8 wide", r);
    }
    {
        DibRecipe r;
        r.width = 5;
        r.height = 7;
        // Random values go up to 255, so 200 to 255 name no colour and are mixed in with valid
        // ones.
        r.colours = RandomColours(200, 5);
        r.bits = PackIndices(RandomRows(5, 7, 255, 6), 8);
        add("8 bits, 5 wide, 200 colours", r);
        r.height = -7;
        add("8 bits, top-down", r);
        r.height = 7;
        // The table now starts at byte 124 instead of 40. A reader that assumed the shorter header
        // would take zeros from the header as colours.
        r.headerSize = 124;
        add("8 bits, 124-byte header", r);
    }
    {
        DibRecipe r;
        r.bitCount = 16;
        r.width = 3;
        r.height = 5;
        // Three pixels take 6 bytes and the row is padded to 8, so a reader without the padding
        // would drift from the second row on.
        r.bits = PackValues(RandomRows(3, 5, 0xFFFF, 7), 2);
        add("16 bits 5-5-5, 3 wide", r);
        r.height = -5;
        add("16 bits 5-5-5, top-down", r);
        r.width = 5;
        r.height = 4;
        r.bits = PackValues(RandomRows(5, 4, 0xFFFF, 8), 2);
        r.compression = BI_BITFIELDS;
        r.masks = {0xF800, 0x07E0, 0x001F};
        add("16 bits 5-6-5", r);
        r.masks = {0x0F00, 0x00F0, 0xF00F};  // blue's lowest run is its field
        add("16 bits 4-4-4, a split mask", r);
        // The green mask has no bits, so the field has neither a lowest bit nor a largest value to
        // divide by. KnownPixels shows what is wanted of such a channel: level 0.
        r.masks = {0xFF00, 0x0000, 0x00FF};
        add("16 bits, 8-bit fields and an empty one", r);
        r.headerSize = 108;
        r.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        add("16 bits, 108-byte header with an alpha mask", r);
    }
    {
        DibRecipe r;
        r.bitCount = 24;
        r.width = 5;  // 15 bytes and one of padding
        r.height = 4;
        r.bits = PackValues(RandomRows(5, 4, 0xFFFFFF, 9), 3);
        add("24 bits, 5 wide", r);
        r.height = -4;
        add("24 bits, top-down", r);
    }
    {
        DibRecipe r;
        r.bitCount = 32;
        r.width = 3;
        r.height = 4;
        // The range covers all 32 bits, so the byte that holds no colour is random too and has to
        // be ignored.
        r.bits = PackValues(RandomRows(3, 4, 0xFFFFFFFF, 10), 4);
        add("32 bits", r);
        r.height = -4;
        add("32 bits, top-down", r);
        r.height = 4;
        // The compression is still BI_RGB, and the masks written into the header describe the
        // usual order of the channels. Bit fields come in a few lines further down.
        r.headerSize = 108;
        r.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        add("32 bits, 108-byte header with an alpha mask", r);
        r.headerSize = 40;
        r.compression = BI_BITFIELDS;
        r.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        add("32 bits, bit fields, red in the low byte", r);
        {
            // A 40-byte header has no alpha mask: what follows its three masks is not one.
            PackedDib dib = Pack(r);
            // Pack leaves 52 bytes, the header and three masks. The four bytes added sit at offset
            // 52, exactly where a larger header keeps its alpha mask.
            dib.info.insert(dib.info.end(), 4, 0xFF);
            pictures.push_back({"32 bits, bit fields, all-ones bytes after the masks", dib.info,
                                dib.bits});
        }
        r.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        add("32 bits, 10-bit fields", r);
        r.masks = {0xF800, 0x07E0, 0x001F};
        add("32 bits, 5-6-5 fields", r);
        // A field wider than a byte, one of just 8 bits and one narrower in the same pixel, so one
        // channel is scaled down, one passes unchanged and one is scaled up.
        r.masks = {0x0001FF00, 0x000000FF, 0x7F000000};
        add("32 bits, 9-, 8- and 7-bit fields", r);
        r.masks = {0x00FFFFFF, 0x00000000, 0xFF000000};
        add("32 bits, a 24-bit field", r);
        r.masks = {0x00000000, 0x01FFFFFF, 0xFE000000};
        add("32 bits, a 25-bit field", r);
        // Green takes in every bit, among them those of blue, so the channels overlap and have to
        // be taken from the whole value one by one.
        r.masks = {0x00000000, 0xFFFFFFFF, 0x00F0F000};
        add("32 bits, empty, whole and split masks", r);
        r.masks = {0x00000000, 0xFFFFFFFE, 0x00F0F000};
        add("32 bits, empty, all but one bit and split masks", r);
        r.masks = {0xFFFFFFFF, 0x00000000, 0x00000000};
        r.height = -4;
        add("32 bits, a red mask of all 32 bits, top-down", r);
        r.height = 4;
        r.headerSize = 108;
        r.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
        add("32 bits, 108-byte header, 10-bit fields and an alpha mask", r);
        r.headerSize = 124;
        r.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
        add("32 bits, 124-byte header, alpha in the low byte", r);
        r.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFFFFFFFF};
        add("32 bits, 124-byte header, an alpha mask of every bit", r);
        // Same header and masks as the picture before, but now the compression says that there are
        // no bit fields.
        r.compression = BI_RGB;
        add("32 bits, 124-byte header without bit fields, an alpha mask of every bit", r);
    }
    {
        // Red in every bit but the lowest, at full, half and a quarter and the lowest bit alone.
        DibRecipe r;
        r.bitCount = 32;
        r.width = 4;
        r.height = 4;
        r.compression = BI_BITFIELDS;
        r.masks = {0xFFFFFFFE, 0, 0};
        // Each stored row is the one before it turned by one place, so a column also holds all
        // four values and a mix-up of rows or columns changes the picture.
        r.bits = PackValues({{0xFFFFFFFE, 0x80000000, 0x40000000, 0x00000001},
                             {0x80000000, 0x40000000, 0x00000001, 0xFFFFFFFE},
                             {0x40000000, 0x00000001, 0xFFFFFFFE, 0x80000000},
                             {0x00000001, 0xFFFFFFFE, 0x80000000, 0x40000000}},
                            4);
        add("32 bits, a 31-bit red field, 4 x 4", r);
    }
    {
        DibRecipe r;
        r.compression = BI_RLE8;
        r.width = 9;
        r.height = 5;
        r.colours = RandomColours(6, 11);
        r.bits = Bytes({
            3, 1, 0, 4, 2, 3, 0, 5, 2, 2, 0, 0,  // a run, an absolute run of four, a run
            0, 2, 3, 1,                          // right 3 and up 1: row 1 is skipped
            4, 4, 5, 5, 0, 0,                    // the run goes 3 past the row's end
            0, 3, 1, 2, 3, 0, 1, 9, 0, 0,        // three, padded; 9 names no colour
            9, 2, 0, 1,
        });
        // The move leaves row 1 and the first three columns of row 2 unset, and row 3 ends after
        // four pixels. These places must keep the surface's earlier pixels.
        add("run-length 8 bits, moves and an overlong run", r);
    }
    {
        DibRecipe r;
        r.compression = BI_RLE4;
        r.bitCount = 4;
        r.width = 7;
        r.height = 4;
        r.colours = RandomColours(7, 12);  // 7 names no colour
        r.bits = Bytes({
            7, 0x12, 0, 0,                         // 1 2 1 2 1 2 1
            0, 5, 0x34, 0x51, 0x20, 0, 2, 0x06, 0, 0,  // 3 4 5 1 2, padded; then 0 6
            0, 2, 2, 1, 3, 0x77, 0, 1,             // right 2 and up 1; three of colour 7
        });
        // The absolute run fills five pixels and the run after it two, exactly a row of 7. The
        // move then skips row 2, and the last run paints columns 2 to 4 of row 3 with a value that
        // has no colour.
        add("run-length 4 bits, 7 wide", r);
    }
    {
        DibRecipe r;
        r.compression = BI_RLE8;
        r.width = 4;
        r.height = 3;
        r.colours = RandomColours(4, 13);
        // One full row, then half of the second, and the bytes stop there. The decoder has to end
        // at the size given, not at an end code.
        r.bits = Bytes({4, 1, 0, 0, 2, 2});
        add("run-length without an end code", r);
        // The code 0, 5 promises five pixels but two bytes follow, so reading all five would go
        // past the end of the stream.
        r.bits = Bytes({2, 1, 0, 5, 1, 2});
        add("run-length, an absolute run cut short", r);
        // The move has its step to the right but not its step up, since the stream ends between
        // the two.
        r.bits = Bytes({2, 1, 0, 2, 1});
        add("run-length, a move cut short", r);
        // Right 10 leaves the 4-wide picture, so the first run lands outside. Three line ends then
        // lead from row 1 to row 4, above a picture of three rows, where the second run lands. No
        // pixel is set.
        r.bits = Bytes({0, 2, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 2});
        add("run-length, moving past the right edge and the top", r);
        r.bits = Bytes({4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1});
        // Ends the stream after the second line end. The run for the third row lies beyond the
        // stated 8 of 12 bytes and must not be drawn.
        r.sizeImage = 8;
        add("run-length, a stream longer than its size", r);
    }
    // The old core header: 16-bit sides and colours in three bytes.
    auto addCore = [&](const char* name, int width, int height, int bitCount,
                       std::vector<BYTE> bits) {
        // Starts as the bare 12 bytes; the colour table, if there is one, is appended behind them.
        // Pack cannot be used, since it writes the fields of the larger header.
        TestPicture core{name, std::vector<BYTE>(12), std::move(bits)};
        const std::uint32_t size = 12;
        const std::uint16_t fields[] = {static_cast<std::uint16_t>(width),
                                        static_cast<std::uint16_t>(height), 1,
                                        static_cast<std::uint16_t>(bitCount)};
        std::memcpy(core.info.data(), &size, 4);
        std::memcpy(core.info.data() + 4, fields, sizeof fields);
        // A core header has no colour count, so the table must be full: 2 entries at 1 bit, 256 at
        // 8. At 24 bits there is none, and `info` stays 12 bytes long.
        if (bitCount <= 8)
            for (std::uint32_t colour : RandomColours(std::size_t{1} << bitCount, 14))
                for (int shift : {0, 8, 16})
                    core.info.push_back(static_cast<BYTE>(colour >> shift));
        pictures.push_back(core);
    };
    // Six bytes to a row, padded to eight.
    addCore("8 bits, core header", 6, 3, 8, PackIndices(RandomRows(6, 3, 255, 15), 8));
    addCore("1 bit, core header", 9, 3, 1, PackIndices(RandomRows(9, 3, 1, 16), 1));
    addCore("24 bits, core header", 3, 4, 24, PackValues(RandomRows(3, 4, 0xFFFFFF, 17), 3));
    return pictures;
}

// The BMP suite's good files as packed DIBs: each file without its file header, the rows
// from where the file says they start.
std::vector<TestPicture> SuitePictures() {
    std::vector<TestPicture> pictures;
    for (const char* name :
         {"pal1.bmp", "pal1bg.bmp", "pal1wb.bmp", "pal4.bmp", "pal4rle.bmp", "pal8-0.bmp",
          "pal8.bmp", "pal8nonsquare.bmp", "pal8os2.bmp", "pal8rle.bmp", "pal8topdown.bmp",
          "pal8v4.bmp", "pal8v5.bmp", "pal8w124.bmp", "pal8w125.bmp", "pal8w126.bmp",
          "rgb16-565.bmp", "rgb16-565pal.bmp", "rgb16.bmp", "rgb24.bmp", "rgb24pal.bmp",
          "rgb32.bmp", "rgb32bf.bmp"}) {
        const std::vector<BYTE> file = ReadFile(kSuite + "g/" + name);
        // Reports the file and goes on, so one unreadable picture does not keep the others from
        // being tested.
        if (file.size() < 54) {
            ADD_FAILURE() << name << " cannot be read";
            continue;
        }
        std::uint32_t pixelsAt = 0;
        std::memcpy(&pixelsAt, file.data() + 10, 4);
        // Everything between the 14-byte file header and the pixel rows goes into `info`, so masks
        // and colour table come along without being parsed. With a 40-byte header and 256 colours
        // the rows would start at byte 1078.
        pictures.push_back({name, std::vector<BYTE>(file.begin() + 14, file.begin() + pixelsAt),
                            std::vector<BYTE>(file.begin() + pixelsAt, file.end())});
    }
    return pictures;
}

// Paints random colours over the whole surface.
void FillWithNoise(HDC dc, int width, int height, unsigned seed) {
    // The noise is itself drawn as a 24-bit DIB. The tests capture the surface afterwards and give
    // that to the model, so they need not know which colours were painted.
    DibRecipe r;
    r.bitCount = 24;
    r.width = width;
    r.height = height;
    r.bits = PackValues(RandomRows(width, height, 0xFFFFFF, seed), 3);
    const PackedDib dib = Pack(r);
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, dib.bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(dib.info.data()), DIB_RGB_COLORS);
}

void ExpectSamePixels(const Capture& capture, const Capture& expected) {
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next
    // placement. The sizes come first because one index runs over both pixel lists.
    ASSERT_EQ(capture.width, expected.width);
    ASSERT_EQ(capture.height, expected.height);
    int wrong = 0;
    for (std::size_t i = 0; i < capture.pixels.size(); ++i) {
        if (capture.pixels[i] == expected.pixels[i]) continue;
        if (++wrong <= 3)
            ADD_FAILURE() << "pixel (" << i % capture.width << ", " << i / capture.width
                          << ") is " << std::hex << capture.pixels[i] << ", expected "
                          << expected.pixels[i];
    }
    EXPECT_EQ(wrong, 0);
}

// Takes signed longs so that placements can be worked out from the sides, negative results
// included. The largest extent 0xFFFFFFFF ends up as that same DWORD whether long has 32 or 64
// bits.
DibCall Call(long xDest, long yDest, long width, long height, long xSource, long ySource,
             long startScan, long scanLines) {
    return DibCall{static_cast<int>(xDest), static_cast<int>(yDest), static_cast<DWORD>(width),
                   static_cast<DWORD>(height), static_cast<int>(xSource),
                   static_cast<int>(ySource), static_cast<UINT>(startScan),
                   static_cast<UINT>(scanLines)};
}

// Passes the pointer of the band's first row together with the start scan. The two must match: the
// rows handed over are taken to begin at that scan.
int Draw(HDC dc, const TestPicture& picture, const DibCall& call) {
    return SetDIBitsToDevice(dc, call.xDest, call.yDest, call.width, call.height, call.xSource,
                             call.ySource, call.startScan, call.scanLines,
                             BandBits(picture, call.startScan),
                             reinterpret_cast<const BITMAPINFO*>(picture.info.data()),
                             DIB_RGB_COLORS);
}

// Where a picture of w x h goes on a surface of (w + 5) x (h + 3), and which of its rows.
struct Placement {
    const char* name;
    // A plain function pointer, which the lambdas of the table convert to because they capture
    // nothing. It gets the picture's sides as positive numbers.
    DibCall (*make)(long w, long h);
};

// The offsets follow from a surface 5 wider and 3 taller than the picture. For w = 13, -w / 3 - 1
// is -5 and hides five columns; w / 2 + 5 is 11 on a surface of 18 and leaves seven; w + 5 is the
// first column that no longer exists.
const Placement kPlacements[] = {
    {"whole", [](long w, long h) { return Call(0, 0, w, h, 0, 0, 0, h); }},
    {"off the left and top",
     [](long w, long h) { return Call(-w / 3 - 1, -h / 3 - 1, w, h, 0, 0, 0, h); }},
    {"off the right and bottom",
     [](long w, long h) { return Call(w / 2 + 5, h / 2 + 3, w, h, 0, 0, 0, h); }},
    {"just past the right edge", [](long w, long h) { return Call(w + 5, 0, w, h, 0, 0, 0, h); }},
    {"just above the top", [](long w, long h) { return Call(0, -h, w, h, 0, 0, 0, h); }},
    {"a source rectangle inside",
     [](long w, long h) { return Call(2, 1, w / 2, h / 2, 1, 1, 0, h); }},
    {"a source rectangle past every side",
     [](long w, long h) { return Call(3, 2, w + 10, h + 10, -2, -1, 0, h); }},
    {"a source rectangle below the picture",
     [](long w, long h) { return Call(0, 0, w, h, 0, h, 0, h); }},
    {"a source rectangle of no columns", [](long, long h) { return Call(1, 1, 0, h, 0, 0, 0, h); }},
    {"the largest source rectangle",
     [](long, long h) { return Call(0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, h); }},
    {"a band", [](long, long h) { return Call(1, 0, 100, 100, 0, 0, 1, h / 2); }},
    {"a band to the last row and past it",
     [](long, long h) { return Call(0, 1, 100, h, 0, 0, h / 2, 1000); }},
    {"the last row alone", [](long w, long h) { return Call(0, 0, w, h, 0, 0, h - 1, 1); }},
    {"a band and a source rectangle",
     [](long w, long h) { return Call(2, 2, w - 2, 2, 1, 2, 1, h - 2); }},
    {"a band starting past the picture",
     [](long w, long h) { return Call(0, 0, w, h, 0, 0, h, 5); }},
    {"no scan lines", [](long w, long h) { return Call(0, 0, w, h, 0, 0, 0, 0); }},
};

void ExpectEveryPlacementAsModelled(const std::vector<TestPicture>& pictures) {
    // Raised before each drawing, so each starts on different noise while the whole run stays
    // repeatable.
    unsigned seed = 100;
    for (const TestPicture& picture : pictures) {
        const Shape shape = ShapeOf(picture.info.data());
        const int surfaceWidth = shape.width + 5;
        const int surfaceHeight = shape.height + 3;
        for (const Placement& placement : kPlacements) {
            SCOPED_TRACE(picture.name + ", " + placement.name);
            const DibCall call = placement.make(shape.width, shape.height);
            // A new surface for each placement, so nothing is left over from the drawing before.
            HDC dc = CreateMemoryDC(surfaceWidth, surfaceHeight);
            FillWithNoise(dc, surfaceWidth, surfaceHeight, ++seed);
            // Must be taken before Draw. The model paints on this copy, so wherever the picture
            // does not reach, the expected pixel is the noise that was really there.
            Capture expected = CaptureDC(dc);
            // The empty list gives the model no clip rectangles, since a memory DC is limited only
            // by its own edges.
            const int expectedRows = ReferenceDraw(expected, {}, picture.info.data(),
                                                   BandBits(picture, call.startScan), call);
            EXPECT_EQ(Draw(dc, picture, call), expectedRows);
            ExpectSamePixels(CaptureDC(dc), expected);
            DeleteMemoryDC(dc);
        }
    }
}

TEST(DibDrawingTest, PicturesMadeHereDrawAsModelledInEveryPlacement) {
    ExpectEveryPlacementAsModelled(MadePictures());
}

// The widest and tallest headers drawn, either way up, each placed so that its first pixels
// show, then its last ones, then a band of its last rows; the refused sides one beyond are
// in HeadersThatCannotBeDrawnAreRefused.
TEST(DibDrawingTest, TheLargestSidesAreDrawnAsModelled) {
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
    };
    const Case cases[] = {
        {"16384 wide", 16384, 3},
        {"32767 tall", 3, 32767},
        {"32767 tall, top-down", 3, -32767},
    };
    // Small on purpose: the pictures are huge, but only 36 pixels are compared, and the placements
    // bring the picture's far ends into view.
    constexpr long kSide = 6;  // of the surface
    for (const Case& c : cases) {
        DibRecipe r;
        r.width = c.width;
        r.height = c.height;
        const long w = c.width;
        // Turned positive because the calls below need a row count; the header keeps the sign.
        const long h = c.height < 0 ? -c.height : c.height;
        r.colours = RandomColours(256, 20);
        r.bits = PackIndices(RandomRows(c.width, static_cast<int>(h), 255, 21), 8);
        const PackedDib dib = Pack(r);
        const TestPicture picture{c.name, dib.info, dib.bits};
        // For the wide picture kSide - w is -16378, so its last six columns fall on the surface.
        // The third call hands over just the rows from scan h - 3 on, which makes BandBits step
        // over nearly the whole picture.
        const DibCall calls[] = {
            Call(0, 0, w, h, 0, 0, 0, h),
            Call(kSide - w, kSide - h, w, h, 0, 0, 0, h),
            Call(kSide - w, 0, w, h, 0, 0, h - 3, 3),
        };
        // Starts anew for each picture and rises with each call, so the three placements lie on
        // different noise.
        unsigned seed = 30;
        for (const DibCall& call : calls) {
            SCOPED_TRACE(std::string(c.name) + ", drawn at " + std::to_string(call.xDest) + ", " +
                         std::to_string(call.yDest) + " from row " +
                         std::to_string(call.startScan));
            HDC dc = CreateMemoryDC(kSide, kSide);
            FillWithNoise(dc, kSide, kSide, ++seed);
            Capture expected = CaptureDC(dc);
            const int expectedRows = ReferenceDraw(expected, {}, picture.info.data(),
                                                   BandBits(picture, call.startScan), call);
            EXPECT_EQ(Draw(dc, picture, call), expectedRows);
            ExpectSamePixels(CaptureDC(dc), expected);
            DeleteMemoryDC(dc);
        }
    }
}

TEST(DibDrawingTest, SuitePicturesDrawAsModelledInEveryPlacement) {
    ExpectEveryPlacementAsModelled(SuitePictures());
}

// The model itself, on a picture whose pixels are known, so that a fault the model shared
// with the drawing could not hide.
TEST(DibDrawingTest, TheModelPlacesKnownPixels) {
    const PackedDib dib = Numbered();
    // Built by hand instead of captured, so this test depends on the model alone and not on any
    // drawing.
    Capture surface{6, 6, std::vector<std::uint32_t>(36, 0)};
    const int rows = ReferenceDraw(surface, {RECT{0, 0, 4, 6}}, dib.info.data(), dib.bits.data(),
                                   Call(2, 1, 2, 3, 1, 0, 0, 4));
    // Three rows, as asked for in the call's height, although all four scan lines were handed
    // over.
    EXPECT_EQ(rows, 3);
    // Columns 1 and 2 of the three bottom rows (1 to 3 from the top), cut at x 4.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Surface column 2 shows source column 1, hence x - 1. The source starts at the bottom
            // row, so its three rows are 1 to 3 from the top and land at y = 1 to 3 unshifted.
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 4;
            EXPECT_EQ(surface.pixels[y * 6 + x], inside ? NumberedColour(x - 1, y) : 0u)
                << x << "," << y;
        }
}

// A paint DC draws only into what was invalidated, here one or two rectangles.
class DibClipTest : public WindowTest {};

TEST_F(DibClipTest, PaintsOnlyInsideTheInvalidArea) {
    struct ClipCase {
        const char* name;
        std::vector<RECT> rects;
    };
    // Right and bottom edges are exclusive. The pair leaves column 5 between its rectangles
    // untouched and the second one is a single row high, so a clip that used the rectangle round
    // both would paint too much.
    const ClipCase clips[] = {
        {"one rectangle inside the picture", {RECT{4, 3, 7, 5}}},
        {"two rectangles across its edges", {RECT{0, 0, 5, 200}, RECT{6, 4, 100, 5}}},
        {"a rectangle away from it", {RECT{300, 300, 310, 310}}},
    };
    // The first call names more rows and columns than the small pictures have. The second combines
    // a source rectangle with a band from scan 1, so clipping is tried together with both.
    const DibCall calls[] = {Call(3, 2, 200, 200, 0, 0, 0, 200), Call(2, 3, 4, 3, 1, 1, 1, 5)};
    HWND window = MakeWindow(PlainClass());
    // A new window is invalid as a whole. Painting it now leaves nothing pending, so the
    // rectangles invalidated later are the only clip.
    UpdateWindow(window);
    HDC screen = GetDC(window);
    // Covers the top-left part of the window. The rest may keep its background, because the
    // expected picture starts from a capture and not from known colours.
    FillWithNoise(screen, 40, 30, 7);
    ReleaseDC(window, screen);
    std::vector<TestPicture> pictures = MadePictures();
    const std::vector<TestPicture> suite = SuitePictures();
    // Adds two run-length files, a 16-bit one and a 32-bit one rather than the whole suite, which
    // keeps the number of paint rounds down.
    for (const char* name : {"pal4rle.bmp", "pal8rle.bmp", "rgb16.bmp", "rgb32bf.bmp"})
        for (const TestPicture& picture : suite)
            if (picture.name == name) pictures.push_back(picture);
    for (const TestPicture& picture : pictures)
        for (const ClipCase& clip : clips)
            for (const DibCall& call : calls) {
                SCOPED_TRACE(picture.name + ", " + clip.name);
                // The calls add up, so two rectangles make one invalid area of two parts. The last
                // argument 0 asks for no erasing; otherwise BeginPaint could paint the background
                // over pixels the model expects to stay.
                for (const RECT& rect : clip.rects) InvalidateRect(window, &rect, 0);
                // Taken afresh in each round, before BeginPaint, because the window still shows
                // what the earlier rounds drew.
                Capture expected = CaptureClientArea(window);
                const int expectedRows = ReferenceDraw(expected, clip.rects, picture.info.data(),
                                                       BandBits(picture, call.startScan), call);
                PAINTSTRUCT paint{};
                // The DC is clipped to the invalid area, and BeginPaint marks that area as valid
                // again, so the next round starts with nothing invalid.
                HDC dc = BeginPaint(window, &paint);
                // The row count must agree with the model even for the rectangle that lies away
                // from the small pictures, where no pixel changes.
                EXPECT_EQ(Draw(dc, picture, call), expectedRows);
                EndPaint(window, &paint);
                // Compares the whole client area, so a pixel painted outside the clip is found as
                // surely as a wrong one inside it.
                ExpectSamePixels(CaptureClientArea(window), expected);
            }
}

}  // namespace
}  // namespace mirelbok::test
