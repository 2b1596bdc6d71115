// `pitool encode` at its limits, a case on each side of every edge: the ranges of --colors,
// --position, --aspect and --transparent, the picture sizes a PI file holds from PNG and BMP
// inputs, and the colour counts that decide between 16 and 256 colours.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bmp_file_builder.h"
#include "tests/tools/png_maker.h"
#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// The colours a picture shows, one triple per pixel.
Bytes ColoursOf(const IndexedPng& png) {
    Bytes rgb;
    for (std::uint8_t i : png.pixels)
        rgb.insert(rgb.end(), &png.palette[3u * i], &png.palette[3u * i] + 3);
    return rgb;
}

class EncodeLimitsTest : public ScratchFolderTest {
protected:
    std::string Input(const std::string& name, const Bytes& bytes) {
        WriteBytes(folder() / name, bytes);
        return PathOf(name);
    }

    // Encodes `input` into out.pi with `options`; the run, and the header fields when it
    // was written.
    ToolRun Encode(const std::string& input, const std::vector<std::string>& options,
                   std::map<std::string, std::string>& fields) {
        fs::remove(PathOf("out.pi"));
        std::vector<std::string> args{"encode", input, PathOf("out.pi")};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun run = RunPitool(args);
        fields.clear();
        if (run.exitStatus == 0) {
            const ToolRun info = RunPitool({"info", PathOf("out.pi")});
            EXPECT_EQ(info.exitStatus, 0) << info.err;
            fields = ParseInfo(info.out).fields;
        } else {
            EXPECT_FALSE(fs::exists(PathOf("out.pi"))) << "a refused encode left a file";
        }
        return run;
    }

    // out.pi as `pitool convert` writes it.
    IndexedPng Shown() {
        const ToolRun convert = RunPitool({"convert", PathOf("out.pi"), PathOf("shown.png")});
        EXPECT_EQ(convert.exitStatus, 0) << convert.err;
        IndexedPng png;
        std::string error;
        EXPECT_TRUE(ReadIndexedPng(ReadBytes(PathOf("shown.png")), png, error)) << error;
        return png;
    }
};

// What a run must give: status 0 with a header field's value, or a refusal (1: the picture or
// file, 2: the command line) whose first line holds a phrase.
struct Expect {
    int status;
    const char* field;  // the info field to look at (status 0), or null
    const char* value;  // its value, or the refusal's phrase
};

void Check(const ToolRun& run, const std::map<std::string, std::string>& fields, const Expect& e) {
    EXPECT_EQ(run.exitStatus, e.status) << run.err;
    if (e.status == 0) {
        EXPECT_EQ(run.err, "");
        if (e.field) {
            const auto at = fields.find(e.field);
            ASSERT_NE(at, fields.end()) << "no field " << e.field;
            EXPECT_EQ(at->second, e.value);
        }
        return;
    }
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("pitool: ")) << run.err;
    EXPECT_NE(lines[0].find(e.value), std::string::npos) << run.err;
}

TEST_F(EncodeLimitsTest, OptionRangesAcceptTheirEndsAndRefuseOneBeyond) {
    const std::string sixteen = Input("sixteen.png", MakeIndexedPng(8, 4, 16));
    const std::string many = Input("many.png", MakeIndexedPng(16, 16, 256));
    struct Case {
        const char* name;
        const std::string& input;
        std::vector<std::string> options;
        Expect expect;
    };
    const Case cases[] = {
        {"--colors 15", sixteen, {"--colors", "15"}, {2, nullptr, "--colors"}},
        {"--colors 16", sixteen, {"--colors", "16"}, {0, "planes", "4 (16 colours)"}},
        {"--colors 17", sixteen, {"--colors", "17"}, {2, nullptr, "--colors"}},
        {"--colors 255", sixteen, {"--colors", "255"}, {2, nullptr, "--colors"}},
        {"--colors 256", sixteen, {"--colors", "256"}, {0, "planes", "8 (256 colours)"}},
        {"--colors 257", sixteen, {"--colors", "257"}, {2, nullptr, "--colors"}},
        {"lowest x, highest y", sixteen, {"--position", "-32768,32767"}, {0, "position", "x -32768, y 32767"}},
        {"highest x, lowest y", sixteen, {"--position", "32767,-32768"}, {0, "position", "x 32767, y -32768"}},
        {"x below the range", sixteen, {"--position", "-32769,0"}, {2, nullptr, "--position"}},
        {"x above the range", sixteen, {"--position", "32768,0"}, {2, nullptr, "--position"}},
        {"y below the range", sixteen, {"--position", "0,-32769"}, {2, nullptr, "--position"}},
        {"y above the range", sixteen, {"--position", "0,32768"}, {2, nullptr, "--position"}},
        {"aspect 255:255", sixteen, {"--aspect", "255:255"}, {0, "aspect", "255, 255 (rows not doubled)"}},
        {"aspect 0:0", sixteen, {"--aspect", "0:0"}, {0, "aspect", "0, 0 (rows not doubled)"}},
        {"aspect 256:0", sixteen, {"--aspect", "256:0"}, {2, nullptr, "--aspect"}},
        {"aspect 0:256", sixteen, {"--aspect", "0:256"}, {2, nullptr, "--aspect"}},
        {"transparent 0", sixteen, {"--transparent", "0"}, {0, "transparent", "0"}},
        {"transparent -1", sixteen, {"--transparent", "-1"}, {2, nullptr, "--transparent"}},
        {"transparent 15 of 16 colours", sixteen, {"--transparent", "15"}, {0, "transparent", "15"}},
        {"transparent 16 of 16 colours", sixteen, {"--transparent", "16"}, {1, nullptr, "--transparent 16"}},
        {"transparent 255 of 256 colours", many, {"--transparent", "255"}, {0, "transparent", "255"}},
        {"transparent 256", many, {"--transparent", "256"}, {2, nullptr, "--transparent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> fields;
        const ToolRun run = Encode(c.input, c.options, fields);
        Check(run, fields, c.expect);
    }
}

// A BMP file of `width` x `height` 8-bit pixels with a 3-colour table.
Bytes SmallBmp(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i % 3);
    return BuildBmpFile(width, height, pixels, {0x102030, 0xA0B0C0, 0xFFEE00},
                        {.bitCount = 8, .clrUsed = 3});
}

TEST_F(EncodeLimitsTest, PictureSizesAtTheFilesLimits) {
    struct Case {
        const char* name;
        bool bmp;
        std::uint32_t width, height;
        Expect expect;
    };
    const Case cases[] = {
        {"PNG 1 x 1", false, 1, 1, {1, nullptr, "1 x 1"}},
        {"PNG 2 x 1", false, 2, 1, {0, "size", "2 x 1"}},
        {"PNG 4096 x 1", false, 4096, 1, {0, "size", "4096 x 1"}},
        {"PNG 4097 x 1", false, 4097, 1, {1, nullptr, "4097 x 1"}},
        {"PNG 2 x 32767", false, 2, 32767, {0, "size", "2 x 32767"}},
        {"PNG 2 x 32768", false, 2, 32768, {1, nullptr, "2 x 32768"}},
        {"BMP 1 x 1", true, 1, 1, {1, nullptr, "1 x 1"}},
        {"BMP 2 x 1", true, 2, 1, {0, "size", "2 x 1"}},
        {"BMP 4096 x 1", true, 4096, 1, {0, "size", "4096 x 1"}},
        {"BMP 4097 x 1", true, 4097, 1, {1, nullptr, "4097 x 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input =
            c.bmp ? Input("in.bmp", SmallBmp(static_cast<int>(c.width), static_cast<int>(c.height)))
                  : Input("in.png", MakeIndexedPng(c.width, c.height, 3));
        std::map<std::string, std::string> fields;
        const ToolRun run = Encode(input, {}, fields);
        Check(run, fields, c.expect);
        fs::remove(input);
    }
}

// A 32 x 16 picture of `count` distinct colours. Every other pixel is of the last colour, the
// commonest by far, so that numbering the colours afresh would give it another index.
constexpr std::uint32_t kCountWidth = 32, kCountHeight = 16;

Bytes ColourCountPalette(int count) {
    Bytes palette;
    for (int i = 0; i < count; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(i * 7 + 1)});
    return palette;
}

Bytes ColourCountIndices(int count) {
    Bytes indices;
    for (std::uint32_t i = 0; i < kCountWidth * kCountHeight; ++i)
        indices.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? count - 1 : (i / 2) % count));
    return indices;
}

Bytes ColourCountRgb(int count) {
    const Bytes palette = ColourCountPalette(count);
    Bytes rgb;
    for (std::uint8_t index : ColourCountIndices(count))
        rgb.insert(rgb.end(), &palette[3u * index], &palette[3u * index] + 3);
    return rgb;
}

// Pictures of at most 16 colours (indices up to 15) become 16-colour files, with every colour
// kept; one colour more makes a 256-colour file. An indexed picture that uses every colour of
// its file keeps its own indices.
TEST_F(EncodeLimitsTest, SixteenColoursOrOneMore) {
    struct Case {
        const char* name;
        int colours;
        bool indexed;
        const char* planes;
    };
    const Case cases[] = {
        {"indexed, 16 colours", 16, true, "4 (16 colours)"},
        {"indexed, 17 colours", 17, true, "8 (256 colours)"},
        {"indexed, 256 colours", 256, true, "8 (256 colours)"},
        {"true colour, 16 colours", 16, false, "4 (16 colours)"},
        {"true colour, 17 colours", 17, false, "8 (256 colours)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png =
            c.indexed ? MakePng(kCountWidth, kCountHeight, SPNG_COLOR_TYPE_INDEXED, 8,
                                ColourCountIndices(c.colours), ColourCountPalette(c.colours))
                      : MakePng(kCountWidth, kCountHeight, SPNG_COLOR_TYPE_TRUECOLOR, 8,
                                ColourCountRgb(c.colours));
        const std::string input = Input("in.png", png);
        std::map<std::string, std::string> fields;
        const ToolRun run = Encode(input, {}, fields);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(fields["planes"], c.planes);
        const IndexedPng shown = Shown();
        EXPECT_EQ(ColoursOf(shown), ColourCountRgb(c.colours)) << "every colour kept exactly";
        if (c.indexed) {
            EXPECT_EQ(shown.pixels, ColourCountIndices(c.colours)) << "the input's own indices";
        }
    }
}

// The default palette's colours, entry 0 (black) and the last of 16 among them, are found in
// it; a picture of them needs no palette of its own.
TEST_F(EncodeLimitsTest, DefaultPaletteFindsItsFirstAndLastEntries) {
    // Entries 0, 1, 14 and 15 of the default palette: (0,0,0), (0,0,85), (109,0,170), (109,0,255).
    const Bytes colours = {0, 0, 0, 0, 0, 85, 109, 0, 170, 109, 0, 255};
    Bytes rgb;
    for (int i = 0; i < 32; ++i) rgb.insert(rgb.end(), &colours[3 * (i % 4)], &colours[3 * (i % 4)] + 3);
    const std::string input = Input("in.png", MakePng(8, 4, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb));
    std::map<std::string, std::string> fields;
    const ToolRun run = Encode(input, {"--default-palette"}, fields);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(fields["mode"], "0x80");
    EXPECT_EQ(fields["planes"], "4 (16 colours)");
    EXPECT_EQ(ColoursOf(Shown()), rgb);
}

}  // namespace
}  // namespace mirelbok::testing
