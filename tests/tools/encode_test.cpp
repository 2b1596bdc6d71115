// `pitool encode` run as a user does: PNG (indexed, true colour, grey), BMP and PI inputs,
// every option, and refusals that leave no output behind. What the file holds is read back
// with `pitool convert` and `pitool info`.
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "tests/support/bmp_file_builder.h"
#include "tests/support/random_pixels.h"
#include "tests/tools/png_maker.h"
#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

Bytes Palette(int count) {
    Bytes palette;
    for (int i = 0; i < count; ++i) {
        palette.push_back(static_cast<std::uint8_t>(i * 11));
        palette.push_back(static_cast<std::uint8_t>(255 - i));
        palette.push_back(static_cast<std::uint8_t>(i * 3 + 1));
    }
    return palette;
}

// Indices that use every colour, in blocks and noise, so that copies and runs both occur.
Bytes Indices(std::uint32_t width, std::uint32_t height, int colours, unsigned seed = 1) {
    Bytes pixels;
    unsigned state = seed;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            pixels.push_back(static_cast<std::uint8_t>(
                (x / 4 + y / 3) % 3 == 0 ? (state >> 16) % colours : (x + y * width) % colours));
        }
    return pixels;
}

// A bottom-up BMP file: 8 bits with `palette` (red green blue triples) as its colour table and
// biClrUsed, or 24 bits from `pixels` as triples; biSizeImage and the resolution left 0.
Bytes MakeBmp(int width, int height, int bits, const Bytes& pixels, const Bytes& palette) {
    auto colourAt = [](const Bytes& triples, std::size_t i) {
        return std::uint32_t{triples[3 * i]} << 16 | std::uint32_t{triples[3 * i + 1]} << 8 |
               triples[3 * i + 2];
    };
    std::vector<std::uint32_t> table;
    std::vector<std::uint32_t> values;
    if (bits == 8) {
        for (std::size_t i = 0; i < palette.size() / 3; ++i) table.push_back(colourAt(palette, i));
        values.assign(pixels.begin(), pixels.end());
    } else {
        for (std::size_t i = 0; i < pixels.size() / 3; ++i) values.push_back(colourAt(pixels, i));
    }
    const int colours = static_cast<int>(table.size());
    return BuildBmpFile(width, height, values, table,
                        {.bitCount = static_cast<std::uint16_t>(bits),
                         .clrUsed = static_cast<std::uint32_t>(colours),
                         .tableEntries = colours,
                         .sizeImage = false,
                         .pelsPerMeter = 0});
}

// Shown colours of a PNG read back, one triple per pixel.
Bytes ColoursOf(const IndexedPng& png) {
    Bytes rgb;
    for (std::uint8_t i : png.pixels) rgb.insert(rgb.end(), &png.palette[3 * i], &png.palette[3 * i] + 3);
    return rgb;
}

class EncodeTest : public ScratchFolderTest {
protected:
    std::string Input(const std::string& name, const Bytes& bytes) {
        WriteBytes(folder() / name, bytes);
        return PathOf(name);
    }

    // Encodes, expecting success, and reads the file back as `pitool convert` shows it.
    // `warning`, when given, is the one line expected on stderr.
    IndexedPng EncodeAndShow(const std::string& input, std::vector<std::string> options = {},
                             const std::string& warning = "") {
        std::vector<std::string> args{"encode", input, PathOf("out.pi")};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun run = RunPitool(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, warning);
        EXPECT_EQ(run.out, "");
        const ToolRun convert = RunPitool({"convert", PathOf("out.pi"), PathOf("shown.png")});
        EXPECT_EQ(convert.exitStatus, 0) << convert.err;
        EXPECT_EQ(convert.err, "") << "the file is not complete";
        IndexedPng png;
        std::string error;
        EXPECT_TRUE(ReadIndexedPng(ReadBytes(PathOf("shown.png")), png, error)) << error;
        fs::remove(PathOf("shown.png"));
        return png;
    }

    std::map<std::string, std::string> Info() {
        const ToolRun run = RunPitool({"info", PathOf("out.pi")});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return ParseInfo(run.out).fields;
    }

    // Runs encode expecting a refusal, and that nothing but the inputs is left.
    ToolRun Refuse(std::vector<std::string> args, int status) {
        const std::vector<std::string> before = FolderListing(folder());
        const ToolRun run = RunPitool(args);
        EXPECT_EQ(run.exitStatus, status) << run.err;
        EXPECT_EQ(FolderListing(folder()), before) << "output left behind";
        return run;
    }
};

// Indexed PNGs keep their indices and palette; the plane count follows the colours used.
TEST_F(EncodeTest, IndexedPngKeepsIndicesAndPalette) {
    struct Case {
        int colours;
        std::uint8_t depth;
        const char* planes;
    };
    for (const Case& c : {Case{2, 1, "4 (16 colours)"}, Case{16, 4, "4 (16 colours)"},
                          Case{16, 8, "4 (16 colours)"}, Case{17, 8, "8 (256 colours)"},
                          Case{256, 8, "8 (256 colours)"}}) {
        SCOPED_TRACE(c.colours);
        const std::uint32_t w = 37, h = 23;
        const Bytes indices = Indices(w, h, c.colours);
        Bytes packed;
        for (std::uint32_t y = 0; y < h; ++y) {
            unsigned bits = 0, used = 0;
            for (std::uint32_t x = 0; x < w; ++x) {
                bits = (bits << c.depth) | indices[y * w + x];
                used += c.depth;
                if (used == 8) {
                    packed.push_back(static_cast<std::uint8_t>(bits));
                    bits = used = 0;
                }
            }
            if (used) packed.push_back(static_cast<std::uint8_t>(bits << (8 - used)));
        }
        const IndexedPng png = EncodeAndShow(
            Input("in.png", MakePng(w, h, SPNG_COLOR_TYPE_INDEXED, c.depth, packed, Palette(c.colours))));
        EXPECT_EQ(png.pixels, indices);
        Bytes expected = Palette(c.colours);
        expected.resize(png.palette.size(), 0);
        EXPECT_EQ(png.palette, expected);
        EXPECT_EQ(Info()["planes"], c.planes);
        EXPECT_EQ(Info()["reserved"], "4D 52 42 4B (\"MRBK\")");
    }
}

// The colours an indexed input shows, one triple per pixel.
Bytes ColoursOf(const Bytes& indices, const Bytes& palette) {
    Bytes rgb;
    for (std::uint8_t i : indices) rgb.insert(rgb.end(), &palette[3u * i], &palette[3u * i] + 3);
    return rgb;
}

// A smooth ramp whose neighbouring shades have scattered indices, as an editor may leave
// them: the numbering is what renumbering can improve.
Bytes ScatteredRamp(std::uint32_t width, std::uint32_t height, int colours) {
    Bytes pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const int shade = static_cast<int>((x * colours) / width);
            const int dithered = std::min(colours - 1, shade + static_cast<int>((x + y) % 3 == 0));
            pixels.push_back(static_cast<std::uint8_t>((dithered * 37) % colours));
        }
    return pixels;
}

// With --renumber every pixel shows the colour it had, and the transparent colour stays the
// same colour, whatever indices they now have.
TEST_F(EncodeTest, RenumberKeepsEveryPixelsColour) {
    struct Case {
        const char* name;
        int colours;
        bool bmp;
    };
    for (const Case& c : {Case{"png 16", 16, false}, Case{"png 200", 200, false}, Case{"bmp 90", 90, true}}) {
        SCOPED_TRACE(c.name);
        const std::uint32_t w = 96, h = 40;
        const Bytes indices = ScatteredRamp(w, h, c.colours);
        const Bytes palette = Palette(c.colours);
        const std::string input =
            c.bmp ? Input("in.bmp", MakeBmp(w, h, 8, indices, palette))
                  : Input("in.png", MakePng(w, h, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette));
        const IndexedPng png = EncodeAndShow(input, {"--renumber", "--transparent", "5"});
        EXPECT_EQ(ColoursOf(png), ColoursOf(indices, palette));
        const int transparent = std::stoi(Info()["transparent"]);
        ASSERT_LT(3u * transparent, png.palette.size());
        EXPECT_EQ(Bytes(&png.palette[3u * transparent], &png.palette[3u * transparent] + 3),
                  Bytes(&palette[15], &palette[18]));
        const auto renumberedSize = fs::file_size(PathOf("out.pi"));

        // Without it the indices are the input's, and the scattered numbering costs bytes.
        const IndexedPng kept = EncodeAndShow(input, {"--transparent", "5"});
        EXPECT_EQ(kept.pixels, indices);
        EXPECT_EQ(Info()["transparent"], "5");
        EXPECT_LT(renumberedSize, fs::file_size(PathOf("out.pi")));
    }
}

TEST_F(EncodeTest, RenumberedPiInputShowsTheSamePicture) {
    const std::string sample = (fs::path(SAMPLES_DIR) / "gradient256.pi").string();
    ASSERT_EQ(RunPitool({"convert", sample, PathOf("original.png")}).exitStatus, 0);
    IndexedPng original;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("original.png")), original, error));
    EXPECT_EQ(ColoursOf(EncodeAndShow(sample, {"--renumber"})), ColoursOf(original));
}

// A true-colour picture has no indices of its own: its colours are numbered for the
// smallest file, and the commonest one, here not the first met, gets index 0.
TEST_F(EncodeTest, TrueColourIsNumberedFreely) {
    const std::uint32_t w = 40, h = 12;
    Bytes rgb;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t level = x < 3 ? static_cast<std::uint8_t>(40 * (x + y % 2)) : 200;
            rgb.insert(rgb.end(), {level, static_cast<std::uint8_t>(level / 2), 9});
        }
    const IndexedPng png = EncodeAndShow(Input("rgb.png", MakePng(w, h, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb)));
    EXPECT_EQ(ColoursOf(png), rgb);
    ASSERT_EQ(png.pixels.size(), std::size_t{w} * h);
    EXPECT_EQ(png.pixels[5], 0);  // colour (200, 100, 9)
    EXPECT_NE(png.pixels[0], 0);
}

TEST_F(EncodeTest, TrueColourAndGreyWithFewColoursAreKeptExactly) {
    const std::uint32_t w = 30, h = 20;
    Bytes rgb, grey;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int c = static_cast<int>((x / 3 + y) % 12);
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c * 20), static_cast<std::uint8_t>(200 - c),
                                   static_cast<std::uint8_t>(c * c)});
            grey.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
        }
    IndexedPng png = EncodeAndShow(Input("rgb.png", MakePng(w, h, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb)));
    EXPECT_EQ(ColoursOf(png), rgb);
    EXPECT_EQ(Info()["planes"], "4 (16 colours)");

    png = EncodeAndShow(Input("grey.png", MakePng(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8, grey)));
    Bytes greyRgb;
    for (std::uint8_t g : grey) greyRgb.insert(greyRgb.end(), {g, g, g});
    EXPECT_EQ(ColoursOf(png), greyRgb);
    EXPECT_EQ(Info()["planes"], "8 (256 colours)");
}

// A smooth true-colour gradient has far more colours than a file holds: it is reduced, with
// or without dithering, to the number asked for, and stays close to the original.
TEST_F(EncodeTest, ManyColoursAreReduced) {
    const std::uint32_t w = 64, h = 48;
    Bytes rgb;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                                   static_cast<std::uint8_t>((x + y) * 2)});
    const std::string input = Input("rgb.png", MakePng(w, h, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb));
    struct Case {
        std::vector<std::string> options;
        const char* planes;
        double meanError;
    };
    for (const Case& c : {Case{{}, "8 (256 colours)", 4.0}, Case{{"--colors", "256", "--no-dither"}, "8 (256 colours)", 4.0},
                          Case{{"--colors", "16"}, "4 (16 colours)", 20.0},
                          Case{{"--colors", "16", "--no-dither"}, "4 (16 colours)", 20.0}}) {
        SCOPED_TRACE(c.planes);
        const IndexedPng png = EncodeAndShow(input, c.options);
        EXPECT_EQ(Info()["planes"], c.planes);
        const Bytes shown = ColoursOf(png);
        ASSERT_EQ(shown.size(), rgb.size());
        double error = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i) error += std::abs(shown[i] - rgb[i]);
        EXPECT_LT(error / static_cast<double>(rgb.size()), c.meanError);
    }
    const ToolRun run = Refuse({"encode", input, PathOf("out.pi"), "--keep-indices"}, 1);
    ExpectOneLineFailure(run, input, "--keep-indices");
}

TEST_F(EncodeTest, IndexedWithTooManyColoursForSixteen) {
    const Bytes indices = Indices(20, 10, 40);
    const std::string input =
        Input("in.png", MakePng(20, 10, SPNG_COLOR_TYPE_INDEXED, 8, indices, Palette(40)));
    const ToolRun run =
        Refuse({"encode", input, PathOf("out.pi"), "--colors", "16", "--keep-indices"}, 1);
    ExpectOneLineFailure(run, input, "more than 16 colours");
    EncodeAndShow(input, {"--colors", "16"});
    EXPECT_EQ(Info()["planes"], "4 (16 colours)");
}

TEST_F(EncodeTest, BmpInputs) {
    const int w = 21, h = 9;
    const Bytes indices = Indices(w, h, 100);
    IndexedPng png = EncodeAndShow(Input("in8.bmp", MakeBmp(w, h, 8, indices, Palette(100))));
    EXPECT_EQ(png.pixels, indices);
    Bytes expected = Palette(100);
    expected.resize(768, 0);
    EXPECT_EQ(png.palette, expected);

    Bytes rgb;
    for (std::uint8_t i : Indices(w, h, 5)) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i * 50), 7, 9});
    png = EncodeAndShow(Input("in24.bmp", MakeBmp(w, h, 24, rgb, {})));
    EXPECT_EQ(ColoursOf(png), rgb);
}

// Run-length data is far shorter than the rows it stands for: it is refused, never read as
// rows. The file holds two rows of four pixels as "4 pixels of colour 1", end of line, twice.
TEST_F(EncodeTest, RunLengthBmpIsRefused) {
    Bytes file = MakeBmp(4, 2, 8, Bytes(8, 1), Palette(2));
    const std::size_t rowsAt = file.size() - 8;
    file.resize(rowsAt);
    for (int row = 0; row < 2; ++row) file.insert(file.end(), {4, 1, 0, 0});
    file.insert(file.end(), {0, 1});
    file[30] = 1;  // BI_RLE8
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(file.size() - rowsAt);
    for (int i = 0; i < 4; ++i) file[34 + i] = static_cast<std::uint8_t>(dataBytes >> (8 * i));
    const std::string input = Input("rle.bmp", file);
    const ToolRun run = Refuse({"encode", input, PathOf("out.pi")}, 1);
    ExpectOneLineFailure(run, input, "run-length compressed");
}

// A PI file encoded again shows the same picture and keeps what its header says.
TEST_F(EncodeTest, PiInputsAreReencoded) {
    for (const char* name : {"sprite16", "doubled16", "gradient256"}) {
        SCOPED_TRACE(name);
        const std::string sample = (fs::path(SAMPLES_DIR) / (std::string(name) + ".pi")).string();
        ASSERT_EQ(RunPitool({"convert", sample, PathOf("original.png")}).exitStatus, 0);
        IndexedPng original;
        std::string error;
        ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("original.png")), original, error));
        fs::remove(PathOf("original.png"));
        const IndexedPng png = EncodeAndShow(sample);
        EXPECT_EQ(png.pixels, original.pixels);
        EXPECT_EQ(png.palette, original.palette);
        const ToolRun info = RunPitool({"info", sample});
        std::map<std::string, std::string> before = ParseInfo(info.out).fields;
        std::map<std::string, std::string> after = Info();
        for (const char* field : {"size", "planes", "aspect", "position", "transparent", "comment"})
            EXPECT_EQ(after[field], before[field]) << field;
    }
}

// The comment comes from the same decode as the pixels, as stored. The encoder ends it with
// the end-of-text mark 0x1A, so a comment that had one keeps exactly one.
TEST_F(EncodeTest, PiInputKeepsItsComment) {
    struct Case {
        const char* name;
        std::string stored;
        std::string shown;  // info's comment line for the encoded file
    };
    const Case cases[] = {
        {"none", "", "\"\" (1 byte with the end mark 0x1A)"},
        {"without the mark", "dusk", "\"dusk\" (5 bytes with the end mark 0x1A)"},
        {"with the mark", "dusk\x1A", "\"dusk\" (5 bytes with the end mark 0x1A)"},
        {"Shift-JIS", "\x90\xAF", "\"\xE6\x98\x9F\" (3 bytes with the end mark 0x1A)"},  // 星
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiHeaderFields header;
        header.text = c.stored;
        const std::string input = Input("in.pi", WritePiFile(header, Indices(8, 4, 16)));
        EncodeAndShow(input);
        EXPECT_EQ(Info()["comment"], c.shown);
    }
}

// A PI input whose data ends early is not encoded again; the message counts the rows the data
// really holds, as the face decodes them.
TEST_F(EncodeTest, CutOffPiInputIsRefusedWithItsRealRows) {
    const PiHeaderFields header = PiHeaderOfSize(300, 300, 8);
    Bytes file = WritePiFile(header, RandomPixels(300, 300, 8, 7));
    ASSERT_GT(file.size(), 60000u);
    file.resize(50000);
    const FaceDecode face = DecodeWithFace(file);
    ASSERT_EQ(face.status, MIRELBOK_OK);
    ASSERT_FALSE(face.report.complete);
    ASSERT_GT(face.report.rows, 0u);
    const std::string input = Input("cut.pi", file);
    ExpectOneLineFailure(Refuse({"encode", input, PathOf("out.pi")}, 1), input,
                         "the picture data ends early (" + std::to_string(face.report.rows) +
                             " of 300 rows), so it is not re-encoded");
}

TEST_F(EncodeTest, EveryHeaderOption) {
    const std::uint32_t w = 24, h = 8;
    Bytes indices = Indices(w, h / 2, 16);
    Bytes paired;
    for (std::uint32_t y = 0; y < h; ++y)
        paired.insert(paired.end(), indices.begin() + (y / 2) * w, indices.begin() + (y / 2 + 1) * w);
    const std::string input =
        Input("in.png", MakePng(w, h, SPNG_COLOR_TYPE_INDEXED, 8, paired, Palette(16)));
    struct Case {
        std::vector<std::string> options;
        std::map<std::string, std::string> fields;
        std::uint32_t shownHeight;
        std::string warning;
    };
    // Rows stored whole under the pair 2:1 are shown twice: said, since it is seldom meant.
    const std::string twiceAsTall =
        "pitool: warning: " + PathOf("out.pi") +
        ": --aspect 2:1 without --halve: every row is stored and shown twice, so the picture "
        "will be shown twice as tall as it is (--halve stores every other row instead)\n";
    const Case cases[] = {
        {{"--position", "10,-20"}, {{"position", "x 10, y -20"}}, h},
        {{"--transparent", "3"}, {{"transparent", "3"}}, h},
        {{"--aspect", "1:2"}, {{"aspect", "1, 2 (rows not doubled)"}}, h},
        {{"--aspect", "2:1"}, {{"aspect", "2, 1 (rows doubled)"}}, 2 * h, twiceAsTall},
        {{"--aspect", "2:1", "--halve"}, {{"size", "24 x 4 (shown as 24 x 8: every row doubled)"}}, h},
        {{"--halve"}, {{"size", "24 x 4 (shown as 24 x 8: every row doubled)"}}, h},
        {{"--comment", "夕方の丘 hills"},
         {{"comment", "\"夕方の丘 hills\" (15 bytes with the end mark 0x1A)"}},
         h},
        {{"--best", "--position", "0,5", "--transparent", "15"},
         {{"position", "x 0, y 5"}, {"transparent", "15"}},
         h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        const IndexedPng png = EncodeAndShow(input, c.options, c.warning);
        EXPECT_EQ(png.height, c.shownHeight);
        if (c.shownHeight == h) {
            EXPECT_EQ(png.pixels, paired);
        }
        std::map<std::string, std::string> fields = Info();
        for (const auto& [field, value] : c.fields) EXPECT_EQ(fields[field], value) << field;
    }
}

TEST_F(EncodeTest, DefaultPalette) {
    // The default palette's first 16 colours, as a 16-colour file without a palette shows them.
    const std::uint8_t sixteen[16][3] = {
        {0, 0, 0},   {0, 0, 85},   {0, 0, 170},   {0, 0, 255},    //
        {36, 0, 0},  {36, 0, 85},  {36, 0, 170},  {36, 0, 255},   //
        {72, 0, 0},  {72, 0, 85},  {72, 0, 170},  {72, 0, 255},   //
        {109, 0, 0}, {109, 0, 85}, {109, 0, 170}, {109, 0, 255},
    };
    Bytes rgb;
    for (int i = 0; i < 60; ++i) rgb.insert(rgb.end(), sixteen[i % 16], sixteen[i % 16] + 3);
    const std::string input = Input("in.png", MakePng(12, 5, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb));
    const IndexedPng png = EncodeAndShow(input, {"--default-palette"});
    EXPECT_EQ(ColoursOf(png), rgb);
    EXPECT_EQ(Info()["mode"], "0x80");

    rgb[0] = 1;
    const std::string other = Input("other.png", MakePng(12, 5, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb));
    const ToolRun run = Refuse({"encode", other, PathOf("out.pi"), "--default-palette"}, 1);
    ExpectOneLineFailure(run, other, "default palette");
}

TEST_F(EncodeTest, RefusesPicturesAFileCannotHold) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::string> options;
        const char* phrase;
    };
    const Case cases[] = {
        {"width 1", 1, 5, {}, "1 x 5"},
        {"width 4097", 4097, 2, {}, "4097 x 2"},
        {"height 32768", 2, 32768, {}, "2 x 32768"},
        {"doubled height", 2, 16384, {"--aspect", "2:1"}, "16383"},
        {"odd rows to halve", 4, 5, {"--halve"}, "odd"},
        {"rows that differ", 4, 6, {"--halve"}, "differ"},
        {"transparent beyond the colours", 4, 4, {"--transparent", "16"}, "--transparent 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels(static_cast<std::size_t>(c.width) * c.height);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 3);
        const std::string input =
            Input("in.png", MakePng(c.width, c.height, SPNG_COLOR_TYPE_INDEXED, 8, pixels, Palette(3)));
        std::vector<std::string> args{"encode", input, PathOf("out.pi")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ExpectOneLineFailure(Refuse(args, 1), input, c.phrase);
        fs::remove(input);
    }
}

// The kind of input is told by its first bytes: all eight of the PNG signature, two for BMP
// and PI. A file of just those bytes is of that kind and cut short; one byte fewer is of none.
TEST_F(EncodeTest, KindOfInputFromItsFirstBytes) {
    const struct {
        const char* name;
        Bytes bytes;
        const char* phrase;
    } cases[] = {
        {"png_signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "the PNG file ends before its picture does"},
        {"png_signature_but_its_last_byte", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, "not a PNG, GIF, BMP or PI"},
        {"bm", {'B', 'M'}, "the BMP file ends inside its headers"},
        {"b", {'B'}, "not a PNG, GIF, BMP or PI"},
        {"pi", {'P', 'i'}, "the data ends inside the PI header"},
        {"p", {'P'}, "not a PNG, GIF, BMP or PI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = Input(std::string(c.name) + ".bin", c.bytes);
        ExpectOneLineFailure(Refuse({"encode", input, PathOf("out.pi")}, 1), input, c.phrase);
    }
}

TEST_F(EncodeTest, RefusesBadInputsAndOptions) {
    const std::string good =
        Input("in.png", MakePng(8, 4, SPNG_COLOR_TYPE_INDEXED, 8, Indices(8, 4, 4), Palette(4)));
    const std::string text = Input("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    ExpectOneLineFailure(Refuse({"encode", text, PathOf("out.pi")}, 1), text, "not a PNG, GIF, BMP or PI");
    ExpectOneLineFailure(Refuse({"encode", PathOf("missing.png"), PathOf("out.pi")}, 1),
                         PathOf("missing.png"), "");
    ExpectOneLineFailure(Refuse({"encode", good, PathOf("no/such/out.pi")}, 1), PathOf("no/such/out.pi"), "");
    struct Usage {
        std::vector<std::string> options;
        const char* phrase;
    };
    for (const Usage& u : {Usage{{"--colors", "17"}, "16 or 256"}, Usage{{"--position", "5"}, "X,Y"},
                           Usage{{"--position", "1,40000"}, "X,Y"}, Usage{{"--aspect", "3"}, "A:B"},
                           Usage{{"--aspect", "2:1", "--halve", "--aspect", "1:1"}, ""},
                           Usage{{"--transparent", "-1"}, "--transparent"},
                           Usage{{"--comment", "\xF0\x9F\x98\x80"}, "Shift-JIS"},
                           Usage{{"--comment", "DMY at the start"}, ""},
                           Usage{{"--halve", "--aspect", "1:1"}, "2:1"}}) {
        SCOPED_TRACE(u.options[0] + " " + u.options[1]);
        std::vector<std::string> args{"encode", good, PathOf("out.pi")};
        args.insert(args.end(), u.options.begin(), u.options.end());
        const ToolRun run = RunPitool(args);
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_FALSE(fs::exists(PathOf("out.pi")));
        ASSERT_FALSE(Lines(run.err).empty());
        EXPECT_TRUE(Lines(run.err)[0].starts_with("pitool: ")) << run.err;
        EXPECT_NE(Lines(run.err)[0].find(u.phrase), std::string::npos) << run.err;
    }
}

// A failed encode leaves an earlier file of the output's name as it was.
TEST_F(EncodeTest, FailureLeavesAnEarlierOutputAlone) {
    const std::string output = Input("out.pi", Bytes{'o', 'l', 'd'});
    const std::string input = Input("in.png", MakePng(4, 5, SPNG_COLOR_TYPE_INDEXED, 8, Bytes(20, 1), Palette(2)));
    EXPECT_EQ(RunPitool({"encode", input, output, "--halve"}).exitStatus, 1);
    EXPECT_EQ(ReadBytes(output), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace mirelbok::testing
