// Every file the encoder writes decodes, through DecodePiFile, to the picture it was given:
// pixels, colours and header fields, over generated pictures of many sizes and kinds; and a
// file holds the bits the decoder needs and nothing after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "decoder/pi_header.h"
#include "encoder/pi_encoder.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/encoder/picture_maker.h"

namespace mirelbok::testing {
namespace {

Bytes Encode(const PiPicture& picture, const PiEncodeOptions& options = {},
             PiEncodeStats* stats = nullptr) {
    Bytes file;
    std::string error;
    EXPECT_TRUE(EncodePi(picture, options, file, error, stats)) << error;
    return file;
}

// The picture as the decoder shows it: rows doubled when the file says so.
std::vector<std::uint8_t> Shown(const PiPicture& picture, bool doubled) {
    if (!doubled) return picture.pixels;
    std::vector<std::uint8_t> rows;
    const auto w = static_cast<std::ptrdiff_t>(picture.width);
    for (int y = 0; y < picture.height; ++y)
        for (int twice = 0; twice < 2; ++twice)
            rows.insert(rows.end(), picture.pixels.begin() + y * w,
                        picture.pixels.begin() + (y + 1) * w);
    return rows;
}

// `report`, when given, receives the decode's report.
void ExpectDecodesTo(const Bytes& file, const PiPicture& picture, bool doubled = false,
                     PiDecodeReport* report = nullptr) {
    const DecodedPicture decoded = DecodeBytes(file);
    if (report) *report = decoded.report;
    ASSERT_TRUE(decoded.created);
    EXPECT_TRUE(decoded.report.complete);
    EXPECT_EQ(decoded.report.header.width, picture.width);
    EXPECT_EQ(decoded.report.header.planes, picture.planes);
    EXPECT_EQ(decoded.width, picture.width);
    EXPECT_EQ(decoded.height, doubled ? 2 * picture.height : picture.height);
    EXPECT_TRUE(SamePixels(decoded.pixels, Shown(picture, doubled), picture.width));
    std::vector<std::uint8_t> palette = picture.palette;
    palette.resize(3u << picture.planes, 0);
    ExpectColourTable(decoded.colours, palette);
}

struct Shape {
    int planes;
    int width;
    int height;
};

// Widths 3 to 5 make two places name the same offset, width 2 three of them; odd widths
// let pairs straddle rows; heights 1 to 9 cover every way the last group of four is cut.
std::vector<Shape> SmallShapes() {
    std::vector<Shape> shapes;
    for (int planes : {4, 8})
        for (int width : {2, 3, 4, 5, 6, 7, 9, 16, 33})
            for (int height = 1; height <= 9; ++height) shapes.push_back({planes, width, height});
    return shapes;
}

TEST(EncoderRoundTrip, EveryDrawingAtEverySmallSize) {
    unsigned seed = 1;
    for (const Shape& shape : SmallShapes()) {
        for (Drawing drawing : kAllDrawings) {
            SCOPED_TRACE(std::string(DrawingName(drawing)) + " " + std::to_string(shape.width) +
                         "x" + std::to_string(shape.height) + " planes " +
                         std::to_string(shape.planes));
            const PiPicture picture = Draw(drawing, shape.width, shape.height, shape.planes, seed++);
            PiEncodeOptions options;
            options.effort = static_cast<int>(seed % 3);
            ExpectDecodesTo(Encode(picture, options), picture);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(EncoderRoundTrip, LargerPicturesOfEveryDrawing) {
    const Shape shapes[] = {{4, 640, 400}, {8, 320, 203}, {4, 4096, 5}, {8, 111, 77}};
    unsigned seed = 100;
    for (const Shape& shape : shapes)
        for (Drawing drawing : kAllDrawings) {
            SCOPED_TRACE(std::string(DrawingName(drawing)) + " " + std::to_string(shape.width) +
                         "x" + std::to_string(shape.height));
            const PiPicture picture = Draw(drawing, shape.width, shape.height, shape.planes, seed++);
            ExpectDecodesTo(Encode(picture), picture);
        }
}

// At width 4096 the parse settles 32 rows a window and looks 4 rows further: heights 32 and 36
// (the first band; band and lookahead, one window), 37 (a second window), 64 and 65 (two
// bands, and a row more), 70 (neither a multiple of four nor of the band).
TEST(EncoderRoundTrip, PicturesAcrossTheParseWindows) {
    unsigned seed = 200;
    for (int planes : {4, 8})
        for (int height : {32, 36, 37, 64, 65, 70})
            for (Drawing drawing : {Drawing::Noise, Drawing::Above, Drawing::Blocks}) {
                SCOPED_TRACE(std::string(DrawingName(drawing)) + " height " + std::to_string(height) +
                             " planes " + std::to_string(planes));
                const PiPicture picture = Draw(drawing, 4096, height, planes, seed++);
                ExpectDecodesTo(Encode(picture), picture);
            }
}

// A flat picture is one copy over many groups; its length code is long.
TEST(EncoderRoundTrip, TallFlatPictureIsOneLongCopy) {
    const PiPicture picture = Draw(Drawing::Flat, 16, 32767, 4, 5);
    PiEncodeStats stats;
    const Bytes file = Encode(picture, {}, &stats);
    ExpectDecodesTo(file, picture);
    EXPECT_LT(stats.streamBits, 80u);
}

TEST(EncoderRoundTrip, EveryColourOfBothPlaneCountsInEveryContext) {
    for (int planes : {4, 8}) {
        const int colours = 1 << planes;
        PiPicture picture;
        picture.planes = planes;
        picture.width = colours;
        picture.height = colours;
        picture.palette = DistinctPalette(planes, 3);
        // Row r: every colour after every other once, so every rank of every list is used.
        for (int r = 0; r < colours; ++r)
            for (int x = 0; x < colours; ++x)
                picture.pixels.push_back(static_cast<std::uint8_t>((x * (r + 1)) % colours));
        ExpectDecodesTo(Encode(picture), picture);
    }
}

// The same picture under other indices: index i becomes order[i], and so does its colour.
PiPicture Renumbered(const PiPicture& picture, const std::vector<std::uint8_t>& order) {
    PiPicture out = picture;
    for (std::uint8_t& index : out.pixels) index = order[index];
    out.palette.assign(3u << picture.planes, 0);
    for (std::size_t i = 0; i < order.size() && 3 * i < picture.palette.size(); ++i)
        std::copy_n(&picture.palette[3 * i], 3, &out.palette[3u * order[i]]);
    return out;
}

std::vector<std::uint8_t> Shuffled(int planes, unsigned seed) {
    std::vector<std::uint8_t> order(1u << planes);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

struct RenumberCase {
    const char* name;
    Drawing drawing;
    int planes;
    int width;
    int height;
    bool halve;
};

// Renumbered, every pixel shows the colour it had, under the index the stats name, and the
// transparent colour is still the same colour.
TEST(EncoderRenumber, EveryPixelKeepsItsColour) {
    const RenumberCase cases[] = {
        {"noise 16", Drawing::Noise, 4, 37, 11, false},
        {"noise 256", Drawing::Noise, 8, 64, 40, false},
        {"gradient 16", Drawing::Gradient, 4, 160, 100, false},
        {"gradient 256", Drawing::Gradient, 8, 320, 50, false},
        {"blocks 256", Drawing::Blocks, 8, 33, 9, false},
        {"flat 16", Drawing::Flat, 4, 8, 8, false},
        {"halved pattern 16", Drawing::Pattern, 4, 41, 14, true},
    };
    unsigned seed = 30;
    for (const RenumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // What the file stores, and the picture given (every row twice when halved).
        const PiPicture stored = Draw(c.drawing, c.width, c.height, c.planes, seed++);
        PiPicture picture = stored;
        picture.height = c.halve ? 2 * c.height : c.height;
        picture.pixels = Shown(stored, c.halve);
        PiEncodeOptions options;
        options.renumber = true;
        options.halveRows = c.halve;
        options.transparent = picture.pixels[picture.pixels.size() / 2];
        PiEncodeStats stats;
        const Bytes file = Encode(picture, options, &stats);

        ASSERT_EQ(stats.newIndex.size(), 1u << c.planes);
        std::vector<std::uint8_t> sorted = stats.newIndex;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "not a permutation";
        PiDecodeReport report{};
        ExpectDecodesTo(file, Renumbered(stored, stats.newIndex), c.halve, &report);
        EXPECT_EQ(report.header.transparent, stats.newIndex[*options.transparent]);

        // Colour by colour, as a viewer shows them.
        const DecodedPicture decoded = DecodeBytes(file);
        ASSERT_EQ(decoded.pixels.size(), picture.pixels.size());
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            const RGBQUAD& colour = decoded.colours[decoded.pixels[i]];
            const std::uint8_t* original = &picture.palette[3u * picture.pixels[i]];
            ASSERT_EQ(colour.rgbRed, original[0]) << "pixel " << i;
            ASSERT_EQ(colour.rgbGreen, original[1]) << "pixel " << i;
            ASSERT_EQ(colour.rgbBlue, original[2]) << "pixel " << i;
        }
    }
}

// A numbering that scatters neighbouring colours costs bits that renumbering wins back;
// without renumbering the scattered indices are what the file holds.
TEST(EncoderRenumber, ScatteredNumberingsAreWonBack) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE(planes);
        const PiPicture picture = Renumbered(Draw(Drawing::Gradient, 320, 64, planes, 4), Shuffled(planes, 8));
        PiEncodeOptions options;
        options.renumber = true;
        const Bytes renumbered = Encode(picture, options);
        const Bytes kept = Encode(picture);
        ExpectDecodesTo(kept, picture);
        EXPECT_LT(renumbered.size(), kept.size());
    }
}

// The default palette fixes what each index shows, so it is not renumbered.
TEST(EncoderRenumber, DefaultPaletteKeepsItsIndices) {
    for (int planes : {4, 8}) {
        PiPicture picture = Renumbered(Draw(Drawing::Gradient, 64, 16, planes, 2), Shuffled(planes, 3));
        const auto standard = DefaultPiPalette();
        picture.palette.assign(standard.begin(), standard.begin() + (3 << planes));
        PiEncodeOptions options;
        options.renumber = true;
        options.defaultPalette = true;
        PiEncodeStats stats;
        ExpectDecodesTo(Encode(picture, options, &stats), picture);
        EXPECT_TRUE(stats.newIndex.empty());
    }
}

struct HeaderCase {
    const char* name;
    PiEncodeOptions options;
    bool doubled;
};

PiEncodeOptions With(auto change) {
    PiEncodeOptions options;
    change(options);
    return options;
}

TEST(EncoderHeader, EveryFieldReachesTheDecoder) {
    const std::vector<std::uint8_t> sjis{0x83, 0x65, 0x83, 0x58, 0x83, 0x67, ' ', 'x'};
    const HeaderCase cases[] = {
        {"plain", {}, false},
        {"position", With([](auto& o) { o.x = 128; o.y = 96; }), false},
        {"negative position", With([](auto& o) { o.x = -3; o.y = 0; }), false},
        {"transparent", With([](auto& o) { o.transparent = 0; }), false},
        {"transparent 15", With([](auto& o) { o.transparent = 15; }), false},
        {"position and transparent", With([](auto& o) { o.x = 1; o.y = 2; o.transparent = 5; }), false},
        {"comment", With([&](auto& o) { o.comment = sjis; }), false},
        {"aspect 1:1", With([](auto& o) { o.aspect = {1, 1}; }), false},
        {"aspect 1:2", With([](auto& o) { o.aspect = {1, 2}; }), false},
        {"aspect 2:1", With([](auto& o) { o.aspect = {2, 1}; }), true},
        {"tag", With([](auto& o) { o.tag = {'T', 'E', 'S', 'T'}; }), false},
        {"everything", With([&](auto& o) {
             o.x = 640; o.y = 400; o.transparent = 7; o.comment = sjis; o.aspect = {2, 1};
         }), true},
    };
    for (const HeaderCase& c : cases) {
        for (int planes : {4, 8}) {
            SCOPED_TRACE(std::string(c.name) + " planes " + std::to_string(planes));
            const PiPicture picture = Draw(Drawing::Blocks, 37, 11, planes, 9);
            const Bytes file = Encode(picture, c.options);
            PiDecodeReport report{};
            ExpectDecodesTo(file, picture, c.doubled, &report);
            const PiHeader& header = report.header;
            EXPECT_EQ(header.height, picture.height);
            EXPECT_EQ(header.doubleRows, c.doubled);
            EXPECT_EQ(header.x, c.options.x.value_or(0));
            EXPECT_EQ(header.y, c.options.y.value_or(0));
            EXPECT_EQ(header.transparent, c.options.transparent ? *c.options.transparent : -1);
            EXPECT_FALSE(header.defaultPalette);
            if (!c.doubled) {
                EXPECT_EQ(header.aspect[0], c.options.aspect[0]);
                EXPECT_EQ(header.aspect[1], c.options.aspect[1]);
            }
            EXPECT_EQ(std::vector<std::uint8_t>(header.reserved, header.reserved + 4),
                      std::vector<std::uint8_t>(c.options.tag.begin(), c.options.tag.end()));

            PiHeader parsed{};
            ASSERT_EQ(ParsePiHeader(file.data(), file.size(), -1, -1, -1, parsed), kPiOk);
            std::vector<std::uint8_t> text(file.begin() + parsed.textStart,
                                           file.begin() + parsed.textStart + parsed.textLength);
            std::vector<std::uint8_t> expected = c.options.comment;
            expected.push_back(0x1A);
            EXPECT_EQ(text, expected);
        }
    }
}

TEST(EncoderHeader, HalvedPicturesComeBackDoubled) {
    for (int planes : {4, 8})
        for (int height : {2, 4, 6, 8, 14, 200}) {
            SCOPED_TRACE(height);
            PiPicture half = Draw(Drawing::Blocks, 41, height / 2, planes, 4);
            PiPicture full = half;
            full.height = height;
            full.pixels = Shown(half, true);
            PiEncodeOptions options;
            options.halveRows = true;
            const Bytes file = Encode(full, options);
            PiDecodeReport report{};
            ExpectDecodesTo(file, half, true, &report);
            EXPECT_EQ(report.header.height, height / 2);
            EXPECT_TRUE(report.header.doubleRows);
        }
}

TEST(EncoderHeader, DefaultPaletteIsLeftOut) {
    for (int planes : {4, 8}) {
        PiPicture picture = Draw(Drawing::Noise, 20, 10, planes, 2);
        const auto standard = DefaultPiPalette();
        picture.palette.assign(standard.begin(), standard.begin() + (3 << planes));
        PiEncodeOptions options;
        options.defaultPalette = true;
        const Bytes withPalette = Encode(picture);
        const Bytes file = Encode(picture, options);
        PiDecodeReport report{};
        ExpectDecodesTo(file, picture, false, &report);
        EXPECT_TRUE(report.header.defaultPalette);
        EXPECT_EQ(withPalette.size() - file.size(), 3u << planes);
    }
}

struct RefusalCase {
    const char* name;
    PiPicture picture;
    PiEncodeOptions options;
    const char* phrase;
};

TEST(EncoderHeader, RefusesWhatItCannotWrite) {
    const PiPicture good = Draw(Drawing::Noise, 8, 8, 4, 1);
    auto picture = [&](auto change) {
        PiPicture p = good;
        change(p);
        return p;
    };
    auto sized = [](int w, int h) { return Draw(Drawing::Flat, w, h, 4, 1); };
    const RefusalCase cases[] = {
        {"width 1", sized(1, 5), {}, "width is 1"},
        {"width 4097", sized(4097, 1), {}, "width is 4097"},
        {"height 32768", sized(2, 32768), {}, "height is 32768"},
        {"doubled height 16384", sized(2, 16384), With([](auto& o) { o.aspect = {2, 1}; }), "16383"},
        {"halved height 32768 is fine but odd rows", sized(2, 33), With([](auto& o) { o.halveRows = true; }), "odd"},
        {"rows differ", good, With([](auto& o) { o.halveRows = true; }), "differ"},
        {"index too big", picture([](auto& p) { p.pixels[5] = 16; }), {}, "index 16"},
        {"planes 5", picture([](auto& p) { p.planes = 5; }), {}, "4 or 8"},
        {"pixel count", picture([](auto& p) { p.pixels.pop_back(); }), {}, "pixels"},
        {"transparent 16", good, With([](auto& o) { o.transparent = 16; }), "transparent"},
        {"default palette", good, With([](auto& o) { o.defaultPalette = true; }), "default palette"},
        {"comment zero", good, With([](auto& o) { o.comment = {'a', 0, 'b'}; }), "zero byte"},
        {"comment DMY", good, With([](auto& o) { o.comment = {'D', 'M', 'Y', '1'}; }), "DMY"},
        {"comment too long", good, With([](auto& o) { o.comment.assign(40200, 'a'); }), "too long"},
        {"x without y", good, With([](auto& o) { o.x = 1; }), "both"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file{1, 2, 3};
        std::string error;
        EXPECT_FALSE(EncodePi(c.picture, c.options, file, error));
        EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_TRUE(file.empty());
    }
}

// The decoder serves bytes past a file's end out of its buffer; a complete file must not
// depend on them, and must hold no byte that the decoder does not need.
TEST(EncoderFileEnd, BytesAfterTheEndChangeNothing) {
    std::mt19937 random(7);
    unsigned seed = 50;
    for (const Shape& shape : SmallShapes()) {
        if (shape.width > 9) continue;
        for (Drawing drawing : {Drawing::Noise, Drawing::Flat, Drawing::Above, Drawing::Blocks}) {
            SCOPED_TRACE(std::string(DrawingName(drawing)) + " " + std::to_string(shape.width) +
                         "x" + std::to_string(shape.height));
            const PiPicture picture = Draw(drawing, shape.width, shape.height, shape.planes, seed++);
            PiEncodeStats stats;
            const Bytes file = Encode(picture, {}, &stats);
            EXPECT_EQ(file.size(), stats.headerBytes + (stats.streamBits + 7) / 8);
            for (int garbage = 0; garbage < 3; ++garbage) {
                Bytes longer = file;
                for (int i = 0; i < 300; ++i)
                    longer.push_back(garbage == 0   ? 0x00
                                     : garbage == 1 ? 0xFF
                                                    : static_cast<std::uint8_t>(random()));
                ExpectDecodesTo(longer, picture);
            }
        }
    }
}

// Files longer than the decoder's buffer are read in several fills; the bytes after the end
// then come from the last fill's buffer, and must not matter either.
TEST(EncoderFileEnd, LongFilesNeedNothingAfterTheirEnd) {
    for (int planes : {4, 8}) {
        const PiPicture picture = Draw(Drawing::Noise, 640, 300 + planes, planes, 21);
        const Bytes file = Encode(picture);
        ASSERT_GT(file.size(), 2 * kInputBufferSize);
        for (std::uint8_t garbage : {0x00, 0xFF, 0x5A}) {
            Bytes longer = file;
            longer.insert(longer.end(), kInputBufferSize, garbage);
            ExpectDecodesTo(longer, picture);
        }
    }
}

// Noise ends with a colour run, and a picture whose height is a multiple of four has no
// rows below it, so its last bits are ranks of delivered pixels: the last byte is needed.
// Whatever the decoder finds in its place, all 0 bits or all 1 bits, one of the two differs
// from the byte in a needed bit, and the picture then does not come back.
TEST(EncoderFileEnd, TheLastByteIsNeeded) {
    unsigned seed = 80;
    for (int planes : {4, 8})
        for (int width : {2, 3, 5, 8, 13, 64})
            for (int height : {4, 8, 12}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
                const PiPicture picture = Draw(Drawing::Noise, width, height, planes, seed++);
                const Bytes file = Encode(picture);
                int differing = 0;
                for (std::uint8_t stand : {0x00, 0xFF}) {
                    Bytes changed(file.begin(), file.end() - 1);
                    changed.insert(changed.end(), 300, stand);
                    const DecodedPicture decoded = DecodeBytes(changed);
                    if (!decoded.report.complete || decoded.pixels != picture.pixels) ++differing;
                }
                EXPECT_GE(differing, 1);
            }
}

}  // namespace
}  // namespace mirelbok::testing
