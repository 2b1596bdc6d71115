// Whole pictures cut short: every tenth of the file, around each 40176-byte fill boundary and
// one byte before the end. Through the face the rows the data completes are the picture's own
// and every row below is colour 0. One test per picture of the conformance set and samples/.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/face/face_test_support.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

struct Picture {
    std::string label;
    fs::path path;
    bool fromOurEncoder;  // samples/: no byte of the file is left unread by a whole decode
};

// Only whole pictures with rows are cut: the files the face decodes completely.
bool IsWholePicture(const fs::path& path) {
    const Bytes file = ReadWholeFile(path);
    mirelbok_pi_info info;
    if (mirelbok_pi_probe(file.data(), file.size(), &info) != MIRELBOK_OK || info.height == 0)
        return false;
    std::vector<std::uint8_t> pixels(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
    mirelbok_pi_report report{};
    return mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, &report) == MIRELBOK_OK &&
           report.complete;
}

std::vector<Picture> Pictures() {
    std::vector<Picture> pictures;
    for (const std::string& name : ConformanceNames()) {
        fs::path pi = ConformanceFolder() / (name + ".PI");
        if (IsWholePicture(pi)) pictures.push_back({"conformance_" + name, pi, false});
    }
    for (const std::string& name : SampleNames())
        if (IsWholePicture(SamplesFolder() / name))
            pictures.push_back({"sample_" + name, SamplesFolder() / name, true});
    if (pictures.empty()) pictures.push_back({"", {}, false});  // one case that reports it
    return pictures;
}

// The lengths to cut at, below the file's own: tenths, the bytes around fill boundaries,
// and the last byte gone.
std::vector<std::size_t> CutLengths(std::size_t size) {
    std::set<std::size_t> cuts;
    for (std::size_t k = 1; k < 10; ++k) cuts.insert(size * k / 10);
    for (std::size_t boundary = 40176; boundary - 2 < size; boundary += 40176)
        for (std::size_t at = boundary - 2; at <= boundary + 2; ++at)
            if (at < size) cuts.insert(at);
    if (size > 0) cuts.insert(size - 1);
    return {cuts.begin(), cuts.end()};
}

struct CutVariant {
    const char* name;
    int32_t format;
    bool transparentAlpha;
    FaceInput input;
};

constexpr CutVariant kCutVariants[] = {
    {"index8 from bytes", MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes},
    {"index8 from a read function", MIRELBOK_FORMAT_INDEX8, false, FaceInput::kReadFunction},
    {"rgba8 with transparent alpha from bytes", MIRELBOK_FORMAT_RGBA8, true, FaceInput::kBytes},
    {"rgba8 from a read function", MIRELBOK_FORMAT_RGBA8, false, FaceInput::kReadFunction},
};

void PrintTo(const Picture& picture, std::ostream* out) { *out << picture.label; }

class CutOffTest : public ::testing::TestWithParam<Picture> {};

TEST_P(CutOffTest, RealRowsThenColourZero) {
    ASSERT_FALSE(GetParam().label.empty()) << "no whole pictures in " << ConformanceFolder()
                                           << " and " << SamplesFolder();
    const Bytes file = ReadWholeFile(GetParam().path);
    const FaceDecode whole = DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes);
    ASSERT_EQ(whole.status, MIRELBOK_OK);
    ASSERT_TRUE(whole.report.complete);

    const std::size_t width = whole.info.width;
    const std::size_t height = whole.info.height;
    std::uint32_t previousRows = 0;
    for (const std::size_t length : CutLengths(file.size())) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(file.size()) + " bytes");
        const Bytes cut = Prefix(file, length);
        if (length < whole.info.header_size) {
            const FaceDecode face = DecodeThroughFace(cut, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes);
            EXPECT_EQ(face.status, MIRELBOK_TRUNCATED) << "the data ends inside the header";
            continue;
        }
        const DibDecode viewer = DecodeToNewDib(cut, DibInput::kFile);
        ASSERT_TRUE(viewer.made);
        std::uint32_t rows = 0;
        for (std::size_t v = 0; v < std::size(kCutVariants); ++v) {
            const CutVariant& variant = kCutVariants[v];
            SCOPED_TRACE(variant.name);
            const FaceDecode face = DecodeThroughFace(cut, variant.format, variant.transparentAlpha,
                                                      variant.input, static_cast<unsigned>(length + v));
            ASSERT_EQ(face.status, MIRELBOK_OK) << mirelbok_status_string(face.status);
            EXPECT_TRUE(face.paddingIntact);
            if (v == 0) rows = face.report.rows;
            EXPECT_EQ(face.report.rows, rows) << "the sources disagree on the rows";
            EXPECT_EQ(face.report.rows, face.report.stored_rows * (whole.info.doubled ? 2 : 1));
            if (GetParam().fromOurEncoder) {
                EXPECT_FALSE(face.report.complete);
            }
            if (face.report.complete) {
                // The cut took only bytes the decode never needed.
                EXPECT_EQ(face.report.rows, height);
            } else {
                EXPECT_LT(face.report.rows, height);
            }

            // The expected rows: the whole picture's down to the real rows, colour 0 below.
            std::vector<std::uint8_t> indices = whole.pixels;
            std::fill(indices.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(face.report.rows, height) * width),
                      indices.end(), 0);
            const std::size_t realBytes = std::min<std::size_t>(face.report.rows, height) * width;
            if (variant.format == MIRELBOK_FORMAT_INDEX8) {
                EXPECT_TRUE(SameBytes(face.pixels.data(), indices.data(), indices.size(), width));
                // The viewer's decode of the same bytes gives the same rows as far as both
                // delivered: it leaves out the rows of a group it did not finish, and may go
                // on with bytes of its last fill.
                const std::size_t viewerRows =
                    std::size_t{viewer.report.rowsDelivered} * (whole.info.doubled ? 2 : 1);
                EXPECT_TRUE(SameBytes(face.pixels.data(), viewer.pixels.data(),
                                      std::min(realBytes, viewerRows * width), width));
            } else {
                const int clear = variant.transparentAlpha ? ClearIndex(whole.info) : -1;
                const std::vector<std::uint8_t> rgba = ToRgba(indices, whole.info.palette, clear);
                EXPECT_TRUE(SameBytes(face.pixels.data(), rgba.data(), rgba.size(), 4 * width));
            }
        }
        EXPECT_GE(rows, previousRows) << "a longer cut gave fewer rows";
        previousRows = rows;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CutOffTest, ::testing::ValuesIn(Pictures()),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                             return info.param.label.empty() ? std::string("PicturesMissing")
                                                             : TestNameOf(info.param.label);
                         });

}  // namespace
}  // namespace mirelbok::testing
