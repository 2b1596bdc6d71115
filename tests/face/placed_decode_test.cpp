// The face's placed decode onto a canvas (position, clipping at every edge, the transparent
// key, the palette entries it keeps, cut-off files) and its decode into a packed DIB (the
// viewer's record byte for byte, cut-off files, arguments).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "mirelbok/pi.h"
#include "platform/platform.h"
#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// The positions in kPlaces are worked out from this size and a 13 x 9 picture: 40 - 13 = 27 is the
// last x that fits, and 30 - 9 = 21 the last y. Changing either size means changing that table.
constexpr std::uint32_t kCanvasWidth = 40, kCanvasHeight = 30;
constexpr std::size_t kCanvasStride = 43;  // three bytes between rows that nothing may write
constexpr std::size_t kGuard = 64;         // before and after the canvas's rows
// The fill marks bytes that the decode left alone. Expected starts from the same fill, so the
// comparison also covers the bytes between rows and the guards.
constexpr std::uint8_t kCanvasFill = 0xC3;
constexpr std::uint8_t kPaletteFill = 0x5A;

// A picture whose every pixel is its own colour in the picture's rows, and some of whose
// pixels are the key.
struct Picture {
    int width, height, planes;
    bool doubled = false;
    std::vector<std::uint8_t> pixels;  // rows as stored
    Bytes file;

    // A negative fileX leaves out the position block, and fileY with it; a negative
    // fileTransparent leaves out the transparent block. By default the file therefore carries
    // neither. The int parameters allow unsigned 16-bit values such as 65535.
    Picture(int w, int h, int p, unsigned seed, bool doubleRows = false, int fileX = -1,
            int fileY = -1, int fileTransparent = -1)
        : width(w), height(h), planes(p), doubled(doubleRows), pixels(RandomPixels(w, h, p, seed)) {
        PiHeaderFields header = PiHeaderOfSize(w, h, p);
        // With this aspect pair the decode shows each stored row twice, which Shown has to mirror.
        if (doubleRows) header.aspect[0] = 2, header.aspect[1] = 1;
        if (fileX >= 0) AppendPositionBlock(header.extension, fileX, fileY);
        if (fileTransparent >= 0) AppendTransparentBlock(header.extension, fileTransparent);
        file = WritePiFile(header, pixels);
    }
    int ShownHeight() const { return doubled ? 2 * height : height; }
    std::uint8_t Shown(int row, int column) const {
        // In a doubled picture, shown rows 6 and 7 both come from stored row 3.
        return pixels[static_cast<std::size_t>(doubled ? row / 2 : row) * width + column];
    }
};

// The canvas with guard bytes around it, so that any write outside its rows shows.
struct Canvas {
    // image.pixels points into this vector, so the block must neither be resized nor go away while
    // the image is in use.
    std::vector<std::uint8_t> block;
    mirelbok_pi_image image{};

    // The default canvas needs 29 * 43 + 40 = 1287 bytes, as its last row has no bytes after it;
    // with both guards the block has 1415. A height of 0 leaves just the guards.
    explicit Canvas(std::uint32_t width = kCanvasWidth, std::uint32_t height = kCanvasHeight,
                    std::size_t stride = kCanvasStride)
        : block(2 * kGuard + (height ? (height - 1) * stride + width : 0), kCanvasFill) {
        image.format = MIRELBOK_FORMAT_INDEX8;
        image.pixels = block.data() + kGuard;
        image.stride = stride;
        // The size lent to the decode leaves out the guards, so it is exactly the canvas's extent
        // and one byte less must be refused.
        image.size = block.size() - 2 * kGuard;
        std::memset(image.palette, kPaletteFill, sizeof image.palette);
    }
};

// What the canvas must hold after `picture` is laid at (x, y) with `key` (-1: none), its first
// `rows` shown rows decoded: the picture's pixels inside the canvas where they are not the key,
// the canvas's own bytes everywhere else.
std::vector<std::uint8_t> Expected(const Picture& picture, long long x, long long y, int key,
                                   int rows) {
    // Starting from a fresh canvas makes guards, row gaps and uncovered pixels come out as the
    // fill without any further work.
    Canvas canvas;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < picture.width; ++c) {
            // The 64-bit sums keep positions near the ends of the int32 range from overflowing:
            // INT32_MAX + 8 is simply a row far below the canvas.
            const long long row = y + r, column = x + c;
            // The unsigned canvas sizes are widened to long long here, so a negative row or column
            // stays negative in the comparison.
            if (row < 0 || row >= kCanvasHeight || column < 0 || column >= kCanvasWidth) continue;
            const std::uint8_t pixel = picture.Shown(r, c);
            // The pixel is compared as an int, so a key of -1 matches none. At (5, 7) the
            // picture's first pixel goes to 7 * 43 + 5 = 306, counted from the canvas's first row.
            if (pixel != key) canvas.image.pixels[row * kCanvasStride + column] = pixel;
        }
    return canvas.block;
}

// expectX and expectY are 64-bit so that they go into Expected without narrowing. They are stated
// apart from x and y, which keeps what is passed separate from where the picture must land.
struct PlaceCase {
    const char* name;
    std::int32_t x, y;
    long long expectX, expectY;  // where the picture lands
};

// A 13 x 9 picture on the 40 x 30 canvas: a case each side of every edge, and the far ends of
// the position's range.
const PlaceCase kPlaces[] = {
    {"top_left", 0, 0, 0, 0},
    {"inside", 5, 7, 5, 7},
    {"one_column_past_the_left_edge", -1, 3, -1, 3},
    {"one_row_past_the_top", 3, -1, 3, -1},
    {"right_edge_reached", 27, 3, 27, 3},
    {"one_column_over_the_right_edge", 28, 3, 28, 3},
    {"bottom_edge_reached", 3, 21, 3, 21},
    {"one_row_over_the_bottom", 3, 22, 3, 22},
    {"only_the_last_pixel_inside", -12, -8, -12, -8},
    {"wholly_left", -13, 3, -13, 3},
    {"wholly_above", 3, -9, 3, -9},
    {"only_the_first_pixel_inside", 39, 29, 39, 29},
    {"at_the_right_edge", 40, 3, 40, 3},
    {"at_the_bottom", 3, 30, 3, 30},
    {"int16_largest", 32767, 32767, 32767, 32767},
    {"int16_smallest", -32768, -32768, -32768, -32768},
    {"int32_largest", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    {"int32_smallest_but_one", INT32_MIN + 1, INT32_MIN + 1, INT32_MIN + 1, INT32_MIN + 1},
};

// GoogleTest finds this overload by its name and prints the case's name in messages; without it
// the struct would appear as raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class PlacedDecodeTest : public ::testing::TestWithParam<PlaceCase> {};

// Each position is decoded with four keys and the whole block is compared with Expected, which
// works out the clipping pixel by pixel and without the decoder.
TEST_P(PlacedDecodeTest, WritesOnlyInsideTheCanvasAndLeavesTheKey) {
    const PlaceCase& c = GetParam();
    const Picture picture(13, 9, 8, 21);
    // The keys are none, both ends of the index range and one value between them. Key 0 also shows
    // that zero is not taken for "no key".
    for (int key : {-1, 0, 7, 255}) {
        SCOPED_TRACE("key " + std::to_string(key));
        // A new canvas for each key, because pixels left by the previous decode would otherwise
        // show through where the new key leaves gaps.
        Canvas canvas;
        const mirelbok_pi_placement placement{c.x, c.y, key};
        mirelbok_pi_report report{};
        ASSERT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            &placement, &canvas.image, kCanvasWidth,
                                            kCanvasHeight, &report),
                  MIRELBOK_OK);
        EXPECT_TRUE(report.complete);
        // The count is of the picture's decoded rows, not of those that landed on the canvas: it
        // is 9 even for the places wholly outside.
        EXPECT_EQ(report.rows, 9u);
        // The comparison begins at the leading guard, so rows in a failure message are counted
        // from there. The canvas's first pixel, byte 64 of the block, is reported as row 1, byte
        // 21.
        EXPECT_TRUE(SameBytes(canvas.block.data(),
                              Expected(picture, c.expectX, c.expectY, key, 9).data(),
                              canvas.block.size(), kCanvasStride));
    }
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Places, PlacedDecodeTest, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The file's position and transparent value, each taken on its own, and a null placement for
// all three; doubled rows count as shown.
TEST(PlacedDecodeFileValuesTest, TheFilesPositionAndKey) {
    // Five stored rows are shown as ten. The transparent value has a bit set above the low eight,
    // so a decode that compared all 16 bits would match no pixel and fail here.
    const Picture picture(13, 5, 4, 22, true, 6, 4, 0x0103);  // key: low 8 bits, 3
    struct Case {
        const char* name;
        bool nullPlacement;
        // The placement is what the call is given; x, y and key below are what must come of it
        // once the file's values are filled in.
        mirelbok_pi_placement placement;
        long long x, y;
        int key;
    };
    // Each given value differs from the file's own 6, 4 and 3, so a mix-up shows. An x of -2 cuts
    // off two columns, and a y of 20 puts the ten shown rows exactly on canvas rows 20 to 29. The
    // key -1 switches off the file's key, which is different from asking for it.
    const Case cases[] = {
        {"null placement", true, {}, 6, 4, 3},
        {"all from the file", false, {MIRELBOK_PI_FROM_FILE, MIRELBOK_PI_FROM_FILE, MIRELBOK_PI_FROM_FILE}, 6, 4, 3},
        {"x given", false, {-2, MIRELBOK_PI_FROM_FILE, MIRELBOK_PI_FROM_FILE}, -2, 4, 3},
        {"y given", false, {MIRELBOK_PI_FROM_FILE, 20, MIRELBOK_PI_FROM_FILE}, 6, 20, 3},
        {"no key", false, {MIRELBOK_PI_FROM_FILE, MIRELBOK_PI_FROM_FILE, -1}, 6, 4, -1},
        {"another key", false, {1, 1, 9}, 1, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        mirelbok_pi_report report{};
        ASSERT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            c.nullPlacement ? nullptr : &c.placement,
                                            &canvas.image, kCanvasWidth, kCanvasHeight, &report),
                  MIRELBOK_OK);
        // `rows` counts rows as shown and `stored_rows` those in the file, so doubling makes them
        // 10 and 5.
        EXPECT_EQ(report.rows, 10u);
        EXPECT_EQ(report.stored_rows, 5u);
        EXPECT_TRUE(SameBytes(canvas.block.data(), Expected(picture, c.x, c.y, c.key, 10).data(),
                              canvas.block.size(), kCanvasStride));
    }
}

// A file's x of 32768 and more reads as negative, as the viewer reads it.
TEST(PlacedDecodeFileValuesTest, FilePositionIsSigned16Bits) {
    // As signed 16-bit values, 65535 is -1 and 65534 is -2. The picture loses its first column and
    // its first two rows; read as unsigned, it would miss the canvas altogether.
    const Picture picture(13, 9, 8, 23, false, 65535, 65534);
    Canvas canvas;
    ASSERT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr, nullptr,
                                        &canvas.image, kCanvasWidth, kCanvasHeight, nullptr),
              MIRELBOK_OK);
    // The key is -1 because this file has no transparent block and the null placement takes the
    // file's values.
    EXPECT_TRUE(SameBytes(canvas.block.data(), Expected(picture, -1, -2, -1, 9).data(),
                          canvas.block.size(), kCanvasStride));
}

// The picture's colours replace the canvas palette's first 16 or 256 entries; the rest stay.
TEST(PlacedDecodeFileValuesTest, PaletteKeepsTheEntriesPastThePicturesColours) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE(planes);
        const Picture picture(6, 4, planes, 24);
        Canvas canvas;
        ASSERT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            nullptr, &canvas.image, kCanvasWidth, kCanvasHeight,
                                            nullptr),
                  MIRELBOK_OK);
        // With 4 planes the picture replaces 16 * 3 = 48 bytes and the other 720 keep the fill;
        // with 8 planes all 768 are replaced.
        std::vector<std::uint8_t> expected(768, kPaletteFill);
        const std::vector<std::uint8_t> colours = TestPalette(planes);
        std::copy(colours.begin(), colours.end(), expected.begin());
        EXPECT_EQ(std::vector<std::uint8_t>(canvas.image.palette, canvas.image.palette + 768), expected);
    }
}

// Cut-off data: the rows the bytes complete are laid on, the canvas keeps its own below them.
TEST(PlacedDecodeCutOffTest, RowsTheDataDoesNotCompleteKeepTheCanvas) {
    // The picture is ten rows taller than the canvas, so a cut may fall in rows that are decoded
    // but lie below the canvas. Expected skips those rows just as the decode must.
    const Picture picture(30, 40, 8, 25);
    mirelbok_pi_report whole{};
    {
        // The uncut file is decoded first to show that it is complete, so a later incomplete
        // report can be put down to the cut.
        Canvas canvas;
        ASSERT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            nullptr, &canvas.image, kCanvasWidth, kCanvasHeight,
                                            &whole),
                  MIRELBOK_OK);
        ASSERT_TRUE(whole.complete);
    }
    // The cuts go from deep inside the data to a single missing byte, which must already make the
    // picture incomplete.
    for (std::size_t size : {picture.file.size() / 3, picture.file.size() / 2, picture.file.size() - 1}) {
        SCOPED_TRACE(size);
        const Bytes cut = Prefix(picture.file, size);
        // The plain decode of the same bytes supplies the row count to compare with. A cut picture
        // still returns MIRELBOK_OK; the shortfall shows in `complete` and `rows`.
        const FaceDecode face = DecodeThroughFace(cut, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes);
        ASSERT_EQ(face.status, MIRELBOK_OK);
        ASSERT_FALSE(face.report.complete);
        Canvas canvas;
        mirelbok_pi_report report{};
        ASSERT_EQ(mirelbok_pi_decode_placed(cut.data(), cut.size(), nullptr, nullptr, &canvas.image,
                                            kCanvasWidth, kCanvasHeight, &report),
                  MIRELBOK_OK);
        EXPECT_FALSE(report.complete);
        EXPECT_EQ(report.rows, face.report.rows) << "the same rows as the face's own decode";
        // The expected canvas uses the reported row count. With the check above, this ties three
        // things together: the report, the plain decode and the pixels really laid down.
        EXPECT_TRUE(SameBytes(canvas.block.data(),
                              Expected(picture, 0, 0, -1, static_cast<int>(report.rows)).data(),
                              canvas.block.size(), kCanvasStride));
    }
}

TEST(PlacedDecodeArgumentsTest, RefusedBeforeAnythingIsWritten) {
    const Picture picture(13, 9, 8, 26);
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t stride;
        std::int32_t transparent;
        std::int32_t format;
        bool nullPixels;
        int32_t status;
    };
    // The buffer holds 1287 bytes. One more row needs 30 * 43 + 40 = 1330, and a width and stride
    // of 44 need 1320. A stride of 39 would fit by size, so it must be refused for being below the
    // width. In the last case two strides of SIZE_MAX / 2 + 1 wrap around to 0, and a careless sum
    // would ask for just 4 bytes.
    const Case cases[] = {
        {"key 256", kCanvasWidth, kCanvasHeight, kCanvasStride, 256, MIRELBOK_FORMAT_INDEX8, false, MIRELBOK_INVALID_ARGUMENT},
        {"key -2", kCanvasWidth, kCanvasHeight, kCanvasStride, -2, MIRELBOK_FORMAT_INDEX8, false, MIRELBOK_INVALID_ARGUMENT},
        {"RGBA canvas", kCanvasWidth, kCanvasHeight, kCanvasStride, -1, MIRELBOK_FORMAT_RGBA8, false, MIRELBOK_INVALID_ARGUMENT},
        {"no pixels", kCanvasWidth, kCanvasHeight, kCanvasStride, -1, MIRELBOK_FORMAT_INDEX8, true, MIRELBOK_INVALID_ARGUMENT},
        {"stride below the width", kCanvasWidth, kCanvasHeight, kCanvasWidth - 1, -1, MIRELBOK_FORMAT_INDEX8, false, MIRELBOK_BUFFER_TOO_SMALL},
        {"one row more than the buffer holds", kCanvasWidth, kCanvasHeight + 1, kCanvasStride, -1, MIRELBOK_FORMAT_INDEX8, false, MIRELBOK_BUFFER_TOO_SMALL},
        {"one column more than the last row holds", kCanvasStride + 1, kCanvasHeight, kCanvasStride + 1, -1, MIRELBOK_FORMAT_INDEX8, false, MIRELBOK_BUFFER_TOO_SMALL},
        {"rows past the largest size", 4, 3, SIZE_MAX / 2 + 1, -1, MIRELBOK_FORMAT_INDEX8, false, MIRELBOK_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        const std::vector<std::uint8_t> before = canvas.block;
        // Only the description of the canvas changes; the block keeps its size. That allows the
        // same comparison with `before` in all cases, even when the pixel pointer is null.
        canvas.image.stride = c.stride;
        canvas.image.format = c.format;
        if (c.nullPixels) canvas.image.pixels = nullptr;
        const mirelbok_pi_placement placement{0, 0, c.transparent};
        mirelbok_pi_report report{};
        EXPECT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            &placement, &canvas.image, c.width, c.height, &report),
                  c.status);
        // The report must carry the refusal as well, not just the return value.
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(canvas.block, before);
        EXPECT_EQ(canvas.image.palette[0], kPaletteFill) << "the palette was written";
    }
    {
        // One byte short of the canvas's extent; every other case here lends it exactly.
        Canvas canvas;
        const std::vector<std::uint8_t> before = canvas.block;
        // This lends 1286 bytes where the canvas needs 1287.
        canvas.image.size -= 1;
        EXPECT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            nullptr, &canvas.image, kCanvasWidth, kCanvasHeight,
                                            nullptr),
                  MIRELBOK_BUFFER_TOO_SMALL);
        EXPECT_EQ(canvas.block, before);
    }
    EXPECT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr, nullptr,
                                        nullptr, kCanvasWidth, kCanvasHeight, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    Canvas canvas;
    // A null pointer with a length above zero is refused as an argument, not treated as a file
    // that is cut short.
    EXPECT_EQ(mirelbok_pi_decode_placed(nullptr, 5, nullptr, nullptr, &canvas.image, kCanvasWidth,
                                        kCanvasHeight, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    // The pixel limit applies to the picture, not the canvas.
    const mirelbok_pi_decode_options tight{13 * 9 - 1, 0};
    // The limit is 116 and the picture has 117 pixels.
    EXPECT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), &tight, nullptr,
                                        &canvas.image, kCanvasWidth, kCanvasHeight, nullptr),
              MIRELBOK_TOO_MANY_PIXELS);
    // A limit of exactly 117 must pass. The canvas has 1200 pixels, so this would fail if the
    // limit were held against it.
    const mirelbok_pi_decode_options exact{13 * 9, 0};
    EXPECT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), &exact, nullptr,
                                        &canvas.image, kCanvasWidth, kCanvasHeight, nullptr),
              MIRELBOK_OK);
}

// A canvas without rows or columns takes a picture and stays as it was; its colours still come.
TEST(PlacedDecodeArgumentsTest, EmptyCanvasIsNeverWritten) {
    const Picture picture(13, 9, 8, 27);
    // Either side alone being zero is enough to make the canvas empty. The block behind it keeps
    // its full 40 x 30 storage, so a write that ignored the given size would change bytes and be
    // seen.
    for (auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{0, 30}, {40, 0}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Canvas canvas;
        const std::vector<std::uint8_t> before = canvas.block;
        EXPECT_EQ(mirelbok_pi_decode_placed(picture.file.data(), picture.file.size(), nullptr,
                                            nullptr, &canvas.image, width, height, nullptr),
                  MIRELBOK_OK);
        EXPECT_EQ(canvas.block, before);
    }
}

// ---------------------------------------------------------------------------------------
// The packed DIB

// The viewer's record for `file`, read back from its block, or empty.
std::vector<std::uint8_t> ViewerRecord(const Bytes& file) {
    // The decode reads from a path, so the bytes go to a scratch file that lasts until this
    // function returns.
    const ScratchFile scratch(file);
    const HGLOBAL block = DecodePiFile(scratch.path().c_str(), nullptr, nullptr, -1, -1, -1);
    // A refused file has no block. The empty result then equals that of FaceRecord, which lets the
    // tests compare refusals as well as pictures.
    if (block == 0) return {};
    const auto* start = static_cast<const std::uint8_t*>(GlobalLock(block));
    // The whole block is copied, as long as GlobalSize says, so a difference in length fails the
    // comparison too. The copy must come before the unlock and the free, after which the address
    // is no longer valid.
    std::vector<std::uint8_t> bytes(start, start + GlobalSize(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return bytes;
}

std::vector<std::uint8_t> FaceRecord(const Bytes& file, int32_t* status = nullptr,
                                     mirelbok_pi_report* report = nullptr) {
    // Null and 0 make an empty range below, so a refused decode gives an empty vector.
    std::uint8_t* dib = nullptr;
    std::size_t size = 0;
    const int32_t result = mirelbok_pi_decode_dib(file.data(), file.size(), nullptr, &dib, &size, report);
    if (status) *status = result;
    std::vector<std::uint8_t> bytes(dib, dib + size);
    // The block belongs to the caller and goes back through mirelbok_free, after its bytes have
    // been copied.
    mirelbok_free(dib);
    return bytes;
}

TEST(DibDecodeTest, EveryConformancePictureGivesTheViewersRecord) {
    const std::vector<std::string> names = ConformanceNames();
    // A missing folder gives an empty list, and the loop would then pass without having compared
    // anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The names come without an extension, and the pictures may have it in either case. Where
        // file names ignore case, both spellings open the same file and it is simply compared
        // twice.
        for (const char* extension : {".PI", ".pi"}) {
            const auto path = ConformanceFolder() / (name + extension);
            if (!std::filesystem::exists(path)) continue;
            const Bytes file = ReadWholeFile(path);
            const std::vector<std::uint8_t> viewer = ViewerRecord(file);
            int32_t status = 0;
            const std::vector<std::uint8_t> face = FaceRecord(file, &status);
            EXPECT_EQ(face, viewer);
            // A record must come back exactly when the status is MIRELBOK_OK: neither a refusal
            // with bytes nor a success without them passes.
            EXPECT_EQ(face.empty(), status != MIRELBOK_OK) << mirelbok_status_string(status);
        }
    }
}

TEST(DibDecodeTest, TheRecordsLayout) {
    // The width of 10 is not a multiple of four, so the rows need padding, and x, y and the
    // transparent value all differ, so that swapped fields would show.
    const Picture picture(10, 3, 4, 28, false, 16, 2, 3);
    mirelbok_pi_report report{};
    int32_t status = 0;
    const std::vector<std::uint8_t> dib = FaceRecord(picture.file, &status, &report);
    ASSERT_EQ(status, MIRELBOK_OK);
    // Each row of 10 pixels is padded to 12 bytes: 40 + 64 + 36 = 140.
    ASSERT_EQ(dib.size(), 140u) << "40 header + 16 * 4 table + 3 * 12 rows";
    // Reads four bytes at an offset in the machine's own byte order; memcpy avoids any demand on
    // alignment.
    auto field = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, dib.data() + at, 4);
        return value;
    };
    // The offsets are those of BITMAPINFOHEADER: size at 0, width at 4, height at 8, image size at
    // 20, the two resolution fields at 24 and 28, colours used at 32. The positive height marks a
    // bottom-up record. The resolution fields carry the picture's values instead: x = 16 is 0x10,
    // stored in both halves as 0x00100010.
    EXPECT_EQ(field(0), 40u);
    EXPECT_EQ(field(4), 10u);
    EXPECT_EQ(field(8), 3u);
    EXPECT_EQ(field(20), 36u);
    EXPECT_EQ(field(24), 0x00100010u) << "x in both halves";
    EXPECT_EQ(field(28), 3u) << "the transparent value";
    EXPECT_EQ(field(32), 16u);
    const std::vector<std::uint8_t> colours = TestPalette(4);
    // TestPalette stores red, green, blue, while the record's entries run blue, green, red, zero.
    // The first entry's blue at byte 40 is therefore the palette's byte 2.
    EXPECT_EQ(dib[40], colours[2]) << "blue first";
    EXPECT_EQ(dib[43], 0);
    // Bottom-up: the picture's top row is the block's last.
    EXPECT_EQ(std::vector<std::uint8_t>(dib.begin() + 128, dib.begin() + 138),
              std::vector<std::uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 10));
    EXPECT_TRUE(report.complete);
}

TEST(DibDecodeTest, CutOffFileGivesColourZeroBelowItsRows) {
    // At 64 pixels the rows need no padding, so the stride below equals the width.
    const Picture picture(64, 80, 8, 29);
    for (std::size_t size : {picture.file.size() / 4, picture.file.size() / 2}) {
        SCOPED_TRACE(size);
        const Bytes cut = Prefix(picture.file, size);
        mirelbok_pi_report report{};
        const std::vector<std::uint8_t> dib = FaceRecord(cut, nullptr, &report);
        ASSERT_FALSE(dib.empty());
        EXPECT_FALSE(report.complete);
        EXPECT_EQ(dib, ViewerRecord(cut)) << "the viewer's decode gives the same record";
        const std::size_t rows = report.rows;
        // Some rows must be decoded and some missing, or one of the two branches in the loop below
        // would go untested.
        ASSERT_GT(rows, 0u);
        ASSERT_LT(rows, 80u);
        // The pixels follow the 40 header bytes and 256 colour entries of four bytes.
        const std::uint8_t* bits = dib.data() + 40 + 1024;
        for (std::size_t row = 0; row < 80; ++row) {
            // The record is bottom-up, so picture row 0 lies at 79 * 64 = 5056 and row 79 at the
            // very start.
            const std::uint8_t* line = bits + (79 - row) * 64;
            if (row < rows)
                ASSERT_EQ(std::memcmp(line, picture.pixels.data() + row * 64, 64), 0) << row;
            else
                ASSERT_EQ(std::count(line, line + 64, 0), 64) << row;
        }
    }
}

TEST(DibDecodeTest, ArgumentsAndRefusals) {
    const Picture picture(13, 9, 8, 30);
    // The pointer starts as something other than null, and size as 99, so the checks below can
    // tell outputs that were cleared from outputs that were left alone.
    std::uint8_t* dib = reinterpret_cast<std::uint8_t*>(&dib);
    std::size_t size = 99;
    EXPECT_EQ(mirelbok_pi_decode_dib(picture.file.data(), picture.file.size(), nullptr, nullptr, &size, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    // Even when the call is refused for a missing pointer, the output that was given is cleared;
    // the next call shows the same for dib.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(mirelbok_pi_decode_dib(picture.file.data(), picture.file.size(), nullptr, &dib, nullptr, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(dib, nullptr);
    // The mark is "Pi" with a small i, so a capital one makes this no Pi file.
    const Bytes notPi = {'P', 'I', 0, 0};
    mirelbok_pi_report report{};
    EXPECT_EQ(mirelbok_pi_decode_dib(notPi.data(), notPi.size(), nullptr, &dib, &size, &report), MIRELBOK_NOT_PI);
    EXPECT_EQ(report.status, MIRELBOK_NOT_PI);
    EXPECT_EQ(dib, nullptr);
    EXPECT_EQ(size, 0u);
    const mirelbok_pi_decode_options tight{13 * 9 - 1, 0};
    EXPECT_EQ(mirelbok_pi_decode_dib(picture.file.data(), picture.file.size(), &tight, &dib, &size, nullptr),
              MIRELBOK_TOO_MANY_PIXELS);
    EXPECT_EQ(dib, nullptr);
    const mirelbok_pi_decode_options exact{13 * 9, 0};
    ASSERT_EQ(mirelbok_pi_decode_dib(picture.file.data(), picture.file.size(), &exact, &dib, &size, nullptr),
              MIRELBOK_OK);
    // Rows of 13 pixels are padded to 16 bytes, giving 40 + 1024 + 144 = 1208.
    EXPECT_EQ(size, 40u + 1024u + 9u * 16u);
    // This is the one call here that returns a block; the refused ones left dib null.
    mirelbok_free(dib);
}

}  // namespace
}  // namespace mirelbok::testing
