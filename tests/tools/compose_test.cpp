// `pitool compose`: the canvas it writes, in both formats, compared pixel for pixel and colour
// for colour with a canvas worked out here from the drawing rules (the file's position, the cut
// at the canvas's edges, the transparent colour, the colour table taken over); early ends of
// data as warnings; inputs that give no picture as failures that write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>

#include "decoder/pi_header.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kCanvasDibSize = 40 + 4 * 256 + kWidth * kHeight;

// One PI file to lay on the canvas, described by what it holds.
struct Layer {
    int width = 0;
    int height = 0;  // rows stored in the file
    int planes = 4;
    std::optional<std::pair<int, int>> position = std::nullopt;  // a type-1 block
    int transparent = -1;                         // >= 0: a type-2 block with this colour
    bool doubled = false;                         // aspect pair 2, 1
    int seed = 0;                                 // tells the layers' pixels and colours apart
};

// Colour indices that change from pixel to pixel; a picture with a transparent colour has it
// in a pattern of squares, so that what lies under it shows through in patches.
std::vector<std::uint8_t> LayerPixels(const Layer& layer) {
    const int colours = 1 << layer.planes;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            int value = (x * 3 + y * 7 + layer.seed * 5 + (x * y) % 11) % colours;
            if (layer.transparent >= 0 && (x / 5 + y / 5) % 3 == 0) value = layer.transparent;
            pixels.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return pixels;
}

// Red, green, blue per colour, different in every layer and unlike the writer's own palette.
Bytes LayerPalette(const Layer& layer) {
    Bytes palette;
    for (int i = 0; i < (1 << layer.planes); ++i) {
        palette.push_back(static_cast<std::uint8_t>(i * 29 + layer.seed * 53 + 17));
        palette.push_back(static_cast<std::uint8_t>(i * 71 + layer.seed * 13 + 101));
        palette.push_back(static_cast<std::uint8_t>(255 - i * 5 - layer.seed * 31));
    }
    return palette;
}

Bytes LayerFile(const Layer& layer) {
    PiHeaderFields header = PiHeaderOfSize(layer.width, layer.height, layer.planes);
    header.palette = LayerPalette(layer);
    if (layer.doubled) {
        header.aspect[0] = 2;
        header.aspect[1] = 1;
    }
    if (layer.position) AppendPositionBlock(header.extension, layer.position->first,
                                            layer.position->second);
    if (layer.transparent >= 0) AppendTransparentBlock(header.extension, layer.transparent);
    return WritePiFile(header, LayerPixels(layer));
}

// The canvas as a user sees it: indices top row first, and 256 colours as red, green, blue.
struct Canvas {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 0);
    Bytes palette = Bytes(3 * 256, 0);
    int entries = 256;  // read from a PNG: the colour table entries it holds

    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kWidth + x]; }
};

// Draws `layer` as the rules say, its first `storedRows` stored rows only (all by default):
// top-left at its position (0, 0 without one), rows doubled when it says so, nothing at or
// beyond the canvas's right and bottom edges, the transparent colour leaving the canvas as
// it was, and its colours taking over the first entries of the colour table.
void Draw(Canvas& canvas, const Layer& layer, int storedRows = -1) {
    if (storedRows < 0) storedRows = layer.height;
    const std::vector<std::uint8_t> pixels = LayerPixels(layer);
    const int left = layer.position ? layer.position->first : 0;
    const int top = layer.position ? layer.position->second : 0;
    const int repeat = layer.doubled ? 2 : 1;
    for (int row = 0; row < storedRows * repeat; ++row) {
        const int y = top + row;
        if (y >= kHeight) break;
        for (int column = 0; column < layer.width && left + column < kWidth; ++column) {
            const std::uint8_t value =
                pixels[static_cast<std::size_t>(row / repeat) * layer.width + column];
            if (layer.transparent >= 0 && value == layer.transparent) continue;
            canvas.pixels[static_cast<std::size_t>(y) * kWidth + left + column] = value;
        }
    }
    const Bytes colours = LayerPalette(layer);
    std::copy(colours.begin(), colours.end(), canvas.palette.begin());
}

std::uint32_t LittleEndian(const Bytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Reads the canvas back from the file pitool wrote, checking the form of its format.
void ReadCanvas(const std::string& path, const std::string& format, Canvas& canvas) {
    const Bytes file = ReadBytes(path);
    if (format == "png") {
        IndexedPng png;
        std::string error;
        ASSERT_TRUE(ReadIndexedPng(file, png, error)) << error;
        EXPECT_EQ(png.colourType, 3) << "indexed colour";
        ASSERT_EQ(png.width, static_cast<std::uint32_t>(kWidth));
        ASSERT_EQ(png.height, static_cast<std::uint32_t>(kHeight));
        // The canvas's table has 256 entries; the PNG keeps those its depth can reach, which
        // are enough for every pixel.
        const FittedPng fitted = FitPng(png.pixels, Bytes(3 * 256, 0));
        ASSERT_EQ(png.bitDepth, fitted.bitDepth) << "a canvas is never small";
        ASSERT_EQ(png.palette.size(), fitted.palette.size());
        EXPECT_FALSE(png.hasTrns) << "the canvas names no transparent colour";
        EXPECT_TRUE(png.texts.empty());
        EXPECT_FALSE(png.hasPhys);
        canvas.pixels = png.pixels;
        canvas.palette = png.palette;
        canvas.entries = static_cast<int>(png.palette.size() / 3);
        canvas.palette.resize(3 * 256, 0);
        return;
    }
    // A BMP file: the 14-byte file header in front of the canvas's packed DIB.
    ASSERT_EQ(file.size(), 14 + kCanvasDibSize);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(LittleEndian(file, 2, 4), file.size());
    EXPECT_EQ(LittleEndian(file, 10, 4), 14u + 40 + 1024) << "offset of the pixel rows";
    EXPECT_EQ(LittleEndian(file, 14, 4), 40u) << "biSize";
    EXPECT_EQ(LittleEndian(file, 18, 4), static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(LittleEndian(file, 22, 4), static_cast<std::uint32_t>(kHeight)) << "bottom-up";
    EXPECT_EQ(LittleEndian(file, 26, 2), 1u) << "biPlanes";
    EXPECT_EQ(LittleEndian(file, 28, 2), 8u) << "biBitCount";
    EXPECT_EQ(LittleEndian(file, 30, 4), 0u) << "biCompression";
    EXPECT_EQ(LittleEndian(file, 34, 4), static_cast<std::uint32_t>(kWidth * kHeight));
    EXPECT_EQ(LittleEndian(file, 46, 4), 256u) << "biClrUsed";
    for (int i = 0; i < 256; ++i) {
        const std::size_t entry = 54 + 4 * static_cast<std::size_t>(i);
        canvas.palette[3 * i + 0] = file[entry + 2];
        canvas.palette[3 * i + 1] = file[entry + 1];
        canvas.palette[3 * i + 2] = file[entry + 0];
        EXPECT_EQ(file[entry + 3], 0) << "reserved byte of colour " << i;
    }
    const std::size_t rows = 14 + 40 + 1024;
    for (int y = 0; y < kHeight; ++y) {
        const auto stored = file.begin() + static_cast<std::ptrdiff_t>(
                                               rows + static_cast<std::size_t>(kHeight - 1 - y) * kWidth);
        std::copy(stored, stored + kWidth, canvas.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kWidth);
    }
}

// Compares two canvases; on a difference, says where the first one is and how many there are
// rather than printing 307200 numbers.
void ExpectSameCanvas(const Canvas& actual, const Canvas& expected) {
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
    std::size_t differences = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (actual.pixels[i] == expected.pixels[i]) continue;
        if (differences++ == 0)
            first << "x " << i % kWidth << ", y " << i / kWidth << ": colour "
                  << int{actual.pixels[i]} << " where " << int{expected.pixels[i]}
                  << " belongs";
    }
    EXPECT_EQ(differences, 0u) << "pixels differ, the first at " << first.str();
    for (int i = 0; i < actual.entries; ++i) {
        const auto at = static_cast<std::size_t>(3 * i);
        EXPECT_TRUE(std::equal(expected.palette.begin() + at, expected.palette.begin() + at + 3,
                               actual.palette.begin() + at))
            << "colour table entry " << i;
    }
}

struct ComposeCase {
    const char* name;
    std::vector<Layer> layers;  // in the order they are drawn
};

void PrintTo(const ComposeCase& c, std::ostream* out) { *out << c.name; }

const ComposeCase kComposeCases[] = {
    {"OnePictureWithoutPosition", {{.width = 40, .height = 30, .planes = 4, .seed = 1}}},
    {"SecondOverFirstThroughItsTransparentColour",
     {{.width = 200, .height = 150, .planes = 4, .seed = 1},
      {.width = 64, .height = 40, .planes = 4, .position = {{50, 30}}, .transparent = 3,
       .seed = 2}}},
    {"CutAtTheRightAndBottomEdges",
     {{.width = 160, .height = 100, .planes = 4, .position = {{500, 400}}, .seed = 3},
      {.width = 100, .height = 50, .planes = 4, .position = {{600, 450}}, .transparent = 5,
       .seed = 4}}},
    {"Colours256Over16",
     {{.width = 120, .height = 90, .planes = 4, .position = {{10, 20}}, .seed = 5},
      {.width = 90, .height = 70, .planes = 8, .position = {{60, 50}}, .transparent = 200,
       .seed = 6}}},
    {"Colours16Over256KeepsTheRestOfTheTable",
     {{.width = 300, .height = 200, .planes = 8, .seed = 7},
      {.width = 50, .height = 50, .planes = 4, .position = {{280, 180}}, .transparent = 0,
       .seed = 8}}},
    {"DoubledRowsCutAtTheBottom",
     {{.width = 64, .height = 20, .planes = 4, .position = {{16, 450}}, .doubled = true,
       .seed = 9}}},
    {"PositionsAtTheEdgesDrawOnlyColours",
     {{.width = 100, .height = 80, .planes = 4, .seed = 10},
      {.width = 30, .height = 10, .planes = 4, .position = {{640, 5}}, .seed = 11},
      {.width = 30, .height = 10, .planes = 4, .position = {{5, 480}}, .seed = 12}}},
    {"ThreeLayers",
     {{.width = 256, .height = 128, .planes = 8, .position = {{0, 0}}, .seed = 13},
      {.width = 128, .height = 96, .planes = 4, .position = {{64, 32}}, .transparent = 7,
       .seed = 14},
      {.width = 64, .height = 64, .planes = 8, .position = {{96, 64}}, .transparent = 9,
       .seed = 15}}},
};

using ComposeParam = std::tuple<ComposeCase, std::string>;

class ComposeCanvasTest : public ScratchFolderTestWithParam<ComposeParam> {};

TEST_P(ComposeCanvasTest, IsTheCanvasTheRulesDraw) {
    const auto& [c, format] = GetParam();
    std::vector<std::string> args = {"compose", PathOf("canvas." + format)};
    Canvas expected;
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
        const std::string input = PathOf("layer" + std::to_string(i) + ".pi");
        WriteBytes(input, LayerFile(c.layers[i]));
        args.push_back(input);
        Draw(expected, c.layers[i]);
    }

    const ToolRun run = RunPitool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");

    Canvas actual;
    ReadCanvas(args[1], format, actual);
    ExpectSameCanvas(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Layers, ComposeCanvasTest,
                         ::testing::Combine(::testing::ValuesIn(kComposeCases),
                                            ::testing::Values(std::string("png"), std::string("bmp"))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

using ComposeTest = ScratchFolderTest;

// The same rules on a picture small enough to work out by hand.
TEST_F(ComposeTest, TheFirstShowsThroughWhereTheSecondIsTransparent) {
    PiHeaderFields first;
    first.width = 8;
    first.height = 4;
    first.palette = Bytes(48, 0);
    first.palette[3 * 1 + 0] = 255;  // colour 1: red
    const std::string firstPath = PathOf("first.pi");
    WriteBytes(firstPath, WritePiFile(first, std::vector<std::uint8_t>(32, 1)));

    PiHeaderFields second;
    second.width = 4;
    second.height = 2;
    second.palette = Bytes(48, 0);
    second.palette[3 * 1 + 2] = 255;  // colour 1: blue
    second.palette[3 * 5 + 1] = 255;  // colour 5: green
    AppendPositionBlock(second.extension, 6, 3);
    AppendTransparentBlock(second.extension, 0);
    const std::string secondPath = PathOf("second.pi");
    WriteBytes(secondPath, WritePiFile(second, {0, 5, 0, 5,  //
                                                5, 0, 5, 0}));

    const std::string output = PathOf("canvas.png");
    const ToolRun run = RunPitool({"compose", output, firstPath, secondPath});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    Canvas canvas;
    ReadCanvas(output, "png", canvas);

    EXPECT_EQ(canvas.At(0, 0), 1) << "the first picture at 0, 0";
    EXPECT_EQ(canvas.At(6, 3), 1) << "under the second's transparent pixel";
    EXPECT_EQ(canvas.At(7, 3), 5) << "the second's own pixel";
    EXPECT_EQ(canvas.At(8, 3), 0) << "the second's transparent pixel, right of the first";
    EXPECT_EQ(canvas.At(9, 3), 5);
    EXPECT_EQ(canvas.At(6, 4), 5) << "the second's next row, below the first";
    EXPECT_EQ(canvas.At(7, 4), 0) << "transparent over the blank canvas";
    EXPECT_EQ(canvas.At(10, 3), 0) << "right of both";
    EXPECT_EQ(canvas.At(0, 4), 0) << "below the first";
    EXPECT_EQ(canvas.At(639, 479), 0);

    const auto colour = [&canvas](int i) {
        return std::vector<int>{canvas.palette[3 * i], canvas.palette[3 * i + 1],
                                canvas.palette[3 * i + 2]};
    };
    EXPECT_EQ(colour(1), (std::vector<int>{0, 0, 255}))
        << "the first picture's pixels show in the second's colour 1";
    EXPECT_EQ(colour(5), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(colour(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(colour(16), (std::vector<int>{0, 0, 0})) << "untouched entries stay black";
    EXPECT_EQ(colour(255), (std::vector<int>{0, 0, 0}));
}

// The file of `layer` cut to its first `keep` bytes, which must fall inside its pixel stream.
Bytes CutFile(const Layer& layer, std::size_t keep) {
    Bytes file = LayerFile(layer);
    EXPECT_GT(file.size(), keep);
    file.resize(keep);
    return file;
}

struct CutCase {
    const char* name;
    Layer cut;
    std::size_t keep;  // bytes of its file
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// Lengths that are no whole number of the decoder's 40176-byte input fills, where the file
// source's rule would decode the rest of the last fill from stale bytes.
const CutCase kCutCases[] = {
    {"Plain",
     {.width = 500, .height = 400, .planes = 8, .position = {{100, 80}}, .seed = 2},
     2 * kInputBufferSize + kInputBufferSize / 3},
    {"RowsDoubled",
     {.width = 500, .height = 300, .planes = 8, .position = {{40, 10}}, .doubled = true,
      .seed = 3},
     kInputBufferSize + kInputBufferSize / 2},
};

class ComposeCutTest : public ScratchFolderTestWithParam<CutCase> {};

TEST_P(ComposeCutTest, WarnsAndDrawsOnlyTheRowsTheDataHolds) {
    const CutCase& c = GetParam();
    const Layer under{.width = 200, .height = 200, .planes = 4, .position = {{150, 150}},
                      .seed = 1};
    const std::string underPath = PathOf("under.pi");
    const std::string cutPath = PathOf("cut.pi");
    WriteBytes(underPath, LayerFile(under));
    const Bytes cutFile = CutFile(c.cut, c.keep);
    WriteBytes(cutPath, cutFile);
    const std::string output = PathOf("canvas.bmp");

    // The rows the data really holds, as the face counts them in this process.
    const FaceDecode face = DecodeWithFace(cutFile);
    ASSERT_EQ(face.status, MIRELBOK_OK);
    ASSERT_FALSE(face.report.complete);
    const int storedRows = static_cast<int>(face.report.stored_rows);
    ASSERT_GT(storedRows, 0);
    ASSERT_LT(storedRows, c.cut.height);

    const ToolRun run = RunPitool({"compose", output, underPath, cutPath});
    ASSERT_EQ(run.exitStatus, 3) << "rows that came are drawn, and the canvas said to be incomplete";
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("pitool: warning: " + cutPath + ": ")) << lines[0];
    std::smatch rows;
    ASSERT_TRUE(std::regex_search(lines[0], rows, std::regex("([0-9]+) of ([0-9]+) rows")))
        << lines[0];
    EXPECT_EQ(std::stoi(rows[1]), static_cast<int>(face.report.rows)) << "rows as shown";
    EXPECT_EQ(std::stoi(rows[2]), static_cast<int>(face.info.height));

    // The rows that never came leave the first picture and the blank canvas as they were.
    Canvas expected;
    Draw(expected, under);
    Draw(expected, c.cut, storedRows);
    Canvas actual;
    ReadCanvas(output, "bmp", actual);
    ExpectSameCanvas(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ComposeCutTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeTest, EachInputThatGivesNoPictureIsNamedAndNothingIsWritten) {
    const Layer good{.width = 16, .height = 8, .planes = 4, .seed = 1};
    const std::string first = PathOf("first.pi");
    const std::string missing = PathOf("missing.pi");
    const std::string third = PathOf("third.pi");
    const std::string notPi = PathOf("picture.bmp");
    WriteBytes(first, LayerFile(good));
    WriteBytes(third, LayerFile(good));
    WriteBytes(notPi, Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string output = PathOf("canvas.png");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteBytes(output, earlier);
    const std::vector<std::string> before = FolderListing(folder());

    const ToolRun run = RunPitool({"compose", output, first, missing, third, notPi});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << "one line for each file that cannot be drawn:\n" << run.err;
    EXPECT_TRUE(lines[0].starts_with("pitool: " + missing + ": cannot open the file"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("pitool: " + notPi + ": not a PI file")) << lines[1];
    EXPECT_EQ(ReadBytes(output), earlier) << "the earlier output is left as it was";
    EXPECT_EQ(FolderListing(folder()), before) << "no temporary file is left behind";
}

}  // namespace
}  // namespace mirelbok::testing
