// gdk-pixbuf-thumbnailer, the thumbnailer GNOME runs for every type a gdk-pixbuf loader takes,
// on PI files through the loader built here: a PNG of the asked size that is the picture
// scaled, or a clean failure with no file, within a bounded time.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/plugins/gdk-pixbuf/pixbuf_test_support.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

struct ThumbnailCase {
    const char* name;
    fs::path input;
    int size;
    bool made;           // a thumbnail must be made, of the size below
    int width, height;
};

std::vector<ThumbnailCase> ThumbnailCases() {
    const fs::path notes = ScratchFolder() / "thumbnail-notes.pi";
    const std::string text = "Pi is about 3.14159.\n";
    WriteFile(notes, Bytes(text.begin(), text.end()));
    // The conformance set's header of no rows, made wider than the thumbnail's square.
    const fs::path noRowsWide = ScratchFolder() / "thumbnail-no-rows-wide.pi";
    Bytes noRows = ReadFile(ConformanceFolder() / "047_height0.PI");
    noRows[13] = 300 >> 8;  // the width, big-endian, after the tag
    noRows[14] = 300 & 0xFF;
    WriteFile(noRowsWide, noRows);
    return {
        {"NoRows", ConformanceFolder() / "047_height0.PI", 64, false, 0, 0},
        {"NoRowsWiderThanTheSquare", noRowsWide, 64, false, 0, 0},
        {"Picture", ConformanceFolder() / "001_scene16_64x48.PI", 32, true, 32, 24},
        {"Doubled", ConformanceFolder() / "043_doubled_640x200.PI", 64, true, 64, 40},
        {"Transparent", ConformanceFolder() / "064_all_header_features.PI", 48, true, 0, 0},
        {"CutShort", ConformanceFolder() / "076_truncated_50000.PI", 64, true, 64, 48},
        {"BadSignature", ConformanceFolder() / "081_bad_magic_PI.PI", 64, false, 0, 0},
        // Above the full-size limit, but shrunk as it is decoded.
        {"Largest", RegressionFolder() / "all_ones_largest.pi", 64, true, 8, 64},
        {"TextStartingPi", notes, 64, false, 0, 0},
    };
}

class ThumbnailerTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailerTest, MakesTheScaledPictureOrFailsCleanly) {
    const ThumbnailCase& c = GetParam();
    const fs::path output = ScratchFolder() / (std::string("thumbnail-") + c.name + ".png");
    fs::remove(output);
    const std::string size = std::to_string(c.size);
    std::vector<std::string> arguments = {"timeout", "60"};
    // The sanitizer build's module needs its run-time in the thumbnailer too.
    std::istringstream environment(MIRELBOK_GDK_HOST_ENVIRONMENT);
    std::string setting;
    std::vector<std::string> prefix;
    while (environment >> setting) prefix.push_back(setting);
    if (!prefix.empty()) {
        arguments.insert(arguments.begin(), "env");
        arguments.insert(arguments.begin() + 1, prefix.begin(), prefix.end());
    }
    for (const std::string& argument :
         {std::string(MIRELBOK_GDK_THUMBNAILER), std::string("-s"), size, c.input.string(),
          output.string()})
        arguments.push_back(argument);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // The child inherits GDK_PIXBUF_MODULE_FILE and XDG_DATA_HOME from main().
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, &errors, &status, &error))
        << error->message;
    const std::string messages = errors ? errors : "";
    g_free(errors);
    ASSERT_TRUE(WIFEXITED(status)) << "the thumbnailer was killed: " << messages;
    ASSERT_NE(WEXITSTATUS(status), 124) << "the thumbnailer did not finish within 60 seconds";
    if (!c.made) {
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_NE(messages, "");
        if (std::string(c.name).rfind("NoRows", 0) == 0)
            EXPECT_NE(messages.find("no rows"), std::string::npos) << messages;
        return;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << messages;
    GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file(output.c_str(), &error);
    ASSERT_NE(thumbnail, nullptr) << error->message;
    GdkPixbuf* reference = gdk_pixbuf_new_from_file_at_size(c.input.c_str(), c.size, c.size, &error);
    ASSERT_NE(reference, nullptr) << error->message;
    if (c.width != 0) {
        EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), c.width);
        EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), c.height);
    }
    // The thumbnail is the picture as gdk-pixbuf scales it, written losslessly.
    EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), gdk_pixbuf_get_width(reference));
    EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), gdk_pixbuf_get_height(reference));
    EXPECT_EQ(gdk_pixbuf_get_has_alpha(thumbnail), gdk_pixbuf_get_has_alpha(reference));
    EXPECT_EQ(RgbaOf(thumbnail), RgbaOf(reference));
    g_object_unref(reference);
    g_object_unref(thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Files, ThumbnailerTest, ::testing::ValuesIn(ThumbnailCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
