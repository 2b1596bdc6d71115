// The decode that hands rows over one at a time: every row once, in order, the same as the
// buffer decode gives, on every conformance picture and sample, doubled rows twice, colour 0
// for rows a file cut short never holds, and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// The tests decode through mirelbok_pi_decoder_decode_rows with a callback that appends each row
// to a Collected, then hold the result against the index8 pixels of DecodeThroughFace. DecodeRows
// runs the whole cycle of open, decode and close, and between open and decode it copies the
// header's width into the collector, which is the callback's only source for a row's length.
// ExpectSameAsTheBufferDecode compares statuses, reports, row order, pixels and palette of both
// decodes. The nested decode and the refusals drive a decoder by hand, so they set the collector's
// width themselves.
struct Collected {
    // Must be set before the decode starts: with 0 left here, Collect would note the row numbers
    // but append no pixels.
    std::uint32_t width = 0;
    std::vector<std::uint8_t> pixels;  // the rows, in the order they came
    std::vector<std::uint32_t> rows;   // the index each came with
};

void Collect(void* user, const std::uint8_t* indices, std::uint32_t row) {
    auto& collected = *static_cast<Collected*>(user);
    collected.pixels.insert(collected.pixels.end(), indices, indices + collected.width);
    collected.rows.push_back(row);
}

struct RowsDecode {
    // Both statuses start as a failure, so a step that was not reached cannot pass for a success.
    int32_t openStatus = MIRELBOK_INVALID_ARGUMENT;
    int32_t status = MIRELBOK_INVALID_ARGUMENT;
    mirelbok_pi_info info{};
    mirelbok_pi_report report{};
    Collected collected;
    // Room for 256 colours of 3 bytes. The 0xEE filling makes bytes the decode did not write stand
    // out when the palette is compared.
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0xEE);
};

RowsDecode DecodeRows(const Bytes& file, unsigned seed) {
    RowsDecode result;
    ChunkedReader reader(file, seed);
    mirelbok_pi_decoder* decoder = nullptr;
    result.openStatus = mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &result.info);
    // A failed open leaves nothing to decode or close; status keeps its starting value.
    if (result.openStatus != MIRELBOK_OK) return result;
    result.collected.width = result.info.width;
    result.status = mirelbok_pi_decoder_decode_rows(decoder, nullptr, Collect, &result.collected,
                                                    result.palette.data(), &result.report);
    mirelbok_pi_decoder_close(decoder);
    return result;
}

// The ASSERTs here return only from this helper, so a calling loop goes on with its next file or
// cut.
void ExpectSameAsTheBufferDecode(const Bytes& file) {
    const FaceDecode whole = DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false,
                                               FaceInput::kReadFunction);
    const RowsDecode rows = DecodeRows(file, 7);
    ASSERT_EQ(rows.openStatus, whole.openStatus);
    // Being refused in the same way counts as agreement, and there are no rows to compare.
    if (whole.openStatus != MIRELBOK_OK) return;
    ASSERT_EQ(rows.status, whole.status);
    if (whole.status != MIRELBOK_OK) return;
    EXPECT_EQ(rows.report.complete, whole.report.complete);
    EXPECT_EQ(rows.report.rows, whole.report.rows);
    EXPECT_EQ(rows.report.stored_rows, whole.report.stored_rows);
    // The expected numbers are 0 to height - 1, where height counts doubled rows. A file cut short
    // must still deliver them all.
    std::vector<std::uint32_t> order(rows.info.height);
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    EXPECT_EQ(rows.collected.rows, order) << "every row once, top first";
    EXPECT_EQ(rows.collected.pixels, whole.pixels);
    EXPECT_EQ(rows.palette, whole.palette);
}

class DecodeRowsConformanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodeRowsConformanceTest, GivesTheBufferDecodesRows) {
    ExpectSameAsTheBufferDecode(ReadWholeFile(ConformanceFolder() / (GetParam() + ".PI")));
}

INSTANTIATE_TEST_SUITE_P(Conformance, DecodeRowsConformanceTest,
                         ::testing::ValuesIn(ConformanceNames()),
                         [](const auto& info) { return TestNameOf(info.param); });

TEST(DecodeRowsTest, SamplesGiveTheBufferDecodesRows) {
    for (const std::string& name : SampleNames()) {
        SCOPED_TRACE(name);
        ExpectSameAsTheBufferDecode(ReadWholeFile(SamplesFolder() / name));
    }
}

// Cut at every length from the end of the header on: the rows the data holds, then colour 0.
TEST(DecodeRowsTest, AFileCutShortGivesItsRowsThenColourZero) {
    const Bytes file = WritePiFile(PiHeaderOfSize(64, 40, 4), RandomPixels(64, 40, 4, 3));
    // The lambda uses EXPECT because ASSERT needs a function that returns void, and this one
    // returns the info.
    const mirelbok_pi_info info = [&] {
        mirelbok_pi_info probed{};
        EXPECT_EQ(mirelbok_pi_probe(file.data(), file.size(), &probed), MIRELBOK_OK);
        return probed;
    }();
    // The cuts lie 37 bytes apart and stop below the full size, so each one lacks at least the
    // last byte and the report must say incomplete.
    for (std::size_t size = info.header_size; size < file.size(); size += 37) {
        SCOPED_TRACE(size);
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        ExpectSameAsTheBufferDecode(cut);
        const RowsDecode rows = DecodeRows(cut, 2);
        EXPECT_EQ(rows.report.complete, 0);
        // Rows are 64 pixels wide, so with 10 real rows the check for colour 0 starts at pixel
        // 640.
        for (std::size_t at = std::size_t{rows.report.rows} * 64; at < rows.collected.pixels.size(); ++at)
            ASSERT_EQ(rows.collected.pixels[at], 0) << "row " << at / 64;
    }
}

TEST(DecodeRowsTest, DoubledRowsComeTwice) {
    PiHeaderFields fields = PiHeaderOfSize(16, 5, 4);
    // An aspect of 2 to 1 is what marks the rows as doubled: the 5 stored rows come out as 10.
    fields.aspect[0] = 2, fields.aspect[1] = 1;
    const Bytes file = WritePiFile(fields, RandomPixels(16, 5, 4, 9));
    const RowsDecode rows = DecodeRows(file, 1);
    ASSERT_EQ(rows.status, MIRELBOK_OK);
    ASSERT_EQ(rows.collected.rows.size(), 10u);
    // Stored row n arrives as rows 2n and 2n + 1, so each even row must equal the one after it.
    for (std::size_t row = 0; row < 10; row += 2)
        EXPECT_EQ(std::memcmp(&rows.collected.pixels[row * 16], &rows.collected.pixels[(row + 1) * 16], 16), 0)
            << row;
    ExpectSameAsTheBufferDecode(file);
}

// A row function may decode another picture on the same thread: each decode keeps its own.
struct Nested {
    Collected outer;
    // Borrowed: the inner file must outlive the outer decode.
    const Bytes* inner = nullptr;
    std::vector<std::uint8_t> innerPixels;
};

void DecodeInside(void* user, const std::uint8_t* indices, std::uint32_t row) {
    auto& nested = *static_cast<Nested*>(user);
    Collect(&nested.outer, indices, row);
    // Decodes the inner picture once, in the middle of the outer one: rows 0 and 1 have been
    // handed over and ten are still to come.
    if (row != 1) return;
    const RowsDecode inner = DecodeRows(*nested.inner, 3);
    nested.innerPixels = inner.collected.pixels;
}

TEST(DecodeRowsTest, ARowFunctionMayDecodeAnotherPicture) {
    const Bytes outerFile = WritePiFile(PiHeaderOfSize(32, 12, 4), RandomPixels(32, 12, 4, 4));
    const Bytes innerFile = WritePiFile(PiHeaderOfSize(20, 9, 8), RandomPixels(20, 9, 8, 5));
    Nested nested;
    nested.inner = &innerFile;
    // DecodeRows is not used for the outer picture, so its width is filled in by hand.
    nested.outer.width = 32;
    ChunkedReader reader(outerFile, 4);
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info{};
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
    EXPECT_EQ(mirelbok_pi_decoder_decode_rows(decoder, nullptr, DecodeInside, &nested, nullptr, nullptr),
              MIRELBOK_OK);
    mirelbok_pi_decoder_close(decoder);
    EXPECT_EQ(nested.outer.pixels,
              DecodeThroughFace(outerFile, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes).pixels);
    EXPECT_EQ(nested.innerPixels,
              DecodeThroughFace(innerFile, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes).pixels);
}

TEST(DecodeRowsTest, RefusesWhatItCannotDo) {
    const Bytes file = WritePiFile(PiHeaderOfSize(40, 30, 4), RandomPixels(40, 30, 4, 6));
    Collected collected;
    collected.width = 40;
    mirelbok_pi_report report{};
    EXPECT_EQ(mirelbok_pi_decoder_decode_rows(nullptr, nullptr, Collect, &collected, nullptr, &report),
              MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MIRELBOK_INVALID_ARGUMENT);

    // The reader comes in by reference because the decoder goes on reading from it after the open;
    // it has to live until the decoder is closed.
    const auto open = [&](ChunkedReader& reader) {
        mirelbok_pi_decoder* decoder = nullptr;
        mirelbok_pi_info info{};
        EXPECT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
        return decoder;
    };
    // This one decoder serves the rest of the test: a call refused for its arguments or its pixel
    // limit must leave it able to decode.
    ChunkedReader noFunction(file, 1);
    mirelbok_pi_decoder* decoder = open(noFunction);
    EXPECT_EQ(mirelbok_pi_decoder_decode_rows(decoder, nullptr, nullptr, nullptr, nullptr, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    // The limit on pixels, each side of the picture's 1200.
    mirelbok_pi_decode_options options{};
    options.max_pixels = 1199;
    EXPECT_EQ(mirelbok_pi_decoder_decode_rows(decoder, &options, Collect, &collected, nullptr, &report),
              MIRELBOK_TOO_MANY_PIXELS);
    // The limit has to be checked before the first row is handed over.
    EXPECT_TRUE(collected.rows.empty());
    options.max_pixels = 1200;
    EXPECT_EQ(mirelbok_pi_decoder_decode_rows(decoder, &options, Collect, &collected, nullptr, &report),
              MIRELBOK_OK);
    EXPECT_EQ(collected.rows.size(), 30u);
    // One decode per decoder: the data is used up.
    EXPECT_EQ(mirelbok_pi_decoder_decode_rows(decoder, nullptr, Collect, &collected, nullptr, &report),
              MIRELBOK_INVALID_ARGUMENT);
    // Still the 30 rows of the first decode: the refused second one called the row function no
    // further.
    EXPECT_EQ(collected.rows.size(), 30u);
    mirelbok_pi_decoder_close(decoder);
}

}  // namespace
}  // namespace mirelbok::testing
