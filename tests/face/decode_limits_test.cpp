// The face's decode against its arguments and limits: null arguments, formats, strides and
// buffer sizes at the edge, the pixel limit, pictures without rows, and the size fields' limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// Tries the decode functions with arguments, buffers and pictures on both sides of what they
// accept. PictureFile writes a small file from seeded random pixels, and DecodeInto decodes it
// into a buffer filled with this value, either from the bytes in one call or by open, decode and
// close on a read function. Bytes that still hold the value afterwards were left alone, which is
// how the tests judge refusals and row padding. The parameterised suites compute sizes from the
// offsets in a table row and expect that row's status.
constexpr std::uint8_t kUnwritten = 0xCD;

// `height` counts stored rows; `doubled` sets the aspect to 2:1, which makes the decode show each
// of them twice. A test that calls RandomPixels with the same size, planes and seed gets the
// indices that went into the file.
Bytes PictureFile(int width, int height, int planes, unsigned seed, bool doubled = false) {
    PiHeaderFields fields = PiHeaderOfSize(width, height, planes);
    if (doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    return Prefix(WritePiFile(fields, RandomPixels(width, height, planes, seed)), ~std::size_t{0});
}

// A decode into a buffer of exactly `size` bytes that start as kUnwritten.
struct Attempt {
    int32_t status;
    mirelbok_pi_report report;
    std::vector<std::uint8_t> buffer;
    bool Untouched() const {
        for (const std::uint8_t b : buffer)
            if (b != kUnwritten) return false;
        return true;
    }
};

// Stride and size are passed on as given, even when they don't fit each other, but the size told
// to the decode is the true length of the buffer. A `maxPixels` of 0 sets no limit of the caller's
// own.
Attempt DecodeInto(const Bytes& file, int32_t format, std::size_t stride, std::size_t size,
                   std::uint64_t maxPixels = 0, FaceInput input = FaceInput::kBytes) {
    Attempt attempt{MIRELBOK_OK, {}, std::vector<std::uint8_t>(size, kUnwritten)};
    mirelbok_pi_image image{format, attempt.buffer.empty() ? nullptr : attempt.buffer.data(), stride, size, {}};
    const mirelbok_pi_decode_options options{maxPixels, 0};
    // Filled with nonzero bytes so that a status or `complete` of 0 found later was written by the
    // decode and not left from the start.
    std::memset(&attempt.report, 0x5A, sizeof attempt.report);
    if (input == FaceInput::kBytes) {
        attempt.status = mirelbok_pi_decode(file.data(), file.size(), &options, &image, &attempt.report);
        return attempt;
    }
    ChunkedReader reader(file, 3);
    mirelbok_pi_decoder* decoder = nullptr;
    attempt.status = mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, nullptr);
    if (attempt.status != MIRELBOK_OK) return attempt;
    attempt.status = mirelbok_pi_decoder_decode(decoder, &options, &image, &attempt.report);
    // Only open was given the reader, so the reader has to live until the decoder is closed.
    // Closing comes before the return whatever the decode answered.
    mirelbok_pi_decoder_close(decoder);
    return attempt;
}

TEST(DecodeArgumentsTest, NullArguments) {
    const Bytes file = PictureFile(8, 4, 4, 1);
    std::vector<std::uint8_t> pixels(32);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 8, pixels.size(), {}};
    mirelbok_pi_report report;
    std::memset(&report, 0x5A, sizeof report);
    EXPECT_EQ(mirelbok_pi_decode(nullptr, file.size(), nullptr, &image, &report), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(report.complete, 0);
    EXPECT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, nullptr, &report), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MIRELBOK_INVALID_ARGUMENT);
    // No bytes at all is data that ends before the header.
    EXPECT_EQ(mirelbok_pi_decode(nullptr, 0, nullptr, &image, &report), MIRELBOK_TRUNCATED);
    EXPECT_EQ(report.status, MIRELBOK_TRUNCATED);
    // Options and report may be left out.
    EXPECT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr), MIRELBOK_OK);

    // Points at something that is no decoder and is not null, so that the null found after the
    // failed open must have been stored by it.
    mirelbok_pi_decoder* decoder = reinterpret_cast<mirelbok_pi_decoder*>(&image);
    mirelbok_pi_info info;
    EXPECT_EQ(mirelbok_pi_decoder_open(nullptr, nullptr, &decoder, &info), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(decoder, nullptr) << "a failed open leaves the decoder null";
    // The same reader serves the open that succeeds below, so the refused open in between must not
    // take bytes from it, or the later one would miss the start of the header.
    ChunkedReader reader(file, 1);
    EXPECT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, nullptr, &info), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(mirelbok_pi_decoder_decode(nullptr, nullptr, &image, &report), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MIRELBOK_INVALID_ARGUMENT);
    mirelbok_pi_decoder_close(nullptr);

    // The info may be left out of open; the image may not be left out of decode.
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, nullptr), MIRELBOK_OK);
    EXPECT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, nullptr, &report), MIRELBOK_INVALID_ARGUMENT);
    mirelbok_pi_decoder_close(decoder);
}

TEST(DecodeArgumentsTest, NullPixelsAreRefused) {
    const Bytes file = PictureFile(8, 4, 4, 1);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, nullptr, 8, 32, {}};
    const int32_t status = mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr);
    EXPECT_TRUE(status == MIRELBOK_INVALID_ARGUMENT || status == MIRELBOK_BUFFER_TOO_SMALL)
        << mirelbok_status_string(status);
}

TEST(DecodeArgumentsTest, UnknownFormats) {
    const Bytes file = PictureFile(8, 4, 4, 1);
    for (const int32_t format : {-1, 2, 3, 0x7FFFFFFF}) {
        for (const FaceInput input : {FaceInput::kBytes, FaceInput::kReadFunction}) {
            // Stride 32 and size 128 are enough for four bytes per pixel (8 x 4 = 32, times 4
            // rows), so the format is the only ground for refusal.
            const Attempt attempt = DecodeInto(file, format, 32, 128, 0, input);
            EXPECT_EQ(attempt.status, MIRELBOK_INVALID_ARGUMENT) << "format " << format;
            EXPECT_EQ(attempt.report.status, MIRELBOK_INVALID_ARGUMENT);
            EXPECT_TRUE(attempt.Untouched());
        }
    }
}

// The buffer's stride and size, a case on each side of each edge, for both formats.
struct BufferCase {
    const char* name;
    int32_t format;
    std::ptrdiff_t strideBeyondRow;  // stride = the row's bytes + this
    std::ptrdiff_t sizeBeyondNeeded; // size = (height - 1) x stride + row bytes + this
    int32_t status;
};

class DecodeBufferTest : public ::testing::TestWithParam<BufferCase> {};

// index8_size_one_short gives a row of 13 bytes, a stride of 16 and a size of 6 x 16 + 13 - 1 =
// 108, one byte less than the last row needs. An accepted decode fills the pixels; the padding and
// what lies past the last row keep their fill.
TEST_P(DecodeBufferTest, StrideAndSize) {
    const BufferCase& c = GetParam();
    constexpr int kWidth = 13;
    constexpr int kHeight = 7;
    const Bytes file = PictureFile(kWidth, kHeight, 8, 2);
    const std::vector<std::uint8_t> indices = RandomPixels(kWidth, kHeight, 8, 2);
    const std::size_t bytesPerPixel = c.format == MIRELBOK_FORMAT_RGBA8 ? 4 : 1;
    const std::size_t row = kWidth * bytesPerPixel;
    // The offset is signed and the row unsigned: -1 is converted to the largest size_t and the sum
    // wraps round to the right value, 13 - 1 = 12.
    const std::size_t stride = row + c.strideBeyondRow;
    const std::size_t size = (kHeight - 1) * stride + row + c.sizeBeyondNeeded;
    for (const FaceInput input : {FaceInput::kBytes, FaceInput::kReadFunction}) {
        SCOPED_TRACE(input == FaceInput::kBytes ? "from bytes" : "from a read function");
        const Attempt attempt = DecodeInto(file, c.format, stride, size, 0, input);
        EXPECT_EQ(attempt.status, c.status) << mirelbok_status_string(attempt.status);
        EXPECT_EQ(attempt.report.status, c.status);
        if (c.status != MIRELBOK_OK) {
            EXPECT_TRUE(attempt.Untouched()) << "a refused decode wrote into the buffer";
            EXPECT_EQ(attempt.report.complete, 0);
            continue;
        }
        EXPECT_EQ(attempt.report.complete, 1);
        EXPECT_EQ(attempt.report.rows, static_cast<std::uint32_t>(kHeight));
        for (int r = 0; r < kHeight; ++r) {
            const std::uint8_t* got = attempt.buffer.data() + r * stride;
            // A pixel is judged by its first byte, at x times the bytes per pixel. For RGBA8 that
            // is the first of the three bytes of its palette entry: index 5 has its entry at byte
            // 15.
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(got[x * bytesPerPixel], c.format == MIRELBOK_FORMAT_INDEX8
                                                      ? indices[r * kWidth + x]
                                                      : TestPalette(8)[3 * indices[r * kWidth + x]])
                    << "row " << r << ", column " << x;
            // The last row is left out because the buffer may end right after its pixels; reading
            // on to the stride there would leave the vector.
            for (std::size_t i = row; r + 1 < kHeight && i < stride; ++i)
                EXPECT_EQ(got[i], kUnwritten) << "padding of row " << r;
        }
        // Runs only where the case adds bytes: index8_size_one_more has 6 x 16 + 13 + 1 = 110, so
        // byte 109 is checked.
        for (std::size_t i = (kHeight - 1) * stride + row; i < size; ++i)
            EXPECT_EQ(attempt.buffer[i], kUnwritten) << "past the last row";
    }
}

// A short stride also enters the computed size, so the two agree and the stride alone is at fault.
// An RGBA8 row is 13 x 4 = 52 bytes, and 52 - 39 = 13 is the stride an INDEX8 row would need.
const BufferCase kBufferCases[] = {
    {"index8_stride_one_short", MIRELBOK_FORMAT_INDEX8, -1, 0, MIRELBOK_BUFFER_TOO_SMALL},
    {"index8_stride_exact", MIRELBOK_FORMAT_INDEX8, 0, 0, MIRELBOK_OK},
    {"index8_stride_longer", MIRELBOK_FORMAT_INDEX8, 5, 0, MIRELBOK_OK},
    {"index8_size_one_short", MIRELBOK_FORMAT_INDEX8, 3, -1, MIRELBOK_BUFFER_TOO_SMALL},
    {"index8_size_exact", MIRELBOK_FORMAT_INDEX8, 3, 0, MIRELBOK_OK},
    {"index8_size_one_more", MIRELBOK_FORMAT_INDEX8, 3, 1, MIRELBOK_OK},
    {"rgba8_stride_one_short", MIRELBOK_FORMAT_RGBA8, -1, 0, MIRELBOK_BUFFER_TOO_SMALL},
    {"rgba8_stride_of_index8", MIRELBOK_FORMAT_RGBA8, -39, 0, MIRELBOK_BUFFER_TOO_SMALL},
    {"rgba8_stride_exact", MIRELBOK_FORMAT_RGBA8, 0, 0, MIRELBOK_OK},
    {"rgba8_stride_not_a_multiple_of_4", MIRELBOK_FORMAT_RGBA8, 3, 0, MIRELBOK_OK},
    {"rgba8_size_one_short", MIRELBOK_FORMAT_RGBA8, 0, -1, MIRELBOK_BUFFER_TOO_SMALL},
    {"rgba8_size_exact", MIRELBOK_FORMAT_RGBA8, 0, 0, MIRELBOK_OK},
};

INSTANTIATE_TEST_SUITE_P(Buffers, DecodeBufferTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The needed size is 3 x stride + 8. Computed in size_t it would wrap to 5 for the first stride,
// to 10 for the second and to about half the range for the third. These are below the stated size,
// so a check that let the product wrap would accept strides that lead far past the 64 real bytes.
TEST(DecodeArgumentsTest, StrideThatOverflowsTheSize) {
    const Bytes file = PictureFile(8, 4, 4, 1);
    std::vector<std::uint8_t> pixels(64, kUnwritten);
    for (const std::size_t stride : {~std::size_t{0}, ~std::size_t{0} / 3 + 1, ~std::size_t{0} / 2}) {
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), stride, ~std::size_t{0}, {}};
        EXPECT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr),
                  MIRELBOK_BUFFER_TOO_SMALL) << "stride " << stride;
    }
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(64, kUnwritten));
}

// The pixel limit counts the rows as shown, a doubled picture's twice.
struct LimitCase {
    const char* name;
    bool doubled;
    std::int64_t beyondPixels;  // max_pixels = width x shown height + this
    int32_t status;
};

class DecodePixelLimitTest : public ::testing::TestWithParam<LimitCase> {};

// The doubled picture stores 10 x 6 = 60 pixels but shows 120, so doubled_one_below sets a limit
// of 119 and must be refused although the stored pixels would fit.
TEST_P(DecodePixelLimitTest, MaxPixels) {
    constexpr int kWidth = 10;
    constexpr int kStored = 6;
    const Bytes file = PictureFile(kWidth, kStored, 4, 4, GetParam().doubled);
    const std::size_t height = GetParam().doubled ? 2 * kStored : kStored;
    const std::uint64_t limit = kWidth * height + GetParam().beyondPixels;
    for (const FaceInput input : {FaceInput::kBytes, FaceInput::kReadFunction}) {
        const Attempt attempt = DecodeInto(file, MIRELBOK_FORMAT_INDEX8, kWidth, kWidth * height, limit, input);
        EXPECT_EQ(attempt.status, GetParam().status) << mirelbok_status_string(attempt.status);
        if (GetParam().status != MIRELBOK_OK) {
            EXPECT_TRUE(attempt.Untouched());
        }
    }
}

const LimitCase kLimitCases[] = {
    {"one_below", false, -1, MIRELBOK_TOO_MANY_PIXELS},
    {"exactly", false, 0, MIRELBOK_OK},
    {"one_above", false, 1, MIRELBOK_OK},
    {"doubled_one_below", true, -1, MIRELBOK_TOO_MANY_PIXELS},
    {"doubled_exactly", true, 0, MIRELBOK_OK},
};

INSTANTIATE_TEST_SUITE_P(Limits, DecodePixelLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same 60 pixels are accepted under 0 and refused under 1: 0 lifts the caller's limit instead
// of allowing no pixels.
TEST(DecodeArgumentsTest, MaxPixelsZeroIsTheFormatsLimit) {
    const Bytes file = PictureFile(10, 6, 4, 4);
    EXPECT_EQ(DecodeInto(file, MIRELBOK_FORMAT_INDEX8, 10, 60, 0).status, MIRELBOK_OK);
    EXPECT_EQ(DecodeInto(file, MIRELBOK_FORMAT_INDEX8, 10, 60, 1).status, MIRELBOK_TOO_MANY_PIXELS);
}

TEST(DecodeArgumentsTest, PictureWithoutRows) {
    PiHeaderFields fields = PiHeaderOfSize(8, 0, 4);
    Bytes file = WritePiHeader(fields);
    file.insert(file.end(), {0xFF, 0x00, 0xAA});
    for (const FaceInput input : {FaceInput::kBytes, FaceInput::kReadFunction}) {
        for (const int32_t format : {MIRELBOK_FORMAT_INDEX8, MIRELBOK_FORMAT_RGBA8}) {
            const FaceDecode face = DecodeThroughFace(file, format, false, input);
            ASSERT_EQ(face.status, MIRELBOK_OK) << mirelbok_status_string(face.status);
            EXPECT_EQ(face.info.height, 0u);
            EXPECT_EQ(face.report.complete, 1);
            EXPECT_EQ(face.report.rows, 0u);
            EXPECT_EQ(face.report.stored_rows, 0u);
            // The face's palette has room for 256 colours, 768 bytes; the 16 of this picture fill
            // 48 and the rest must be zero.
            std::vector<std::uint8_t> palette = TestPalette(4);
            palette.resize(768, 0);
            EXPECT_EQ(face.palette, palette);
        }
    }
    // No buffer is needed, whatever stride is given.
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, nullptr, 0, 0, {}};
    EXPECT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr), MIRELBOK_OK);
}

// Pictures at the edges of the size fields, decoded whole.
struct EdgeCase {
    const char* name;
    int width, storedHeight;
    bool doubled;
    int32_t status;
};

class DecodeSizeEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DecodeSizeEdgeTest, DecodesOrRefuses) {
    const EdgeCase& c = GetParam();
    // Odd widths are written with 8 planes and even ones with 4, so the widths in the table cover
    // both depths.
    const int planes = c.width % 2 ? 8 : 4;
    PiHeaderFields fields = PiHeaderOfSize(c.width, c.storedHeight, planes);
    if (c.doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    // The writer needs width 2 or more: a narrower picture gets the header of its width in
    // front of a stream written for width 2.
    PiHeaderFields writable = fields;
    writable.width = std::max(c.width, 2);
    // Has the width the writer was given. For accepted cases that equals c.width, which the row
    // offsets below depend on; for width 1 the rows are 2 wide and the test returns before using
    // them.
    const std::vector<std::uint8_t> stored = RandomPixels(writable.width, c.storedHeight, planes, 6);
    Bytes file = WritePiFile(writable, stored);
    if (c.width < 2) {
        Bytes header = WritePiHeader(fields);
        header.insert(header.end(), file.begin() + static_cast<std::ptrdiff_t>(WritePiHeader(writable).size()),
                      file.end());
        file = header;
    }
    const FaceDecode face = DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes);
    EXPECT_EQ(face.status, c.status) << mirelbok_status_string(face.status);
    const FaceDecode streamed = DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kReadFunction);
    EXPECT_EQ(streamed.status, c.status);
    if (c.status != MIRELBOK_OK) return;
    ASSERT_EQ(face.info.height, static_cast<std::uint32_t>(c.storedHeight * (c.doubled ? 2 : 1)));
    EXPECT_EQ(face.report.complete, 1);
    std::vector<std::uint8_t> shown;
    for (int r = 0; r < c.storedHeight; ++r)
        for (int copy = 0; copy < (c.doubled ? 2 : 1); ++copy)
            shown.insert(shown.end(), stored.begin() + r * c.width, stored.begin() + (r + 1) * c.width);
    // Stops the test on a wrong length, since the comparison after it reads shown.size() bytes
    // from the decoded pixels.
    ASSERT_EQ(face.pixels.size(), shown.size());
    EXPECT_TRUE(SameBytes(face.pixels.data(), shown.data(), shown.size(), c.width));
    EXPECT_EQ(streamed.pixels, face.pixels);
}

// The height limit holds for rows as shown: 2 x 16383 = 32766 is accepted, while 16384 stored rows
// would give 32768, one above the largest height, and are refused though 16384 alone would fit.
// The tall cases are 2 pixels wide, which keeps them at about 65,000 pixels.
const EdgeCase kEdgeCases[] = {
    {"width_1", 1, 4, false, MIRELBOK_WIDTH_OUT_OF_RANGE},
    {"width_2", 2, 4, false, MIRELBOK_OK},
    {"width_3", 3, 5, false, MIRELBOK_OK},
    {"width_4096", 4096, 5, false, MIRELBOK_OK},
    {"width_4096_doubled", 4096, 3, true, MIRELBOK_OK},
    {"width_4097", 4097, 4, false, MIRELBOK_WIDTH_OUT_OF_RANGE},
    {"height_32767", 2, 32767, false, MIRELBOK_OK},
    {"height_32768", 2, 32768, false, MIRELBOK_HEIGHT_OUT_OF_RANGE},
    {"doubled_16383", 2, 16383, true, MIRELBOK_OK},
    {"doubled_16384", 2, 16384, true, MIRELBOK_HEIGHT_OUT_OF_RANGE},
};

INSTANTIATE_TEST_SUITE_P(Sizes, DecodeSizeEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
