// Whole files written from known pictures and decoded again: every pixel, every colour and
// the record's header must come back as written.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

// Builds synthetic pictures, has them written as Pi files in memory, decodes the result and
// compares it with what went in. The parameterized suite takes its cases from a table of sizes,
// depths and patterns, with a seed computed from each size so that a failure recurs on the next
// run. A second test keeps one picture size and varies the header fields instead. Both get their
// expected pixels from the same generator, one byte per pixel, row by row without padding.
enum class Pattern { Random, Flat, Stripes, Gradient, Checks, Blocks };

std::vector<std::uint8_t> MakePixels(Pattern pattern, int width, int height, int planes,
                                     unsigned seed) {
    const int colours = 1 << planes;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> colour(0, colours - 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    // Drawn for each pattern, not just Flat, so Random pixels start from the generator's second
    // value; moving this line changes the Random pictures.
    const int flat = colour(random);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            int v = 0;
            switch (pattern) {
                case Pattern::Random:
                    v = colour(random);
                    break;
                case Pattern::Flat:
                    v = flat;
                    break;
                case Pattern::Stripes:
                    // Bars three pixels wide. With 16 colours the values wrap at column 48; a
                    // picture 2 wide holds only colour 0.
                    v = (c / 3) % colours;
                    break;
                case Pattern::Gradient:
                    // r + c is at most width + height - 2, so the quotient stays below colours: in
                    // 160x100 with 256 colours the last pixel is 258 * 256 / 260 = 254.
                    v = (r + c) * colours / (width + height);
                    break;
                case Pattern::Checks:
                    v = ((r / 2 + c / 2) % 2) ? colours - 1 : 1;
                    break;
                case Pattern::Blocks:
                    v = ((r / 8) * 7 + (c / 8) * 3) % colours;
                    break;
            }
            pixels[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint8_t>(v);
        }
    return pixels;
}

struct RoundTripCase {
    int width;
    int height;
    int planes;
    Pattern pattern;
};

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    // Indexed by the enum's value, so the order must match Pattern. The names must also be unique
    // within the suite and hold only letters, digits and underscores, as in Random_2x1_16.
    static const char* const names[] = {"Random",   "Flat",   "Stripes",
                                        "Gradient", "Checks", "Blocks"};
    const RoundTripCase& c = info.param;
    return std::string(names[static_cast<int>(c.pattern)]) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "_" + std::to_string(1 << c.planes);
}

std::vector<RoundTripCase> Cases() {
    std::vector<RoundTripCase> cases;
    const std::pair<int, int> sizes[] = {
        {2, 1},   {2, 2},     {2, 5},    {3, 1},    {3, 3},    {3, 7},    {4, 4},   {5, 5},
        {6, 7},   {7, 2},     {8, 8},    {9, 9},    {11, 13},  {15, 16},  {16, 15}, {17, 17},
        {31, 33}, {32, 32},   {33, 31},  {63, 10},  {64, 48},  {97, 61},  {100, 3}, {255, 6},
        {256, 9}, {320, 200}, {640, 40}, {1000, 5}, {4095, 3}, {4096, 4}, {4096, 1}};
    // Random runs on all 31 sizes at both depths, 62 cases; the five regular patterns add 3 sizes
    // at 2 depths each, 30 more.
    for (const auto& [w, h] : sizes)
        for (int planes : {4, 8}) cases.push_back({w, h, planes, Pattern::Random});
    for (Pattern p :
         {Pattern::Flat, Pattern::Stripes, Pattern::Gradient, Pattern::Checks, Pattern::Blocks})
        for (const auto& [w, h] : {std::pair{2, 9}, std::pair{13, 21}, std::pair{160, 100}})
            for (int planes : {4, 8}) cases.push_back({w, h, planes, p});
    return cases;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, EveryPixelAndColourComesBack) {
    const RoundTripCase& c = GetParam();
    PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
    std::mt19937 random(static_cast<unsigned>(c.width * 7919 + c.height));
    // Three bytes per colour: 48 for 4 planes, 768 for 8. The cast keeps the low byte of each
    // draw.
    for (int i = 0; i < (3 << c.planes); ++i)
        fields.palette.push_back(static_cast<std::uint8_t>(random()));
    const auto pixels = MakePixels(c.pattern, c.width, c.height, c.planes,
                                   static_cast<unsigned>(c.width + 31 * c.height));
    const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
    ASSERT_TRUE(picture.created);
    EXPECT_EQ(picture.header.biWidth, c.width);
    EXPECT_EQ(picture.header.biHeight, c.height);
    // Stays 8 for 4-plane pictures too; only biClrUsed and the colour table shrink to 16 entries.
    EXPECT_EQ(picture.header.biBitCount, 8);
    EXPECT_EQ(picture.header.biClrUsed, 1u << c.planes);
    // Rows are padded to a multiple of four bytes: 13x21 gives 16 * 21 = 336.
    EXPECT_EQ(picture.header.biSizeImage, static_cast<DWORD>(((c.width + 3) & ~3) * c.height));
    // A 40-byte header, four bytes per colour, then the padded rows: 13x21 with 16 colours makes
    // 40 + 64 + 336 = 440.
    EXPECT_EQ(picture.blockSize, 40u + (4u << c.planes) + picture.header.biSizeImage);
    EXPECT_TRUE(SamePixels(picture.pixels, pixels, c.width));
    ExpectColourTable(picture.colours, fields.palette);
    EXPECT_EQ(picture.report.status, kPiOk);
    EXPECT_TRUE(picture.report.complete);
    EXPECT_EQ(picture.report.rowsDelivered, static_cast<unsigned>(c.height));
}

INSTANTIATE_TEST_SUITE_P(Pictures, RoundTripTest, ::testing::ValuesIn(Cases()), CaseName);

// Header features around the same stream change nothing in the picture.
TEST(RoundTripHeaderTest, HeaderFeaturesAroundTheStream) {
    struct Case {
        const char* name;
        // A plain function pointer, so the setups must be lambdas without captures.
        void (*setup)(PiHeaderFields&);
    };
    const Case cases[] = {
        {"Comment", [](PiHeaderFields& s) { s.text = "Mirelbok test picture \x81\x40 with bytes"; }},
        {"Dmy",
         [](PiHeaderFields& s) {
             s.dmy = std::pair<std::uint8_t, std::uint8_t>{0x21, 0x30};
             s.text = "t";
         }},
        {"Extension",
         [](PiHeaderFields& s) {
             AppendPositionBlock(s.extension, 12, 34);
             AppendTransparentBlock(s.extension, 3);
             // Loose bytes after the two blocks, so the extension does not end where the last
             // block does.
             s.extension.insert(s.extension.end(), {9, 8, 7});
         }},
        {"Reserved",
         [](PiHeaderFields& s) {
             s.reserved[0] = 'M';
             s.reserved[1] = 'I';
             s.reserved[2] = 'R';
             s.reserved[3] = 'E';
         }},
        {"Mode7F", [](PiHeaderFields& s) { s.mode = 0x7F; }},
        {"Aspect12",
         [](PiHeaderFields& s) {
             s.aspect[0] = 1;
             s.aspect[1] = 2;
         }},
    };
    for (int planes : {4, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", planes " + std::to_string(planes));
            // Fresh fields for each case keep one setup's changes out of the next.
            PiHeaderFields fields = PiHeaderOfSize(37, 23, planes);
            c.setup(fields);
            const auto pixels = MakePixels(Pattern::Random, 37, 23, planes, 4);
            const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
            // A failure here leaves the whole test, so the remaining cases do not run.
            ASSERT_TRUE(picture.created);
            EXPECT_EQ(picture.height, 23);
            EXPECT_TRUE(SamePixels(picture.pixels, pixels, 37));
            // No setup touches the palette, so the colours expected are those of TestPalette for
            // this depth.
            ExpectColourTable(picture.colours, TestPalette(planes));
        }
    }
}

}  // namespace
}  // namespace mirelbok::testing
