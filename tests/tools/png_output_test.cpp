// The PNG files `pitool convert` writes, read back by libspng and by ImageMagick: the depth and
// PLTE length on each side of every depth edge, tRNS for the transparent colour, the comment as
// iTXt, the aspect pair as pHYs; and PNG transparency carried into PI files by `encode`, or
// refused, or flattened.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/tools/png_maker.h"
#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"
#include "tools/pitool/flatten.h"

namespace mirelbok::testing {
namespace {

// Big enough that only the packed form is tried (kSmallPngPixels).
constexpr std::uint32_t kSide = 256;

// Every index from 0 to `highest` in every row.
Bytes IndicesUpTo(int highest, std::uint32_t width = kSide, std::uint32_t height = kSide) {
    // A row holds the whole range as long as `width` is at least highest + 1. Each row starts 3
    // indices further on: with highest 5, row 0 begins 0, 1, 2 and row 1 begins 3, 4, 5.
    Bytes pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<std::uint8_t>((x + 3 * y) % static_cast<std::uint32_t>(highest + 1)));
    return pixels;
}

// Green, 250 - i, wraps below zero without repeating within 256 entries, so no two indices share a
// colour. A comparison by colour therefore also tells a wrong index from the right one.
Bytes DistinctPalette(int entries) {
    Bytes palette;
    for (int i = 0; i < entries; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 13 + 7),
                                       static_cast<std::uint8_t>(250 - i),
                                       static_cast<std::uint8_t>(i * 91)});
    return palette;
}

// What ImageMagick makes of a picture file: red, green, blue, alpha for every pixel.
Bytes ImageMagickRgba(const std::string& input, const std::string& scratch) {
    // The single quotes keep the shell from splitting the paths, so a path must not hold a single
    // quote itself. The RGBA: format is raw samples without a header, four to a pixel.
    const std::string command = "convert -quiet '" + input + "' 'RGBA:" + scratch + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Bytes rgba = ReadBytes(scratch);
    // Removed so that a later call with the same scratch path cannot read this picture again if
    // its own convert fails.
    std::remove(scratch.c_str());
    return rgba;
}

// Red, green, blue, alpha of indices under `palette`, with `transparent` (when >= 0) clear.
Bytes ExpectedRgba(const Bytes& indices, const Bytes& palette, int transparent) {
    Bytes rgba;
    for (std::uint8_t i : indices) {
        rgba.insert(rgba.end(), &palette[3u * i], &palette[3u * i] + 3);
        // The index is widened to int for the comparison, so a `transparent` of -1 matches no
        // pixel. A clear pixel keeps the red, green and blue of its palette entry; just its alpha
        // changes.
        rgba.push_back(i == transparent ? 0 : 255);
    }
    return rgba;
}

// How many Comment texts a PNG holds.
std::size_t CommentTexts(const IndexedPng& png) {
    // Filtering by keyword matters because converted files also carry a tEXt chunk when no comment
    // was given. The cast turns count_if's signed result into the unsigned type the tests compare
    // with.
    return static_cast<std::size_t>(std::count_if(png.texts.begin(), png.texts.end(),
                                                  [](const auto& t) { return t.keyword == "Comment"; }));
}

// The helpers work through fixed names in the scratch folder: in.png, x.pi and out.png. Each call
// overwrites them, and tests read x.pi or out.png afterwards, so they must do so before the next
// call.
class PngOutputTest : public ScratchFolderTest {
protected:
    // Encodes an indexed PNG to a PI file with `options`, converts it back and reads the PNG.
    IndexedPng RoundTrip(const Bytes& png, const std::vector<std::string>& options = {}) {
        WriteBytes(PathOf("in.png"), png);
        std::vector<std::string> args{"encode", PathOf("in.png"), PathOf("x.pi")};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun encoded = RunPitool(args);
        EXPECT_EQ(encoded.exitStatus, 0) << encoded.err;
        const ToolRun converted = RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")});
        EXPECT_EQ(converted.exitStatus, 0) << converted.err;
        // A file that cannot be read fails the test through EXPECT_TRUE, but `out` is still
        // returned, so the caller's own checks may then fail as well.
        IndexedPng out;
        std::string error;
        EXPECT_TRUE(ReadIndexedPng(ReadBytes(PathOf("out.png")), out, error)) << error;
        return out;
    }
};

// One picture and the PNG expected from it. The depth has to hold the larger of `highest` and
// `transparent`, and `plteEntries` is 2 to the power of `depth`, whether or not pixels use all
// those entries.
struct DepthCase {
    const char* name;
    int highest;        // the highest index a pixel uses
    int transparent;    // -1: none
    int depth;
    int plteEntries;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DepthCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }

// The cases sit on both sides of each step between 1, 2, 4 and 8 bits. Index 3 still fits 2 bits,
// while index 4 needs three and so goes to 4, the next depth PNG has. In the last case the pixels
// alone would fit 1 bit, but transparent index 5 asks for 4.
const DepthCase kDepthCases[] = {
    {"TwoColoursOneBit", 1, -1, 1, 2},
    {"ThreeColoursTwoBits", 2, -1, 2, 4},
    {"FourColoursTwoBits", 3, -1, 2, 4},
    {"FiveColoursFourBits", 4, -1, 4, 16},
    {"SixteenIndicesFourBits", 15, -1, 4, 16},
    // Index 16 makes the file a 256-colour one.
    {"SeventeenIndicesEightBits", 16, -1, 8, 256},
    {"TransparentIndexZero", 3, 0, 2, 4},
    {"TransparentInTheMiddle", 15, 7, 4, 16},
    // The transparent colour keeps its index even where no pixel shows it.
    {"TransparentAboveThePixelsRaisesTheDepth", 1, 5, 4, 16},
};

class PngDepthTest : public PngOutputTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(PngDepthTest, HoldsEveryColourAtTheFewestBits) {
    const DepthCase& c = GetParam();
    // The palette is given at the full 16 or 256 entries, so that its start can be compared with
    // the PLTE even where that holds more entries than the pixels use.
    const int entries = c.highest < 16 ? 16 : 256;
    const Bytes indices = IndicesUpTo(c.highest);
    const Bytes palette = DistinctPalette(entries);
    std::vector<std::string> options;
    if (c.transparent >= 0) options = {"--transparent", std::to_string(c.transparent)};
    const IndexedPng png = RoundTrip(MakePng(kSide, kSide, 3, 8, indices, palette), options);

    EXPECT_EQ(png.colourType, 3);
    EXPECT_EQ(png.bitDepth, c.depth);
    // Three bytes an entry: for highest index 2 at 2 bits, the first 12 bytes are expected,
    // including the fourth colour, which no pixel uses.
    EXPECT_EQ(png.palette, Bytes(palette.begin(), palette.begin() + 3 * c.plteEntries));
    EXPECT_EQ(png.pixels, indices);
    if (c.transparent >= 0) {
        // For transparent index 7 this gives eight bytes, seven of 255 and then a 0; for index 0
        // it gives a single 0.
        Bytes alpha(static_cast<std::size_t>(c.transparent) + 1, 255);
        alpha.back() = 0;
        EXPECT_EQ(png.trns, alpha) << "alpha 0 for the transparent colour, 255 before it, no more";
    } else {
        EXPECT_FALSE(png.hasTrns);
    }
    EXPECT_EQ(CommentTexts(png), 0u) << "no comment, no Comment text";
    EXPECT_FALSE(png.hasPhys);

    // A second decoder checks the same file by colour and alpha, so an error shared by pitool and
    // libspng's reading would still show up.
    EXPECT_EQ(ImageMagickRgba(PathOf("out.png"), PathOf("im.rgba")),
              ExpectedRgba(indices, palette, c.transparent));
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, and each name once,
// so new rows in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Edges, PngDepthTest, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Below kSmallPngPixels the 8-bit form is tried as well; from it on, only the packed one.
TEST_F(PngOutputTest, SmallPicturesMayStayAtEightBits) {
    // Sixteen colours in runs of 3, which packing at 4 bits splits across bytes in turn.
    auto picture = [](std::uint32_t width, std::uint32_t height) {
        Bytes pixels;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                pixels.push_back(static_cast<std::uint8_t>((x / 3 + y * 5 + (x * y) % 7) % 16));
        return MakePng(width, height, 3, 8, pixels, DistinctPalette(16));
    };
    // Either depth is accepted here, because below the limit the outcome depends on which form is
    // chosen for this picture.
    const IndexedPng small = RoundTrip(picture(255, 257));  // 65535 pixels
    EXPECT_TRUE(small.bitDepth == 4 || small.bitDepth == 8);
    // 256 x 256 is 65536 pixels, one more than the picture before. Here the packed form is
    // required: sixteen colours at 4 bits, with a PLTE of 16 x 3 = 48 bytes.
    const IndexedPng large = RoundTrip(picture(256, 256));
    EXPECT_EQ(large.bitDepth, 4);
    EXPECT_EQ(large.palette.size(), 48u);
}

TEST_F(PngOutputTest, CommentBecomesAnITxtChunkWithoutTheEndMark) {
    struct Case {
        const char* name;
        std::string comment;
        bool compressed;
    };
    // The two runs of 'a' pin the edge: 256 bytes are stored plain and 257 are compressed. The
    // length in bytes counts, not in characters: the 200 stars of the last case take 3 bytes each
    // in UTF-8, 600 in all.
    const Case cases[] = {
        {"Japanese", "日本語のコメント ☆ PC-98", false},
        {"LongestStoredAsIs", std::string(256, 'a'), false},
        {"OneLongerCompressed", std::string(257, 'a'), true},
        {"LongJapanese", [] {
             std::string text;
             for (int i = 0; i < 200; ++i) text += "星";
             return text;
         }(), true},
    };
    // One small picture serves all the cases, since the comment is what varies; at 256 pixels wide
    // its four rows still hold all six indices.
    const Bytes png = MakePng(kSide, 4, 3, 8, IndicesUpTo(5, kSide, 4), DistinctPalette(6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedPng out = RoundTrip(png, {"--comment", c.comment});
        // This has to stop the test on failure, because the next statement dereferences the result
        // of find_if without checking it against the end.
        ASSERT_EQ(CommentTexts(out), 1u);
        const auto& text = *std::find_if(out.texts.begin(), out.texts.end(),
                                         [](const auto& t) { return t.keyword == "Comment"; });
        EXPECT_EQ(text.type, SPNG_ITXT);
        EXPECT_EQ(text.compressed, c.compressed);
        EXPECT_EQ(text.text, c.comment) << "UTF-8, without the stored end mark";
    }
}

// PNG's CRC-32, bit by bit, so that the check owes nothing to the writer's own.
std::uint32_t SlowCrc32(const std::uint8_t* data, std::size_t size) {
    // The register starts as all ones and is inverted at the end, as PNG requires; no data at all
    // gives 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The constant is the CRC-32 polynomial in its low-bit-first form. 0 - (crc & 1) is all
        // ones when the low bit is set and 0 otherwise, so the polynomial is mixed in just for a
        // set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The chunk types of a PNG file in order, failing the test on a wrong signature, a chunk
// running past the end or a CRC that does not match.
std::string ChunkTypes(const Bytes& file) {
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The check does not stop the walk. A file of 8 bytes or fewer skips the loop below and
    // returns an empty string, which matches no expected list.
    EXPECT_TRUE(file.size() >= 8 && std::equal(kSignature, kSignature + 8, file.begin()));
    // Reads a big-endian 32-bit number, as PNG stores lengths and CRCs: bytes 0, 0, 0, 13 give 13,
    // the length of IHDR's data. It checks no bounds, so callers must know that four bytes are
    // there.
    auto number = [&](std::size_t at) {
        return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
               std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    std::string types;
    for (std::size_t at = 8; at < file.size();) {
        // A chunk is its data plus 12 bytes: length, type and CRC. The first test must come first:
        // it makes sure that number(at) stays inside the file and that the subtraction of 12
        // cannot wrap round to a huge value.
        if (file.size() - at < 12 || number(at) > file.size() - at - 12) {
            ADD_FAILURE() << "a chunk runs past the end at byte " << at;
            break;
        }
        const std::uint32_t length = number(at);
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, so it starts at byte 4 of
        // the chunk and runs over length + 4 bytes. The stored value follows the data.
        EXPECT_EQ(number(at + 8 + length), SlowCrc32(&file[at + 4], length + 4)) << type;
        types += (types.empty() ? "" : " ") + type;
        // From the signature at 0 to 7, IHDR starts at 8 and, with 13 bytes of data, the next
        // chunk starts at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return types;
}

TEST_F(PngOutputTest, ChunksComeInOrderWithOneIdatAndTrueCrcs) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* chunks;
    };
    // Even the bare file has a tEXt chunk, so that one does not come from --comment. A second IDAT
    // would appear as a second word in the list and fail the comparison. PLTE has to come before
    // tRNS, and both before IDAT, for decoders to accept the file.
    const Case cases[] = {
        {"Bare", {}, "IHDR PLTE tEXt IDAT IEND"},
        {"EveryNote",
         {"--transparent", "2", "--aspect", "3:2", "--comment", std::string(300, 'c'),
          "--position", "1,-1"},
         "IHDR PLTE tRNS pHYs oFFs iTXt tEXt IDAT IEND"},
        {"ShortComment", {"--comment", "x"}, "IHDR PLTE iTXt tEXt IDAT IEND"},
    };
    const Bytes png = MakePng(kSide, kSide, 3, 8, IndicesUpTo(200), DistinctPalette(201));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedPng out = RoundTrip(png, c.options);
        EXPECT_EQ(out.height, kSide) << "libspng reads it";
        EXPECT_EQ(ChunkTypes(ReadBytes(PathOf("out.png"))), c.chunks);
    }
}

TEST_F(PngOutputTest, AspectPairBecomesPhysUnlessSquareOrDoubled) {
    // `x` and `y` are the pHYs numbers expected after the pair is reduced; they are 0 and not
    // looked at where `phys` is false.
    struct Case {
        const char* aspect;
        bool phys;
        std::uint32_t x, y;
        std::uint32_t height;  // rows of the PNG
    };
    // Pairs are compared as ratios: 2:2 counts as square and 4:6 is written as 2:3. Doubling
    // applies to 2:1 and not to its inverse, so 1:2 keeps its 8 rows and gets a pHYs chunk.
    const Case cases[] = {
        {"1:1", false, 0, 0, 8},
        {"0:0", false, 0, 0, 8},
        {"2:2", false, 0, 0, 8},
        {"2:1", false, 0, 0, 16},  // rows doubled: the picture already has its shape
        {"1:2", true, 1, 2, 8},
        {"3:2", true, 3, 2, 8},
        {"4:6", true, 2, 3, 8},
    };
    const Bytes indices = IndicesUpTo(9, 20, 8);
    const Bytes png = MakePng(20, 8, 3, 8, indices, DistinctPalette(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        const IndexedPng out = RoundTrip(png, {"--aspect", c.aspect});
        EXPECT_EQ(out.height, c.height);
        ASSERT_EQ(out.hasPhys, c.phys);
        if (!c.phys) continue;
        EXPECT_EQ(out.physX, c.x);
        EXPECT_EQ(out.physY, c.y);
        EXPECT_EQ(out.physUnit, 0) << "unit unknown: a ratio only";
    }
}

TEST_F(PngOutputTest, ComposeWritesTheCanvasAtItsDepthWithoutChunks) {
    // A 16-colour picture on the blank canvas uses indices 0 to 15 only.
    WriteBytes(PathOf("in.png"), MakePng(kSide, kSide, 3, 8, IndicesUpTo(15), DistinctPalette(16)));
    // The PI file carries a transparent colour, a comment and an aspect pair on purpose, so that
    // the checks below show that compose passes none of them on to the canvas file.
    ASSERT_EQ(RunPitool({"encode", PathOf("in.png"), PathOf("x.pi"), "--transparent", "3",
                         "--comment", "コメント", "--aspect", "3:2"})
                  .exitStatus,
              0);
    const ToolRun run = RunPitool({"compose", PathOf("canvas.png"), PathOf("x.pi")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    IndexedPng png;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("canvas.png")), png, error)) << error;
    EXPECT_EQ(png.bitDepth, 4);
    EXPECT_EQ(png.palette.size(), 48u);
    EXPECT_FALSE(png.hasTrns);
    // This is stricter than counting Comment texts: unlike convert's files, the canvas has no text
    // chunk of any keyword.
    EXPECT_TRUE(png.texts.empty());
    EXPECT_FALSE(png.hasPhys);
}

// PNG transparency into PI files.

struct Rgba {
    // The order of the fields matters: the tests fill them by position, and RgbaPixels writes them
    // in the order PNG stores truecolour with alpha.
    std::uint8_t r, g, b, a;
};

Bytes RgbaPixels(const std::vector<Rgba>& pixels) {
    Bytes bytes;
    for (const Rgba& p : pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
    return bytes;
}

// Adds encoding that may fail. Unlike RoundTrip, Encode hands back the run unchecked, so tests can
// look at refusals and messages as well as at success.
class PngTransparencyTest : public PngOutputTest {
protected:
    ToolRun Encode(const Bytes& png, std::vector<std::string> options = {}) {
        WriteBytes(PathOf("in.png"), png);
        std::vector<std::string> args{"encode", PathOf("in.png"), PathOf("x.pi")};
        args.insert(args.end(), options.begin(), options.end());
        return RunPitool(args);
    }
    // Reports on the x.pi of the latest successful Encode: the index as text, or "none". A value
    // to be compared across two encodings must be saved before the second one.
    std::string Transparent() {
        return ParseInfo(RunPitool({"info", PathOf("x.pi")}).out).fields["transparent"];
    }
};

// Opaque red, green and blue with fully transparent pixels of several colours between them.
std::vector<Rgba> SpritePixels() {
    std::vector<Rgba> pixels;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // A third of the pixels are clear, and their hidden colours vary with x and y, so a
            // round trip works only if they all fold into one transparent entry. The others are
            // red in odd columns and blue in even ones.
            if ((x + y) % 3 == 0)
                pixels.push_back({static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 40), 9, 0});
            else
                pixels.push_back(x % 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255});
        }
    return pixels;
}

TEST_F(PngTransparencyTest, RgbaWithOneClearColourRoundTrips) {
    const std::vector<Rgba> pixels = SpritePixels();
    const Bytes png = MakePng(8, 6, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, RgbaPixels(pixels));
    const ToolRun run = Encode(png);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(Transparent(), "none");
    ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);

    IndexedPng out;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("out.png")), out, error)) << error;
    // Red, blue and the clear colour: 2 bits, or 8 in so small a picture; four entries.
    EXPECT_TRUE(out.bitDepth == 2 || out.bitDepth == 8) << out.bitDepth;
    // Three colours need 2 bits, which rounds the palette up to four entries of 3 bytes. The PLTE
    // stays at that length even if the pixels are stored at 8 bits.
    EXPECT_EQ(out.palette.size(), 12u);
    ASSERT_TRUE(out.hasTrns);
    // Every pixel as ImageMagick shows it: the opaque ones their colour, the others clear.
    const Bytes shown = ImageMagickRgba(PathOf("out.png"), PathOf("im.rgba"));
    ASSERT_EQ(shown.size(), 4 * pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        EXPECT_EQ(shown[4 * i + 3], pixels[i].a);
        // The hidden colours of clear pixels are not compared, since all of them now share one
        // palette entry.
        if (pixels[i].a == 0) continue;
        EXPECT_EQ(shown[4 * i], pixels[i].r);
        EXPECT_EQ(shown[4 * i + 1], pixels[i].g);
        EXPECT_EQ(shown[4 * i + 2], pixels[i].b);
    }

    // And once more: the PNG pitool wrote encodes to the same transparent colour and pixels.
    const std::string first = Transparent();
    const Bytes again = ReadBytes(PathOf("out.png"));
    ASSERT_EQ(Encode(again).exitStatus, 0);
    EXPECT_EQ(Transparent(), first);
    ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out2.png")}).exitStatus, 0);
    // The files must be equal byte for byte, so a second trip through PI changes neither pixels,
    // palette order nor chunks.
    EXPECT_EQ(ReadBytes(PathOf("out2.png")), again);
}

TEST_F(PngTransparencyTest, IndexedTrnsKeepsItsIndex) {
    const Bytes indices = IndicesUpTo(5, 12, 4);
    const Bytes palette = DistinctPalette(6);
    // Entry 4 clear; entry 1 listed as opaque.
    const ToolRun run = Encode(MakePng(12, 4, 3, 8, indices, palette, {255, 255, 255, 255, 0}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Transparent(), "4");
    ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);
    IndexedPng out;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("out.png")), out, error)) << error;
    EXPECT_EQ(out.pixels, indices);
    // The parentheses are needed: without them the macro would take the commas inside the braces
    // as separators between its own arguments.
    EXPECT_EQ(out.trns, (Bytes{255, 255, 255, 255, 0}));
}

TEST_F(PngTransparencyTest, SeveralClearIndicesBecomeTheLowest) {
    const Bytes indices = IndicesUpTo(5, 12, 4);
    const Bytes palette = DistinctPalette(6);
    // Entries 2 and 5 are both clear, but a PI file names one transparent index. The lower one is
    // kept, and pixels of index 5 are rewritten to 2.
    const ToolRun run = Encode(MakePng(12, 4, 3, 8, indices, palette, {255, 255, 0, 255, 255, 0}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Transparent(), "2");
    ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);
    IndexedPng out;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("out.png")), out, error)) << error;
    Bytes expected = indices;
    for (std::uint8_t& i : expected)
        if (i == 5) i = 2;
    EXPECT_EQ(out.pixels, expected);
}

TEST_F(PngTransparencyTest, ExplicitTransparentWins) {
    const Bytes png = MakePng(8, 6, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, RgbaPixels(SpritePixels()));
    ASSERT_EQ(Encode(png, {"--transparent", "7"}).exitStatus, 0);
    EXPECT_EQ(Transparent(), "7");
    // The tRNS chunk makes entry 0 clear, so without the option the answer would not be 3.
    const Bytes indexed = MakePng(12, 4, 3, 8, IndicesUpTo(5, 12, 4), DistinctPalette(6), {0});
    ASSERT_EQ(Encode(indexed, {"--transparent", "3"}).exitStatus, 0);
    EXPECT_EQ(Transparent(), "3");
}

// Twelve opaque pixels but one of colour (10, 20, 30) and alpha `alpha` at index 5, and one
// fully transparent pixel at index 7.
Bytes OnePartlyClearPixel(std::uint8_t alpha) {
    // Pixels 5 and 7 share one colour and differ in alpha alone. When 5 is rounded to opaque, the
    // colour is needed both as a visible entry and as the clear one, and the two must not be
    // merged.
    std::vector<Rgba> pixels(12, Rgba{200, 100, 0, 255});
    pixels[5] = {10, 20, 30, alpha};
    pixels[7] = {10, 20, 30, 0};
    return MakePng(4, 3, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, RgbaPixels(pixels));
}

TEST_F(PngTransparencyTest, AlphaBelowTheThresholdBecomesTransparent) {
    struct Case {
        const char* name;
        std::optional<int> threshold;  // --alpha-threshold, else the default
        std::uint8_t alpha;
        bool clear;
    };
    // A pixel turns clear when its alpha is below the threshold, and equal counts as opaque. The
    // default is 128, so 127 is clear and 128 is not. At 1 just alpha 0 is clear; at 255 just
    // alpha 255 stays opaque.
    const Case cases[] = {
        {"Zero", {}, 0, true},
        {"One", {}, 1, true},
        {"JustBelowHalf", {}, 127, true},
        {"Half", {}, 128, false},
        {"JustAboveHalf", {}, 129, false},
        {"AlmostOpaque", {}, 254, false},
        {"OneKeepsOnlyZeroClear", 1, 1, false},
        {"OneStillClearsZero", 1, 0, true},
        {"HighestBelow", 255, 254, true},
        {"HighestAt", 255, 255, false},
        {"SetBelow", 200, 199, true},
        {"SetAt", 200, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options;
        // An empty threshold leaves the option off the command line, so the built-in default is
        // what gets tested.
        if (c.threshold) options = {"--alpha-threshold", std::to_string(*c.threshold)};
        const ToolRun run = Encode(OnePartlyClearPixel(c.alpha), options);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "") << "the rounding is said only with -v";
        ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);
        const Bytes shown = ImageMagickRgba(PathOf("out.png"), PathOf("im.rgba"));
        ASSERT_EQ(shown.size(), 48u);
        // Four bytes a pixel: pixel 5 takes bytes 20 to 23, with its alpha last, and pixel 7 bytes
        // 28 to 31.
        EXPECT_EQ(shown[4 * 5 + 3], c.clear ? 0 : 255);
        if (!c.clear) {
            EXPECT_EQ(Bytes(shown.begin() + 20, shown.begin() + 23), (Bytes{10, 20, 30}))
                << "made opaque, the pixel keeps its colour";
        }
        EXPECT_EQ(shown[4 * 7 + 3], 0) << "alpha 0 is transparent at every threshold";
        EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 4), (Bytes{200, 100, 0, 255}));
    }
}

TEST_F(PngTransparencyTest, FullyOpaqueAndFullyClearPictures) {
    struct Case {
        const char* name;
        std::uint8_t alpha;  // every pixel's
        const char* transparent;
        std::uint8_t shownAlpha;
    };
    // Alphas 100 and 130 lie on either side of the default threshold of 128. The twelve colours
    // differ, yet once all are clear they collapse into one entry, which is why index 0 is
    // expected.
    const Case cases[] = {
        {"Opaque", 255, "none", 255},
        {"Clear", 0, "0", 0},
        {"AllPartlyClear", 100, "0", 0},
        {"AllPartlyOpaque", 130, "none", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgba> pixels;
        for (int i = 0; i < 12; ++i)
            pixels.push_back({static_cast<std::uint8_t>(20 * i), 7, 9, c.alpha});
        const ToolRun run = Encode(MakePng(4, 3, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, RgbaPixels(pixels)));
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(Transparent(), c.transparent);
        ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);
        const Bytes shown = ImageMagickRgba(PathOf("out.png"), PathOf("im.rgba"));
        ASSERT_EQ(shown.size(), 48u);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(shown[4 * i + 3], c.shownAlpha) << "pixel " << i;
            // Colours are compared just where the pixel is visible; the clear pictures have lost
            // theirs.
            if (c.shownAlpha == 255) {
                EXPECT_EQ(shown[4 * i], 20 * i) << "pixel " << i;
            }
        }
    }
}

TEST_F(PngTransparencyTest, VerboseSaysOnceHowManyPixelsWereRounded) {
    std::vector<Rgba> pixels(12, Rgba{200, 100, 0, 255});
    // Alpha 128 is rounded up to opaque and 3 down to clear. Both count as rounded, which gives
    // the 2 in the message.
    pixels[2] = {1, 2, 3, 128};
    pixels[5] = {1, 2, 3, 3};
    pixels[7] = {10, 20, 30, 0};  // already clear: nothing rounded
    const Bytes png = MakePng(4, 3, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, RgbaPixels(pixels));
    const ToolRun run = Encode(png, {"-v"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    // Counting lines, rather than searching for the text once, also catches a message printed for
    // each pixel.
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("partly transparent") != std::string::npos;
    });
    EXPECT_EQ(said, 1) << run.err;
    EXPECT_NE(run.err.find("2 pixels were partly transparent"), std::string::npos) << run.err;

    // An opaque picture has nothing to say.
    pixels[2].a = pixels[5].a = 255;
    const ToolRun opaque = Encode(MakePng(4, 3, 6, 8, RgbaPixels(pixels)), {"-v"});
    ASSERT_EQ(opaque.exitStatus, 0);
    EXPECT_EQ(opaque.err.find("partly transparent"), std::string::npos) << opaque.err;
}

TEST_F(PngTransparencyTest, ThresholdOutOfRangeIsAUsageError) {
    const Bytes png = OnePartlyClearPixel(100);
    // 0 and 256 lie just outside the accepted range of 1 to 255.
    for (const char* value : {"0", "256", "-1", "abc"}) {
        SCOPED_TRACE(value);
        const ToolRun run = Encode(png, {"--alpha-threshold", value});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find("--alpha-threshold"), std::string::npos) << run.err;
        // No run in this test succeeds, so a PI file here would mean that pitool wrote output
        // before refusing the option.
        EXPECT_FALSE(std::filesystem::exists(PathOf("x.pi")));
    }
}

TEST_F(PngTransparencyTest, FlattenBlendsEveryPixelInstead) {
    std::vector<Rgba> pixels(12, Rgba{200, 100, 0, 255});
    pixels[5] = {200, 100, 0, 128};
    pixels[7] = {10, 20, 30, 0};
    const Bytes png = MakePng(4, 3, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, RgbaPixels(pixels));
    const ToolRun flattened = Encode(png, {"--flatten", "#ffffff"});
    ASSERT_EQ(flattened.exitStatus, 0) << flattened.err;
    EXPECT_EQ(Transparent(), "none") << "flattened onto the colour, nothing stays clear";
    ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);
    const Bytes shown = ImageMagickRgba(PathOf("out.png"), PathOf("im.rgba"));
    ASSERT_EQ(shown.size(), 48u);
    // Each channel is (c x 128 + 255 x 127) / 255: red (25600 + 32385) / 255 = 227.4, green 177.2
    // and blue exactly 127.
    EXPECT_EQ(Bytes(shown.begin() + 20, shown.begin() + 24), (Bytes{227, 177, 127, 255}))
        << "128/255 of (200, 100, 0) over white, rounded";
    EXPECT_EQ(Bytes(shown.begin() + 28, shown.begin() + 32), (Bytes{255, 255, 255, 255}))
        << "a clear pixel shows the colour under it";
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 4), (Bytes{200, 100, 0, 255}));

    ASSERT_EQ(Encode(png, {"--flatten", "0,0,0"}).exitStatus, 0);
    // Colour names are not understood; the colour must be in hex digits or three decimal numbers.
    const ToolRun wrong = Encode(png, {"--flatten", "white"});
    EXPECT_EQ(wrong.exitStatus, 2);
    EXPECT_NE(wrong.err.find("--flatten"), std::string::npos);
}

TEST_F(PngTransparencyTest, IndexedPartialAlphaRoundsOnlyWhereUsed) {
    const Bytes indices = IndicesUpTo(3, 8, 2);  // 4 pixels of each index 0 to 3
    const Bytes palette = DistinctPalette(6);
    // Entry 5, nearly clear, is used by no pixel.
    ToolRun run = Encode(MakePng(8, 2, 3, 8, indices, palette, {255, 255, 255, 255, 255, 1}), {"-v"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(Transparent(), "none");
    EXPECT_EQ(run.err.find("partly transparent"), std::string::npos) << run.err;
    struct Case {
        std::uint8_t alpha;  // of entry 2
        const char* transparent;
    };
    // All three alphas round the same 4 pixels of index 2, so the message appears each time, while
    // only 127 falls below the default threshold and makes the index transparent.
    for (const Case& c : {Case{127, "2"}, Case{128, "none"}, Case{129, "none"}}) {
        SCOPED_TRACE(int{c.alpha});
        run = Encode(MakePng(8, 2, 3, 8, indices, palette, {255, 255, c.alpha}), {"-v"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(Transparent(), c.transparent);
        EXPECT_NE(run.err.find("4 pixels were partly transparent"), std::string::npos) << run.err;
    }
    ASSERT_EQ(Encode(MakePng(8, 2, 3, 8, indices, palette, {255, 255, 128}), {"--flatten", "#000"})
                  .exitStatus,
              0);
    EXPECT_EQ(Transparent(), "none");
}

TEST_F(PngTransparencyTest, ClearColourSurvivesColourReduction) {
    // 300 opaque colours and clear pixels, reduced to 16 colours: the clear ones keep an index
    // of their own that no opaque pixel shares.
    std::vector<Rgba> pixels;
    // Red wraps at 256, but green, half of i % 300, still tells the colours apart: 0 gives (0, 0)
    // and 256 gives (0, 128). Since 300 is not a multiple of 7, each of the 300 values turns up on
    // opaque pixels too.
    for (int i = 0; i < 40 * 30; ++i) {
        if (i % 7 == 0)
            pixels.push_back({0, 0, 0, 0});
        else
            pixels.push_back({static_cast<std::uint8_t>(i % 300), static_cast<std::uint8_t>(i % 300 / 2), 77, 255});
    }
    ASSERT_EQ(Encode(MakePng(40, 30, 6, 8, RgbaPixels(pixels)), {"--colors", "16"}).exitStatus, 0);
    ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("out.png")}).exitStatus, 0);
    const Bytes shown = ImageMagickRgba(PathOf("out.png"), PathOf("im.rgba"));
    ASSERT_EQ(shown.size(), 4 * pixels.size());
    // Alpha alone is compared, because the reduction to 16 colours is free to change the visible
    // ones.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(shown[4 * i + 3], pixels[i].a) << "pixel " << i;
}

TEST(FlattenColourTest, ReadsTheThreeForms) {
    using pitool::ParseColour;
    using pitool::Rgb;
    EXPECT_EQ(ParseColour("#ffffff"), (Rgb{255, 255, 255}));
    EXPECT_EQ(ParseColour("#1A2b3C"), (Rgb{0x1A, 0x2B, 0x3C}));
    // In the short form each digit is doubled, so 8 becomes 0x88, which is 136.
    EXPECT_EQ(ParseColour("#f80"), (Rgb{255, 136, 0}));
    EXPECT_EQ(ParseColour("255,255,255"), (Rgb{255, 255, 255}));
    EXPECT_EQ(ParseColour("0,1,2"), (Rgb{0, 1, 2}));
    // The text must match a form completely: wrong digit counts, a value above 255, a sign, stray
    // spaces, and a missing or extra number all give no colour rather than a best guess.
    for (const char* bad : {"", "#", "#ffff", "#fffffff", "#gg0000", "256,0,0", "-1,0,0", "1,2",
                            "1,2,3,4", " 1,2,3", "1,2,3 ", "1,,3", "white"})
        EXPECT_EQ(ParseColour(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace mirelbok::testing
