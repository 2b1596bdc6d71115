// Halving before colours are reduced: a picture of many colours whose rows come in equal pairs
// is halved and then dithered, never dithered apart first; a true failure names the input's
// first pair that differs, for every kind of pixels the readers give.
#include <gtest/gtest.h>
#include <spng.h>

#include <string>
#include <vector>

#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

// A smooth picture of `width` x `height` with far more colours than 16 (dithering spreads
// them), each row given twice.
Bytes PairedGradient(std::uint32_t width, std::uint32_t height) {
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 255 / (width - 1)),
                                   static_cast<std::uint8_t>((y / 2) * 255 / (height / 2 - 1)),
                                   static_cast<std::uint8_t>((x * 7 + y / 2 * 13) % 256)});
    return rgb;
}

class HalveThenQuantizeTest : public ScratchFolderTest {};

TEST_F(HalveThenQuantizeTest, DitheredPairsStayPairs) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"SixteenColours", {"--colours", "16", "--halve", "--aspect", "2:1"}},
        {"SixteenWithoutAspect", {"--colours", "16", "--halve"}},
        {"TwoHundredFiftySix", {"--colours", "256", "--halve"}},
        {"SixteenUndithered", {"--colours", "16", "--halve", "--no-dither"}},
    };
    const Bytes png = MakePng(64, 40, SPNG_COLOR_TYPE_TRUECOLOR, 8, PairedGradient(64, 40));
    WriteBytes(PathOf("pairs.png"), png);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"encode", PathOf("pairs.png"), PathOf("x.pi")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunPitool(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Bytes file = ReadBytes(PathOf("x.pi"));
        const FaceDecode face = DecodeWithFace(file);
        ASSERT_EQ(face.status, MIRELBOK_OK);
        EXPECT_EQ(face.info.doubled, 1);
        EXPECT_EQ(face.info.stored_height, 20u);
        EXPECT_EQ(face.info.height, 40u);
    }
}

struct FailCase {
    const char* name;
    std::uint8_t colourType;
    int differingPair;   // the first pair whose rows differ; -1: the height is odd
    const char* phrase;
};

void PrintTo(const FailCase& c, std::ostream* out) { *out << c.name; }

class HalveFailureTest : public ScratchFolderTestWithParam<FailCase> {};

TEST_P(HalveFailureTest, NamesTheFirstPairOfTheInputThatDiffers) {
    const FailCase& c = GetParam();
    const std::uint32_t width = 32;
    const std::uint32_t height = c.differingPair < 0 ? 41 : 40;
    Bytes rgb = PairedGradient(width, c.differingPair < 0 ? 42 : height);
    rgb.resize(3u * width * height);
    // One pixel of the pair's second row changed, and one of a later pair, which is not named.
    auto change = [&](std::uint32_t row) { rgb[3u * (row * width + 5)] ^= 0x40; };
    if (c.differingPair >= 0) {
        const std::uint32_t row = 2u * static_cast<std::uint32_t>(c.differingPair) + 1;
        change(row);
        if (row != height - 1) change(height - 1);
    }
    Bytes pixels;
    if (c.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            pixels.insert(pixels.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    } else {
        pixels = rgb;
    }
    WriteBytes(PathOf("in.png"), MakePng(width, height, c.colourType, 8, pixels));
    const ToolRun run = RunPitool({"encode", PathOf("in.png"), PathOf("x.pi"), "--colours", "16",
                                   "--halve"});
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, PathOf("in.png"), c.phrase);
    EXPECT_FALSE(std::filesystem::exists(PathOf("x.pi")));
}

const FailCase kFailCases[] = {
    {"FirstPair", SPNG_COLOR_TYPE_TRUECOLOR, 0, "rows 0 and 1 of the input differ"},
    {"SecondPair", SPNG_COLOR_TYPE_TRUECOLOR, 1, "rows 2 and 3 of the input differ"},
    {"LastPair", SPNG_COLOR_TYPE_TRUECOLOR, 19, "rows 38 and 39 of the input differ"},
    {"WithAlpha", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 7, "rows 14 and 15 of the input differ"},
    {"OddHeight", SPNG_COLOR_TYPE_TRUECOLOR, -1, "41 rows cannot be halved: the number of rows is odd"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, HalveFailureTest, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A transparent pixel over an opaque one of the same colour is a difference too.
TEST_F(HalveThenQuantizeTest, ClearAndOpaquePixelsOfOneColourDiffer) {
    Bytes rgba;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {10, 20, 30, 255});
    rgba[4 * (3 * 4 + 2) + 3] = 0;  // row 3, column 2
    WriteBytes(PathOf("in.png"), MakePng(4, 4, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba));
    const ToolRun run = RunPitool({"encode", PathOf("in.png"), PathOf("x.pi"), "--halve"});
    ExpectOneLineFailure(run, PathOf("in.png"), "rows 2 and 3 of the input differ");
}

}  // namespace
}  // namespace mirelbok::testing
