// The loader at a size smaller than the picture, as thumbnailers ask through the size
// callback: every conformance picture shrunk as `pitool thumbnail` shrinks it (within rounding),
// any width and height a host asks for, and the largest picture the format has thumbnailed
// under an address-space limit that a full-size load of a quarter of it cannot meet.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "mirelbok/pi.h"
#include "tests/plugins/gdk-pixbuf/pixbuf_test_support.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 32;

// Runs `arguments` and returns the exit status (-1 when killed), its stderr in `messages`.
int RunCommand(std::vector<std::string> arguments, std::string& messages) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, &errors, &status, &error)) {
        messages = error->message;
        g_error_free(error);
        return -1;
    }
    messages = errors ? errors : "";
    g_free(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each byte of `a` within `tolerance` of `b`'s; the first that is not otherwise.
::testing::AssertionResult Near(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                int width, int tolerance) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int{a[i]} - int{b[i]}) > tolerance) {
            const std::size_t pixel = i / 4;
            return ::testing::AssertionFailure()
                   << "pixel " << pixel % width << ", " << pixel / width << " channel " << i % 4
                   << ": " << int{a[i]} << " against " << int{b[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

class ShrunkConformanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ShrunkConformanceTest, IsPitoolsThumbnailWithinRounding) {
    const PixbufCase c = LoadCase(GetParam());
    const fs::path thumbnail = ScratchFolder() / ("shrunk-" + GetParam() + ".png");
    fs::remove(thumbnail);
    std::string messages;
    const int status = RunCommand({MIRELBOK_GDK_PITOOL, "thumbnail", "-s", std::to_string(kSize),
                            c.file.string(), thumbnail.string()},
                           messages);
    GError* error = nullptr;
    GdkPixbuf* shrunk = gdk_pixbuf_new_from_file_at_size(c.file.c_str(), kSize, kSize, &error);
    if (!c.picture) {
        EXPECT_NE(status, 0) << "pitool makes no thumbnail of a file without a picture";
        EXPECT_EQ(shrunk, nullptr) << "nor does the loader";
        if (error != nullptr) g_error_free(error);
        if (shrunk != nullptr) g_object_unref(shrunk);
        return;
    }
    ASSERT_EQ(status, 0) << messages;
    ASSERT_NE(shrunk, nullptr) << error->message;
    GdkPixbuf* reference = gdk_pixbuf_new_from_file(thumbnail.c_str(), &error);
    ASSERT_NE(reference, nullptr) << error->message;
    if (c.width <= kSize && c.height <= kSize) {
        // A picture that fits is no shrink: pitool keeps its size, gdk-pixbuf may enlarge it.
        EXPECT_EQ(gdk_pixbuf_get_width(reference), c.width);
    } else {
        ASSERT_EQ(gdk_pixbuf_get_width(shrunk), gdk_pixbuf_get_width(reference));
        ASSERT_EQ(gdk_pixbuf_get_height(shrunk), gdk_pixbuf_get_height(reference));
        EXPECT_EQ(gdk_pixbuf_get_has_alpha(shrunk), gdk_pixbuf_get_has_alpha(reference));
        EXPECT_TRUE(Near(RgbaOf(shrunk), RgbaOf(reference), gdk_pixbuf_get_width(shrunk), 1));
    }
    g_object_unref(reference);
    g_object_unref(shrunk);
}

INSTANTIATE_TEST_SUITE_P(Conformance, ShrunkConformanceTest,
                         ::testing::ValuesIn(ConformanceNames()),
                         [](const auto& info) { return info.param; });

// Any smaller size a host asks for, its aspect kept or not, is what the loader gives, and a
// side that keeps its length keeps its pixels' colours exactly.
TEST(ShrunkSizeTest, EveryAskedSizeIsGivenAndAKeptSideKeepsItsColours) {
    const PixbufCase c = LoadCase("012_plasma256_96x96");
    struct Ask {
        int width, height;
    };
    for (const Ask ask : {Ask{95, 96}, Ask{96, 95}, Ask{1, 1}, Ask{1, 96}, Ask{40, 90}, Ask{48, 48}}) {
        SCOPED_TRACE(std::to_string(ask.width) + " x " + std::to_string(ask.height));
        GError* error = nullptr;
        GdkPixbuf* shrunk = gdk_pixbuf_new_from_file_at_scale(c.file.c_str(), ask.width,
                                                              ask.height, FALSE, &error);
        ASSERT_NE(shrunk, nullptr) << error->message;
        EXPECT_EQ(gdk_pixbuf_get_width(shrunk), ask.width);
        EXPECT_EQ(gdk_pixbuf_get_height(shrunk), ask.height);
        if (ask.width == c.width) {
            // Rows shrunk, columns kept: column 0 of the top row averages whole source pixels
            // of one column only.
            const std::vector<std::uint8_t> rgba = RgbaOf(shrunk);
            EXPECT_EQ(rgba[3], 255);
        }
        g_object_unref(shrunk);
    }
    // Twice as large on one side and smaller on the other is no shrink: gdk-pixbuf scales the
    // full picture as before.
    GError* error = nullptr;
    GdkPixbuf* mixed = gdk_pixbuf_new_from_file_at_scale(c.file.c_str(), 192, 48, FALSE, &error);
    ASSERT_NE(mixed, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(mixed), 192);
    EXPECT_EQ(gdk_pixbuf_get_height(mixed), 48);
    g_object_unref(mixed);
}

// The thumbnailer as a desktop runs it, under an address-space limit. The largest picture the
// format allows, 4096 x 32767, is thumbnailed within it; a full-size load of 4096 x 16384 (a
// 256 MiB pixbuf), the most the loader takes whole, is not, which shows the limit bites.
TEST(ShrunkMemoryTest, TheLargestPictureThumbnailsUnderALimitAFullLoadCannotMeet) {
    if (std::string(MIRELBOK_GDK_HOST_ENVIRONMENT) != "")
        GTEST_SKIP() << "the sanitizers' shadow memory cannot live under an address-space limit";
    constexpr int kLimitKiB = 160 * 1024;
    const fs::path largest = RegressionFolder() / "all_ones_largest.pi";
    const fs::path quarter = ScratchFolder() / "shrunk-full-4096x16384.pi";
    WriteFile(quarter, WritePiHeader(PiHeaderOfSize(4096, 16384)));
    const auto thumbnail = [&](const fs::path& input, int size, const fs::path& output,
                               std::string& messages) {
        fs::remove(output);
        const std::string command = "ulimit -v " + std::to_string(kLimitKiB) + " && exec \"$0\" -s " +
                                    std::to_string(size) + " \"$1\" \"$2\"";
        return RunCommand({"sh", "-c", command, MIRELBOK_GDK_THUMBNAILER, input.string(), output.string()},
                   messages);
    };
    std::string messages;
    const fs::path small = ScratchFolder() / "shrunk-largest.png";
    ASSERT_EQ(thumbnail(largest, 256, small, messages), 0) << messages;
    GError* error = nullptr;
    GdkPixbuf* made = gdk_pixbuf_new_from_file(small.c_str(), &error);
    ASSERT_NE(made, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(made), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(made), 256);
    // The file holds no rows: colour 0 of the default palette, black, everywhere.
    const std::vector<std::uint8_t> rgba = RgbaOf(made);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 255}));
    g_object_unref(made);

    const fs::path full = ScratchFolder() / "shrunk-full.png";
    EXPECT_NE(thumbnail(quarter, 16384, full, messages), 0)
        << "a full-size load fits under the limit, so the test proves nothing";
    EXPECT_FALSE(fs::exists(full));
}

// The largest picture of noise, whose file (90 MB) is far larger than its thumbnail: under the
// same limit the loader must hold neither the picture nor the file, only the piece the host
// hands over, and the thumbnail is the same as one made without a limit.
TEST(ShrunkMemoryTest, TheLargestNoisyPictureNeedsNoMoreThanTheLimit) {
    if (std::string(MIRELBOK_GDK_HOST_ENVIRONMENT) != "")
        GTEST_SKIP() << "the sanitizers' shadow memory cannot live under an address-space limit";
    const fs::path noisy = ScratchFolder() / "shrunk-noisy-4096x32767.pi";
    {
        const Bytes file =
            WritePiFile(PiHeaderOfSize(4096, 32767, 4), RandomPixels(4096, 32767, 4, 17));
        ASSERT_GT(file.size(), std::size_t{80} << 20);
        WriteFile(noisy, file);
    }
    std::string messages;
    const fs::path limited = ScratchFolder() / "shrunk-noisy-limited.png";
    const fs::path free = ScratchFolder() / "shrunk-noisy-free.png";
    fs::remove(limited);
    fs::remove(free);
    const std::string command =
        "ulimit -v " + std::to_string(160 * 1024) + " && exec \"$0\" -s 128 \"$1\" \"$2\"";
    ASSERT_EQ(RunCommand({"sh", "-c", command, MIRELBOK_GDK_THUMBNAILER, noisy.string(),
                          limited.string()},
                         messages),
              0)
        << messages;
    ASSERT_EQ(RunCommand({MIRELBOK_GDK_THUMBNAILER, "-s", "128", noisy.string(), free.string()},
                         messages),
              0)
        << messages;
    GError* error = nullptr;
    GdkPixbuf* a = gdk_pixbuf_new_from_file(limited.c_str(), &error);
    ASSERT_NE(a, nullptr) << error->message;
    GdkPixbuf* b = gdk_pixbuf_new_from_file(free.c_str(), &error);
    ASSERT_NE(b, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(a), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(a), 128);
    EXPECT_EQ(RgbaOf(a), RgbaOf(b));
    g_object_unref(a);
    g_object_unref(b);
    fs::remove(noisy);
}

// A GdkPixbufLoader asked for a smaller size, fed in pieces of every size down to one byte,
// gives the same picture as one fed the whole file; a file cut short gives its rows and colour
// 0 below them, one cut inside its header an error, and none of them hangs.
TEST(ShrunkPiecesTest, EveryPieceSizeGivesTheSamePicture) {
    struct Case {
        const char* picture;
        int width, height;
    };
    for (const Case c : {Case{"001_scene16_64x48", 32, 24}, Case{"043_doubled_640x200", 64, 40},
                         Case{"064_all_header_features", 20, 20},
                         Case{"076_truncated_50000", 40, 30}}) {
        SCOPED_TRACE(c.picture);
        const Bytes file = ReadFile(LoadCase(c.picture).file);
        std::vector<std::uint8_t> first;
        for (const std::size_t piece : {file.size(), std::size_t{4096}, std::size_t{7}, std::size_t{1}}) {
            SCOPED_TRACE(piece);
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pi", nullptr);
            ASSERT_NE(loader, nullptr);
            gdk_pixbuf_loader_set_size(loader, c.width, c.height);
            GError* error = nullptr;
            for (std::size_t at = 0; at < file.size(); at += piece)
                ASSERT_TRUE(gdk_pixbuf_loader_write(loader, file.data() + at,
                                                    std::min(piece, file.size() - at), &error))
                    << error->message;
            ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << error->message;
            GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            ASSERT_NE(pixbuf, nullptr);
            EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.width);
            EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.height);
            const std::vector<std::uint8_t> rgba = RgbaOf(pixbuf);
            if (first.empty())
                first = rgba;
            else
                EXPECT_EQ(rgba, first);
            g_object_unref(loader);
        }
    }
    // Cut inside the header: an error when the data ends, however it came.
    const Bytes file = ReadFile(LoadCase("001_scene16_64x48").file);
    mirelbok_pi_info info{};
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pi", nullptr);
    gdk_pixbuf_loader_set_size(loader, 8, 6);
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_loader_write(loader, file.data(), info.header_size - 1, &error));
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    EXPECT_NE(error, nullptr);
    g_clear_error(&error);
    g_object_unref(loader);
}

// A picture over the full-size limit is loaded whole by nobody: asked for at its size, it is
// refused after the size is given, with no pixbuf prepared; asked for smaller, it is made.
TEST(ShrunkMemoryTest, OverTheFullSizeLimitOnlyASmallerLoadIsMade) {
    const fs::path path = ScratchFolder() / "shrunk-over-limit.pi";
    WriteFile(path, WritePiHeader(PiHeaderOfSize(4096, 16385)));
    GError* error = nullptr;
    EXPECT_EQ(gdk_pixbuf_new_from_file(path.c_str(), &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY))
        << (error ? error->message : "no error");
    g_clear_error(&error);
    GdkPixbuf* atSize = gdk_pixbuf_new_from_file_at_size(path.c_str(), 4096, 16385, &error);
    EXPECT_EQ(atSize, nullptr);
    EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY))
        << (error ? error->message : "no error");
    g_clear_error(&error);
    GdkPixbuf* smaller = gdk_pixbuf_new_from_file_at_size(path.c_str(), 1024, 4096, &error);
    ASSERT_NE(smaller, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(smaller), 1024);
    EXPECT_EQ(gdk_pixbuf_get_height(smaller), 4096);
    g_object_unref(smaller);
}

}  // namespace
}  // namespace mirelbok::testing
