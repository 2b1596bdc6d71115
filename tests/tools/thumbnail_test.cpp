// `pitool thumbnail`: the size a picture takes in the square, colours kept exactly when it is
// not shrunk, area averaging in linear light with the transparent colour as premultiplied
// alpha, doubled rows, the thumbnail keys, cut-off and hostile files, and the memory cap.
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <memory>
#include <map>

#include "tests/support/pi_stream_writer.h"
#include "tests/tools/tool_harness.h"
#include "tools/pitool/thumbnail_scaler.h"

namespace mirelbok::testing {
namespace {

using pitool::FitThumbnail;
using pitool::ThumbnailShape;

// Every case table's row prints as its name.
template <typename Case, typename = decltype(Case::name)>
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// ---------------------------------------------------------------------------------------------
// The size in the square

struct FitCase {
    const char* name;
    std::uint32_t width, height, size;
    std::uint32_t expectedWidth, expectedHeight;
};

const FitCase kFitCases[] = {
    {"SmallerKeepsItsSize", 100, 60, 256, 100, 60},
    {"ExactlyTheSquareKeepsItsSize", 256, 256, 256, 256, 256},
    {"OnePixelWiderIsShrunk", 257, 256, 256, 256, 255},
    {"OnePixelTallerIsShrunk", 256, 257, 256, 255, 256},
    {"Landscape", 640, 400, 256, 256, 160},
    {"Portrait", 400, 640, 256, 160, 256},
    {"RoundsDown", 300, 200, 200, 200, 133},
    {"RoundsUp", 300, 250, 200, 200, 167},
    {"ThinSideNeverBelowOne", 4096, 2, 256, 256, 1},
    {"TallestPicture", 2, 32767, 256, 1, 256},
    {"SizeOne", 3, 2, 1, 1, 1},
    // A picture with no rows (or columns) has nothing to shrink: no thumbnail, whichever side
    // of the square its other side lies.
    {"NoRowsNarrowerThanTheSquare", 256, 0, 256, 0, 0},
    {"NoRowsWiderThanTheSquare", 257, 0, 256, 0, 0},
    {"NoColumnsTallerThanTheSquare", 0, 300, 256, 0, 0},
    {"NothingAtAll", 0, 0, 256, 0, 0},
    {"OneRowWiderThanTheSquare", 257, 1, 256, 256, 1},
};

class FitThumbnailTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitThumbnailTest, FitsTheSquareWithoutEnlarging) {
    const FitCase& c = GetParam();
    const ThumbnailShape shape = FitThumbnail(c.width, c.height, c.size);
    EXPECT_EQ(shape.width, c.expectedWidth);
    EXPECT_EQ(shape.height, c.expectedHeight);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FitThumbnailTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reading the thumbnails back

struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colourType = -1;                    // 2: RGB, 6: RGBA
    Bytes rgba;                             // 4 bytes a pixel, alpha 255 for an RGB PNG
    std::map<std::string, std::string> texts;

    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
};

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

::testing::AssertionResult ReadThumbnail(const std::string& path, Thumbnail& thumbnail) {
    const Bytes file = ReadBytes(path);
    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
    spng_set_png_buffer(context.get(), file.data(), file.size());
    spng_ihdr ihdr{};
    if (int error = spng_get_ihdr(context.get(), &ihdr))
        return ::testing::AssertionFailure() << path << ": " << spng_strerror(error);
    thumbnail.width = ihdr.width;
    thumbnail.height = ihdr.height;
    thumbnail.colourType = ihdr.color_type;
    if (ihdr.bit_depth != 8)
        return ::testing::AssertionFailure() << "bit depth " << int{ihdr.bit_depth};
    std::size_t size = 0;
    spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size);
    thumbnail.rgba.resize(size);
    if (int error = spng_decode_image(context.get(), thumbnail.rgba.data(), size, SPNG_FMT_RGBA8, 0))
        return ::testing::AssertionFailure() << path << ": " << spng_strerror(error);
    std::uint32_t count = 0;
    if (spng_get_text(context.get(), nullptr, &count) == 0) {
        std::vector<spng_text> texts(count);
        spng_get_text(context.get(), texts.data(), &count);
        for (const spng_text& text : texts)
            thumbnail.texts[text.keyword] = std::string(text.text, text.length);
    }
    return ::testing::AssertionSuccess();
}

// What an area average in linear light gives for a linear value: the sRGB byte.
int SrgbByte(double linear) {
    const double c =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(c * 255.0));
}

// A palette of two colours that matter and distinct others: 0 black, 1 white, 2 red.
Bytes TwoColourPalette() {
    Bytes palette = TestPalette(4);
    const std::uint8_t first[9] = {0, 0, 0, 255, 255, 255, 255, 0, 0};
    std::copy(std::begin(first), std::end(first), palette.begin());
    return palette;
}

// A 16-colour file of `width` x `height` stored rows whose pixel (x, y) is pick(x, y).
template <typename Pick>
Bytes PictureFile(int width, int height, Pick pick, int transparent = -1, bool doubled = false) {
    PiHeaderFields fields = PiHeaderOfSize(width, height, 4);
    fields.palette = TwoColourPalette();
    if (transparent >= 0) AppendTransparentBlock(fields.extension, transparent);
    if (doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint8_t>(pick(x, y)));
    return WritePiFile(fields, pixels);
}

// Shrinking a picture with an empty side, asked for any shape: nothing is read or written.
// One row or column is the smallest picture there is, and gives its one line.
struct EmptySideCase {
    const char* name;
    std::uint32_t width, height;
    ThumbnailShape shape;
    std::size_t expectedBytes;  // RGB
};

const EmptySideCase kEmptySideCases[] = {
    {"NoRowsToItsOwnShape", 2, 0, {2, 0}, 0},
    {"NoRowsToOneRow", 300, 0, {256, 1}, 0},
    {"NoColumnsToOneColumn", 0, 300, {1, 256}, 0},
    {"NoColumnsNoRows", 0, 0, {1, 1}, 0},
    {"OneRowKept", 3, 1, {3, 1}, 9},
    {"OneColumnKept", 1, 3, {1, 3}, 9},
    {"OneRowShrunk", 4, 1, {2, 1}, 6},
};

class EmptySideTest : public ::testing::TestWithParam<EmptySideCase> {};

TEST_P(EmptySideTest, ShrinksOnlyWhatThereIs) {
    const EmptySideCase& c = GetParam();
    // Exactly the picture's pixels, so that a read past them is caught by the sanitizers; an
    // empty picture gets no pixel memory at all, as the face's decode leaves it.
    std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height, 1);
    const Bytes palette = TwoColourPalette();
    Bytes fullPalette(768, 0);
    std::copy(palette.begin(), palette.end(), fullPalette.begin());
    pitool::IndexedPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.pixels = pixels.empty() ? nullptr : pixels.data();
    picture.palette = fullPalette.data();
    std::vector<std::uint8_t> out(5, 0xEE);
    pitool::ShrinkPicture(picture, c.shape, out);
    ASSERT_EQ(out.size(), c.expectedBytes);
    for (std::uint8_t value : out) EXPECT_EQ(value, 255) << "colour 1 is white";
}

INSTANTIATE_TEST_SUITE_P(Pictures, EmptySideTest, ::testing::ValuesIn(kEmptySideCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ThumbnailTest : public ScratchFolderTest {
protected:
    // Runs `pitool thumbnail` on `file` with `args` before the names; expects success.
    Thumbnail Make(const Bytes& file, const std::vector<std::string>& args) {
        WriteBytes(PathOf("in.pi"), file);
        std::vector<std::string> all = {"thumbnail"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(PathOf("in.pi"));
        all.push_back(PathOf("out.png"));
        const ToolRun run = RunPitool(all);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        Thumbnail thumbnail;
        EXPECT_TRUE(ReadThumbnail(PathOf("out.png"), thumbnail));
        return thumbnail;
    }
};

// ---------------------------------------------------------------------------------------------
// Pictures that fit: every pixel exactly its colour, as the face decodes it

struct FittingCase {
    const char* name;
    std::string path;
    std::string size;
};

const FittingCase kFittingCases[] = {
    {"Colours16", std::string(CONFORMANCE_DIR) + "/001_scene16_64x48.PI", "64"},
    {"Colours256", std::string(CONFORMANCE_DIR) + "/002_scene256_64x48.PI", "256"},
    {"SmallestPicture", std::string(CONFORMANCE_DIR) + "/013_tiny16_2x1.PI", "2"},
    {"DoubledRowsAtTheirShownSize", std::string(SAMPLES_DIR) + "/doubled16.pi", "320"},
    // Its colour 0 is transparent: alpha 0 there, the colour's own values elsewhere.
    {"TransparentColour", std::string(SAMPLES_DIR) + "/sprite16.pi", "256"},
};

class FittingPictureTest : public ScratchFolderTestWithParam<FittingCase> {};

TEST_P(FittingPictureTest, KeepsEveryColourExactly) {
    const FittingCase& c = GetParam();
    const Bytes file = ReadBytes(c.path);
    const FaceDecode face = DecodeWithFace(file);
    ASSERT_EQ(face.status, MIRELBOK_OK);
    const ToolRun run = RunPitool({"thumbnail", "-s", c.size, c.path, PathOf("out.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    Thumbnail thumbnail;
    ASSERT_TRUE(ReadThumbnail(PathOf("out.png"), thumbnail));
    ASSERT_EQ(thumbnail.width, face.info.width);
    ASSERT_EQ(thumbnail.height, face.info.height);
    const int transparent = face.info.transparent;
    EXPECT_EQ(thumbnail.colourType, transparent >= 0 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                     : SPNG_COLOR_TYPE_TRUECOLOR);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < thumbnail.height; ++y) {
        for (std::uint32_t x = 0; x < thumbnail.width; ++x) {
            const int index = face.pixels[std::size_t{y} * face.info.width + x];
            const std::uint8_t* got = thumbnail.At(x, y);
            if (index == transparent) {
                mismatches += got[3] != 0;
                continue;
            }
            for (int k = 0; k < 3; ++k) mismatches += got[k] != face.palette[3 * index + k];
            mismatches += got[3] != 255;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FittingPictureTest, ::testing::ValuesIn(kFittingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Shrinking

// A black and white checkerboard halved: each pixel covers two of each, half the light, which
// sRGB writes as 188. Picking pixels would give 0 or 255; averaging the sRGB values, 128.
TEST_F(ThumbnailTest, HalvedCheckerboardIsMidGreyInLinearLight) {
    const Thumbnail t = Make(PictureFile(64, 64, [](int x, int y) { return (x + y) % 2; }),
                             {"-s", "32"});
    ASSERT_EQ(t.width, 32u);
    ASSERT_EQ(t.height, 32u);
    const int grey = SrgbByte(0.5);
    ASSERT_EQ(grey, 188);
    int others = 0;
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x)
            for (int k = 0; k < 3; ++k) others += t.At(x, y)[k] != grey;
    EXPECT_EQ(others, 0);
}

// Three columns into two: each thumbnail pixel covers one black column and half the white one
// between them, a third of the light; the pixels cut in half count by half.
TEST_F(ThumbnailTest, PixelsCutAtTheEdgeCountByTheirPart) {
    const Thumbnail t =
        Make(PictureFile(3, 3, [](int x, int) { return x == 1 ? 1 : 0; }), {"-s", "2"});
    ASSERT_EQ(t.width, 2u);
    ASSERT_EQ(t.height, 2u);
    const int third = SrgbByte(1.0 / 3.0);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 2; ++x)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(t.At(x, y)[k], third) << x << "," << y;
}

// Red on a transparent black checkerboard: half covered, and the visible part all red. Alpha
// that was not premultiplied would darken the red with the transparent colour's black.
TEST_F(ThumbnailTest, TransparentColourIsPremultipliedAlpha) {
    const Thumbnail t = Make(
        PictureFile(16, 16, [](int x, int y) { return (x + y) % 2 ? 2 : 0; }, 0), {"-s", "8"});
    ASSERT_EQ(t.colourType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    ASSERT_EQ(t.width, 8u);
    for (std::uint32_t y = 0; y < t.height; ++y) {
        for (std::uint32_t x = 0; x < t.width; ++x) {
            const std::uint8_t* p = t.At(x, y);
            ASSERT_EQ(p[0], 255) << x << "," << y;
            ASSERT_EQ(p[1], 0);
            ASSERT_EQ(p[2], 0);
            ASSERT_EQ(p[3], 128);
        }
    }
}

// The transparent value's low 8 bits pick the colour; a 16-colour picture has no index 16.
struct AlphaCase {
    const char* name;
    int transparent;
    int colourType;
};

const AlphaCase kAlphaCases[] = {
    {"LastIndexOf16", 15, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
    {"PastTheColours", 16, SPNG_COLOR_TYPE_TRUECOLOR},
    {"LowBitsPickTheIndex", 0x0103, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
    {"NoTransparentColour", -1, SPNG_COLOR_TYPE_TRUECOLOR},
};

class AlphaChannelTest : public ScratchFolderTestWithParam<AlphaCase> {};

TEST_P(AlphaChannelTest, OnlyForAnIndexThePictureCanHave) {
    const AlphaCase& c = GetParam();
    const int index = c.transparent & 0xFF;
    WriteBytes(PathOf("in.pi"), PictureFile(4, 4, [&](int x, int) { return x == 0 ? index % 16 : 1; },
                                            c.transparent));
    const ToolRun run = RunPitool({"thumbnail", PathOf("in.pi"), PathOf("out.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    Thumbnail t;
    ASSERT_TRUE(ReadThumbnail(PathOf("out.png"), t));
    EXPECT_EQ(t.colourType, c.colourType);
    const bool seeThrough = c.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    EXPECT_EQ(t.At(0, 0)[3], seeThrough ? 0 : 255);
    EXPECT_EQ(t.At(1, 0)[3], 255);
}

INSTANTIATE_TEST_SUITE_P(Values, AlphaChannelTest, ::testing::ValuesIn(kAlphaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stored rows doubled are shrunk at the shape they are shown in, and the keys give that size.
TEST_F(ThumbnailTest, DoubledRowsKeepTheirShownShapeAndTheKeysTellTheSize) {
    const Bytes file =
        PictureFile(64, 16, [](int x, int y) { return (x / 8 + y) % 3; }, -1, true);
    const Thumbnail t = Make(file, {"-s", "32"});
    EXPECT_EQ(t.width, 32u);
    EXPECT_EQ(t.height, 16u);
    EXPECT_EQ(t.texts.at("Thumb::Image::Width"), "64");
    EXPECT_EQ(t.texts.at("Thumb::Image::Height"), "32");
    EXPECT_EQ(t.texts.at("Thumb::Mimetype"), "image/x-pi");
    EXPECT_EQ(t.texts.at("Thumb::Size"), std::to_string(file.size()));
    EXPECT_NE(t.texts.at("Software").find("pitool"), std::string::npos);
    EXPECT_EQ(t.texts.count("Thumb::URI"), 0u) << "the factory adds the original's URI";
}

// ---------------------------------------------------------------------------------------------
// The size option

struct SizeCase {
    const char* name;
    std::vector<std::string> options;
    int exitStatus;
    std::uint32_t width;  // of a 4096 x 8 picture's thumbnail
    std::uint32_t height;
};

const SizeCase kSizeCases[] = {
    {"Default256", {}, 0, 256, 1},
    {"Zero", {"-s", "0"}, 2, 0, 0},
    {"One", {"-s", "1"}, 0, 1, 1},
    {"LongForm", {"--size", "128"}, 0, 128, 1},
    {"Largest", {"-s", "4096"}, 0, 4096, 8},
    {"PastTheLargest", {"-s", "4097"}, 2, 0, 0},
    {"NotANumber", {"-s", "big"}, 2, 0, 0},
};

class SizeOptionTest : public ScratchFolderTestWithParam<SizeCase> {};

TEST_P(SizeOptionTest, AcceptsOneTo4096) {
    const SizeCase& c = GetParam();
    WriteBytes(PathOf("in.pi"), PictureFile(4096, 8, [](int x, int) { return x % 3; }));
    std::vector<std::string> args = {"thumbnail"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(PathOf("in.pi"));
    args.push_back(PathOf("out.png"));
    const ToolRun run = RunPitool(args);
    ASSERT_EQ(run.exitStatus, c.exitStatus) << run.err;
    if (c.exitStatus != 0) {
        EXPECT_FALSE(std::filesystem::exists(PathOf("out.png")));
        return;
    }
    Thumbnail t;
    ASSERT_TRUE(ReadThumbnail(PathOf("out.png"), t));
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height) << "8 rows of 4096 never shrink to nothing";
}

INSTANTIATE_TEST_SUITE_P(Values, SizeOptionTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files

// A file cut inside its pixels gives the thumbnail of what it holds, colour 0 below, with a
// warning and status 0: thumbnailer hosts discard the output of a command that fails.
TEST_F(ThumbnailTest, CutOffFileGivesWhatItHoldsWithAWarning) {
    Bytes file = PictureFile(8, 64, [](int, int) { return 1; });
    const FaceDecode whole = DecodeWithFace(file);
    ASSERT_TRUE(whole.report.complete);
    file.resize(file.size() - 6);
    const FaceDecode cut = DecodeWithFace(file);
    ASSERT_FALSE(cut.report.complete);
    ASSERT_GT(cut.report.rows, 0u);
    WriteBytes(PathOf("in.pi"), file);
    const ToolRun run = RunPitool({"thumbnail", PathOf("in.pi"), PathOf("out.png")});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ends early"), std::string::npos) << run.err;
    Thumbnail t;
    ASSERT_TRUE(ReadThumbnail(PathOf("out.png"), t));
    EXPECT_EQ(t.At(0, 0)[0], 255) << "white above the cut";
    EXPECT_EQ(t.At(0, 63)[0], 0) << "colour 0 (black) below it";
}

struct FailureCase {
    const char* name;
    Bytes file;
    const char* phrase;
};

const FailureCase kFailureCases[] = {
    {"Empty", {}, "the file is empty"},
    {"TextStartingWithPi", Bytes{'P', 'i', ' ', 'i', 's', ' ', '3', '.', '1', '4', '\n'},
     "the data ends inside the PI header"},
    {"Png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "not a PI file"},
    {"WidthOne", WritePiHeader(PiHeaderOfSize(1, 4)), "width is outside 2 to 4096 pixels"},
    // A header of no rows and no pixel data, at the narrowest width, at the thumbnail's size
    // and on each side of it, and at the widest.
    {"NoRowsNarrowest", WritePiHeader(PiHeaderOfSize(2, 0)), "the picture has no rows"},
    {"NoRowsAsWideAsTheSquare", WritePiHeader(PiHeaderOfSize(256, 0)), "the picture has no rows"},
    {"NoRowsWiderThanTheSquare", WritePiHeader(PiHeaderOfSize(257, 0)), "the picture has no rows"},
    {"NoRows256Colours", WritePiHeader(PiHeaderOfSize(4096, 0, 8)), "the picture has no rows"},
};

class ThumbnailFailureTest : public ScratchFolderTestWithParam<FailureCase> {};

TEST_P(ThumbnailFailureTest, FailsWithOneLineAndNoOutput) {
    const FailureCase& c = GetParam();
    WriteBytes(PathOf("in.pi"), c.file);
    const ToolRun run = RunPitool({"thumbnail", PathOf("in.pi"), PathOf("out.png")});
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, PathOf("in.pi"), c.phrase);
    EXPECT_EQ(FolderListing(folder()), std::vector<std::string>{"in.pi"});
}

INSTANTIATE_TEST_SUITE_P(Files, ThumbnailFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest picture a header can claim, from a few dozen bytes: under an address-space
// limit that holds its indices, the thumbnail is made; its memory is counted before any.
TEST_F(ThumbnailTest, LargestClaimedPictureStaysInBoundedMemory) {
    Bytes file = WritePiHeader(PiHeaderOfSize(4096, 32767, 8));
    file.insert(file.end(), 20, 0x55);
    WriteBytes(PathOf("in.pi"), file);
    RunSetting setting;
    setting.addressSpace = 400'000'000;
    const ToolRun run = RunPitool({"thumbnail", PathOf("in.pi"), PathOf("out.png")}, setting);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    Thumbnail t;
    ASSERT_TRUE(ReadThumbnail(PathOf("out.png"), t));
    EXPECT_EQ(t.width, 32u);
    EXPECT_EQ(t.height, 256u);
    if (AddressSpaceCanBeLimited()) {
        EXPECT_LT(run.peakResidentBytes, 200'000'000u);
    }
}

// PITOOL_MEMORY_LIMIT at exactly what the thumbnail takes lets it through; a byte less
// refuses it from its header, with nothing written.
struct CapCase {
    const char* name;
    std::int64_t belowNeed;  // the cap is the need less this
    int exitStatus;
};

const CapCase kCapCases[] = {
    {"CapEqualToTheNeed", 0, 0},
    {"CapOneByteShort", 1, 1},
};

class ThumbnailCapTest : public ScratchFolderTestWithParam<CapCase> {};

TEST_P(ThumbnailCapTest, IsCheckedFromTheHeader) {
    const CapCase& c = GetParam();
    Bytes file = WritePiHeader(PiHeaderOfSize(4096, 3000, 4));
    file.insert(file.end(), 20, 0x55);
    WriteBytes(PathOf("in.pi"), file);
    const std::uint64_t need = pitool::ThumbnailMemoryNeeded(4096, 3000, 128);
    RunSetting setting;
    setting.environment = {{"PITOOL_MEMORY_LIMIT", std::to_string(need - c.belowNeed)}};
    const ToolRun run =
        RunPitool({"thumbnail", "-s", "128", PathOf("in.pi"), PathOf("out.png")}, setting);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    if (c.exitStatus == 0) {
        EXPECT_TRUE(std::filesystem::exists(PathOf("out.png")));
    } else {
        ExpectOneLineFailure(run, PathOf("in.pi"), "its thumbnail takes up to");
        EXPECT_FALSE(std::filesystem::exists(PathOf("out.png")));
    }
}

INSTANTIATE_TEST_SUITE_P(Edge, ThumbnailCapTest, ::testing::ValuesIn(kCapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing

namespace mirelbok::testing {
namespace {

// A thumbnail is a PNG whatever else: names that say so (any case), "-", or --format png
// under another name; any other name is refused before the input is read, and nothing is made.
TEST_F(ThumbnailTest, OutputNamesMustSayPngUnlessFormatPngIsGiven) {
    WriteBytes(PathOf("in.pi"), PictureFile(8, 8, [](int x, int y) { return (x + y) % 16; }));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* output;
        int exitStatus;
    };
    const Case cases[] = {
        {"png", {}, "t.png", 0},
        {"PNG", {}, "t.PNG", 0},
        {"jpg", {}, "t.jpg", 2},
        {"no extension", {}, "t", 2},
        {"only an extension", {}, ".png", 2},
        {"jpg with --format png", {"--format", "png"}, "t.jpg", 0},
        {"jpg with --format PNG", {"--format", "PNG"}, "t.jpg", 0},
        {"--format jpg", {"--format", "jpg"}, "t.png", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"thumbnail"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(PathOf("in.pi"));
        args.push_back(PathOf(c.output));
        const ToolRun run = RunPitool(args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        const std::vector<std::string> listing = FolderListing(folder());
        if (c.exitStatus == 0) {
            Thumbnail t;
            EXPECT_TRUE(ReadThumbnail(PathOf(c.output), t)) << "a PNG under " << c.output;
            std::filesystem::remove(PathOf(c.output));
        } else {
            EXPECT_EQ(listing, std::vector<std::string>{"in.pi"});
        }
    }
    const ToolRun refused = RunPitool({"thumbnail", PathOf("in.pi"), PathOf("t.jpg")});
    EXPECT_EQ(Lines(refused.err).front(),
              "pitool: thumbnail: " + PathOf("t.jpg") +
                  ": a thumbnail is a PNG file, and this name does not end in .png: name it "
                  "NAME.png, or give --format png to write a PNG under this name");
    const ToolRun piped = RunPitool({"thumbnail", PathOf("in.pi"), "-"});
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_TRUE(piped.out.starts_with("\x89PNG\r\n\x1A\n")) << "the PNG on standard output";
    EXPECT_EQ(FolderListing(folder()), std::vector<std::string>{"in.pi"});
}

}  // namespace
}  // namespace mirelbok::testing
