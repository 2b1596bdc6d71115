// Files cut short, the inputs that once broke the decoder, damaged copies of good files and
// headers at the loader's size limit, on both of the loader's paths: each gives a clean error
// or a picture, never a crash, and a file cut inside its pixels gives the rows it holds.
#include <gtest/gtest.h>

#include <random>

#include "mirelbok/pi.h"
#include "tests/plugins/gdk-pixbuf/pixbuf_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

// Both paths on `bytes`: gdk_pixbuf_new_from_file on a copy, and a loader fed 7 bytes at a time.
struct BothPaths {
    GdkPixbuf* fromFile = nullptr;
    GError* fileError = nullptr;
    ChunkedLoad chunked;
    ~BothPaths() {
        g_clear_object(&fromFile);
        g_clear_error(&fileError);
    }
};

void LoadBothWays(const Bytes& bytes, const std::string& fileName, BothPaths& result,
                  std::size_t chunk = 7) {
    const auto path = ScratchFolder() / fileName;
    WriteFile(path, bytes);
    result.fromFile = gdk_pixbuf_new_from_file(path.c_str(), &result.fileError);
    LoadInChunks(bytes, chunk, result.chunked);
}

class CutOffTest : public ::testing::TestWithParam<const char*> {};

// Cut inside the header: a corrupt-image error. Cut anywhere after it: the whole picture's size,
// the rows decoded from what is there as the full file gives them, colour 0 below.
TEST_P(CutOffTest, GivesAnErrorInsideTheHeaderAndTheRowsItHoldsAfterIt) {
    const PixbufCase expected = LoadCase(GetParam());
    const Bytes file = ReadFile(expected.file);
    mirelbok_pi_info info{};
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK);
    const std::size_t header = info.header_size;
    for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, header / 2, header - 1, header,
                                  header + 1, header + (file.size() - header) / 3,
                                  file.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(file.size()));
        const Bytes part(file.begin(), file.begin() + cut);
        BothPaths loaded;
        LoadBothWays(part, "cut.pi", loaded);
        if (cut < header) {
            EXPECT_EQ(loaded.fromFile, nullptr);
            ASSERT_NE(loaded.fileError, nullptr);
            EXPECT_TRUE(g_error_matches(loaded.fileError, GDK_PIXBUF_ERROR,
                                        GDK_PIXBUF_ERROR_CORRUPT_IMAGE))
                << loaded.fileError->message;
            ASSERT_NE(loaded.chunked.error, nullptr);
            EXPECT_TRUE(g_error_matches(loaded.chunked.error, GDK_PIXBUF_ERROR,
                                        GDK_PIXBUF_ERROR_CORRUPT_IMAGE))
                << loaded.chunked.error->message;
            EXPECT_EQ(loaded.chunked.preparedCalls, 0);
            continue;
        }
        // How many rows the data holds, as the face counts them.
        std::vector<std::uint8_t> indices(std::size_t{info.width} * info.height);
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, indices.data(), info.width,
                                indices.size(), {}};
        mirelbok_pi_report report{};
        ASSERT_EQ(mirelbok_pi_decode(part.data(), part.size(), nullptr, &image, &report),
                  MIRELBOK_OK);
        PixbufCase partial = expected;
        const bool colour0Clear = expected.alpha && (info.transparent & 0xFF) == 0;
        for (std::size_t row = report.rows; row < info.height; ++row) {
            for (std::size_t x = 0; x < info.width; ++x) {
                std::uint8_t* pixel = &partial.rgba[(row * info.width + x) * 4];
                std::copy(image.palette, image.palette + 3, pixel);
                pixel[3] = colour0Clear ? 0 : 0xFF;
            }
        }
        ASSERT_NE(loaded.fromFile, nullptr) << loaded.fileError->message;
        EXPECT_TRUE(SamePicture(loaded.fromFile, partial));
        ASSERT_TRUE(loaded.chunked.closeOk) << loaded.chunked.error->message;
        EXPECT_TRUE(SamePicture(loaded.chunked.pixbuf, partial));
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CutOffTest,
                         ::testing::Values("001_scene16_64x48", "012_plasma256_96x96",
                                           "043_doubled_640x200", "054_long_comment",
                                           "071_plasma256_640x480"),
                         [](const auto& info) { return TestNameOf(info.param); });

enum class Outcome { kPicture, kTooLarge };

struct FoundInput {
    const char* file;
    Outcome outcome;
};

const FoundInput kFoundInputs[] = {
    {"all_ones_largest.pi", Outcome::kTooLarge},
    {"length_code_of_ones.pi", Outcome::kPicture},
    {"off_canvas_keyed.pi", Outcome::kPicture},
};

class FoundInputTest : public ::testing::TestWithParam<FoundInput> {};

TEST_P(FoundInputTest, IsHandledOnBothPaths) {
    const FoundInput& c = GetParam();
    const Bytes file = ReadFile(RegressionFolder() / c.file);
    ASSERT_FALSE(file.empty());
    mirelbok_pi_info info{};
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK);
    BothPaths loaded;
    LoadBothWays(file, c.file, loaded, 1);
    if (c.outcome == Outcome::kTooLarge) {
        EXPECT_EQ(loaded.fromFile, nullptr);
        EXPECT_TRUE(g_error_matches(loaded.fileError, GDK_PIXBUF_ERROR,
                                    GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY));
        EXPECT_TRUE(g_error_matches(loaded.chunked.error, GDK_PIXBUF_ERROR,
                                    GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY));
        // The size is given, since a host may ask for the picture smaller; at full size it
        // is refused before a pixbuf is prepared.
        EXPECT_EQ(loaded.chunked.sizeCalls, 1);
        EXPECT_EQ(loaded.chunked.preparedCalls, 0);
        return;
    }
    for (GdkPixbuf* pixbuf : {loaded.fromFile, loaded.chunked.pixbuf}) {
        ASSERT_NE(pixbuf, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), static_cast<int>(info.width));
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), static_cast<int>(info.height));
    }
    EXPECT_EQ(RgbaOf(loaded.fromFile), RgbaOf(loaded.chunked.pixbuf));
}

INSTANTIATE_TEST_SUITE_P(Regressions, FoundInputTest, ::testing::ValuesIn(kFoundInputs),
                         [](const auto& info) { return TestNameOf(info.param.file); });

// Every PI file kept in the regression folder, those found since the table above was written
// among them (a fuzzing find is added there, whichever target found it): an error on both paths
// or the same picture on both, never a crash.
TEST(RegressionFolderTest, EveryFileGivesAnErrorOrTheSamePictureOnBothPaths) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(RegressionFolder())) {
        if (entry.path().extension() != ".pi") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        BothPaths loaded;
        LoadBothWays(ReadFile(entry.path()), entry.path().filename().string(), loaded);
        ASSERT_EQ(loaded.fromFile == nullptr, loaded.chunked.pixbuf == nullptr || !loaded.chunked.closeOk);
        if (loaded.fromFile == nullptr) {
            ASSERT_NE(loaded.fileError, nullptr);
            EXPECT_EQ(loaded.fileError->domain, GDK_PIXBUF_ERROR);
            continue;
        }
        EXPECT_EQ(RgbaOf(loaded.fromFile), RgbaOf(loaded.chunked.pixbuf));
    }
    EXPECT_GE(files, 3);
}

// Good files with bytes changed, inserted and cut, the same for every run: each gives an error
// in gdk-pixbuf's domain or a picture of at most the format's size, the same on both paths.
TEST(DamagedFileTest, GivesAnErrorOrAPictureOnBothPaths) {
    std::mt19937 random(14);
    int pictures = 0, errors = 0;
    for (const char* name : {"002_scene256_64x48", "041_doubled_h3", "064_all_header_features",
                             "067_null_copies_overlong"}) {
        const Bytes good = ReadFile(LoadCase(name).file);
        for (int round = 0; round < 60; ++round) {
            Bytes bad = good;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes && !bad.empty(); ++i) {
                const std::size_t at = random() % bad.size();
                switch (random() % 4) {
                case 0: bad[at] = static_cast<std::uint8_t>(random()); break;
                case 1: bad[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                case 2: bad.insert(bad.begin() + at, static_cast<std::uint8_t>(random())); break;
                default: bad.resize(at); break;
                }
            }
            SCOPED_TRACE(std::string(name) + " damaged, round " + std::to_string(round));
            BothPaths loaded;
            LoadBothWays(bad, "damaged.pi", loaded);
            if (loaded.fromFile == nullptr) {
                ASSERT_NE(loaded.fileError, nullptr);
                EXPECT_EQ(loaded.fileError->domain, GDK_PIXBUF_ERROR);
                EXPECT_EQ(loaded.chunked.pixbuf == nullptr || !loaded.chunked.closeOk, true);
                ++errors;
                continue;
            }
            ++pictures;
            EXPECT_LE(gdk_pixbuf_get_width(loaded.fromFile), 4096);
            EXPECT_LE(gdk_pixbuf_get_height(loaded.fromFile), 32767);
            ASSERT_TRUE(loaded.chunked.closeOk) << loaded.chunked.error->message;
            EXPECT_EQ(RgbaOf(loaded.fromFile), RgbaOf(loaded.chunked.pixbuf));
        }
    }
    // Both outcomes must occur, or the damage does not reach where it should.
    EXPECT_GT(pictures, 0);
    EXPECT_GT(errors, 0);
}

struct LimitCase {
    const char* name;
    int storedHeight;
    bool doubled;
    bool accepted;
};

// The loader takes at most 4096 x 16384 pixels as shown at full size, doubled rows counted
// twice.
const LimitCase kLimitCases[] = {
    {"AtTheLimit", 16384, false, true},
    {"OneRowOver", 16385, false, false},
    {"DoubledAtTheLimit", 8192, true, true},
    {"DoubledOneStoredRowOver", 8193, true, false},
};

class SizeLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SizeLimitTest, IsCheckedBeforeAFullSizePixbufIsMade) {
    const LimitCase& c = GetParam();
    PiHeaderFields fields = PiHeaderOfSize(4096, c.storedHeight);
    if (c.doubled) fields.aspect[0] = 2, fields.aspect[1] = 1;
    const Bytes header = WritePiHeader(fields);
    const int shown = c.doubled ? 2 * c.storedHeight : c.storedHeight;
    const auto path = ScratchFolder() / (std::string("limit-") + c.name + ".pi");
    WriteFile(path, header);
    int width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    if (c.accepted) {
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(width, 4096);
        EXPECT_EQ(height, shown);
        return;
    }
    // The size is given (a host may ask for it smaller, which is made: shrunk_load_test.cpp),
    // but the picture at that size is refused before any pixbuf is prepared.
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(height, shown);
    ChunkedLoad load;
    LoadInChunks(header, 4096, load);
    EXPECT_EQ(load.sizeCalls, 1);
    EXPECT_EQ(load.preparedCalls, 0);
    EXPECT_TRUE(g_error_matches(load.error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY))
        << (load.error ? load.error->message : "no error");
}

INSTANTIATE_TEST_SUITE_P(Headers, SizeLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
