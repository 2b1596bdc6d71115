// What a GTK program sees before and beside the pixels: which files gdk-pixbuf takes for PI
// pictures (by content, whatever their name, and not a text that starts "Pi"), pictures scaled
// to the size a host asks for, and the comment as the pixbuf's "comment" option.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins/gdk-pixbuf/pixbuf_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

Bytes TextOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct DetectionCase {
    const char* name;
    const char* fileName;
    Bytes bytes;
    bool pi;  // gdk_pixbuf_get_file_info must name the PI format, with the size below
    int width, height;
};

std::vector<DetectionCase> DetectionCases() {
    const Bytes scene = ReadFile(ConformanceFolder() / "001_scene16_64x48.PI");
    const Bytes doubled = ReadFile(ConformanceFolder() / "043_doubled_640x200.PI");
    const Bytes notes = TextOf("Pi is about 3.14159; the notes go on for a few lines.\n");
    std::string longText;
    while (longText.size() < 50000) longText += "Pi to many places, line after line of digits.\n";
    return {
        {"PictureNamedPi", "picture.pi", scene, true, 64, 48},
        {"PictureNamedDat", "picture.dat", scene, true, 64, 48},
        {"PictureWithoutExtension", "picture", scene, true, 64, 48},
        {"DoubledPictureNamedDat", "doubled.dat", doubled, true, 640, 400},
        {"TextStartingPiNamedTxt", "notes.txt", notes, false, 0, 0},
        {"TextStartingPiNamedPi", "notes.pi", notes, false, 0, 0},
        {"LongTextStartingPiNamedPi", "long-notes.pi", TextOf(longText), false, 0, 0},
    };
}

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, FileInfoNamesPiOnlyForPictures) {
    const DetectionCase& c = GetParam();
    const auto path = ScratchFolder() / c.fileName;
    WriteFile(path, c.bytes);
    int width = -1, height = -1;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    if (!c.pi) {
        if (format != nullptr) {
            gchar* name = gdk_pixbuf_format_get_name(format);
            EXPECT_STRNE(name, "pi");
            g_free(name);
        }
        return;
    }
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "pi");
    g_free(name);
    gchar** types = gdk_pixbuf_format_get_mime_types(format);
    ASSERT_NE(types, nullptr);
    EXPECT_STREQ(types[0], "image/x-pi");
    g_strfreev(types);
    // Programs that list their loaders show this field; it is the project's licence.
    gchar* license = gdk_pixbuf_format_get_license(format);
    EXPECT_STREQ(license, "MIT");
    g_free(license);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Files, DetectionTest, ::testing::ValuesIn(DetectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A loader told no type finds the PI loader from the first bytes alone.
TEST(ContentSniffingTest, LoaderWithoutTypeReadsAPicture) {
    for (const char* name : {"001_scene16_64x48", "043_doubled_640x200", "064_all_header_features"}) {
        SCOPED_TRACE(name);
        const PixbufCase expected = LoadCase(name);
        ChunkedLoad load;
        LoadInChunks(ReadFile(expected.file), 7, load, &expected, nullptr);
        ASSERT_TRUE(load.writesOk && load.closeOk) << load.error->message;
        EXPECT_TRUE(SamePicture(load.pixbuf, expected));
    }
}

struct ScaleCase {
    const char* name;
    const char* picture;
    int askWidth, askHeight;  // -1 keeps the picture's
    int width, height;        // what the pixbuf must be
};

const ScaleCase kScaleCases[] = {
    {"Halved", "001_scene16_64x48", 32, 32, 32, 24},
    {"Enlarged", "001_scene16_64x48", 200, 200, 200, 150},
    {"DoubledAtItsShownAspect", "043_doubled_640x200", 160, 160, 160, 100},
    {"NarrowLimitWins", "012_plasma256_96x96", 40, 90, 40, 40},
    {"Unscaled", "006_scene256_101x77_wild", -1, -1, 101, 77},
};

class AtSizeTest : public ::testing::TestWithParam<ScaleCase> {};

// gdk-pixbuf scales to the size its size function asks for once the module has given the
// picture's size; the result must be the whole picture scaled, as scaling the full decode gives.
TEST_P(AtSizeTest, GivesTheAskedSizeOfTheWholePicture) {
    const ScaleCase& c = GetParam();
    const PixbufCase expected = LoadCase(c.picture);
    GError* error = nullptr;
    GdkPixbuf* scaled =
        gdk_pixbuf_new_from_file_at_size(expected.file.c_str(), c.askWidth, c.askHeight, &error);
    ASSERT_NE(scaled, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(scaled), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(scaled), c.height);
    GdkPixbuf* full = gdk_pixbuf_new_from_file(expected.file.c_str(), &error);
    ASSERT_NE(full, nullptr) << error->message;
    ASSERT_TRUE(SamePicture(full, expected));
    GdkPixbuf* reference = gdk_pixbuf_scale_simple(full, c.width, c.height, GDK_INTERP_BILINEAR);
    EXPECT_EQ(RgbaOf(scaled), RgbaOf(reference));
    g_object_unref(reference);
    g_object_unref(full);
    g_object_unref(scaled);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AtSizeTest, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommentCase {
    const char* name;
    std::string stored;      // the comment bytes as the file holds them (Shift-JIS)
    const char* expected;    // the "comment" option, or null for none
};

std::vector<CommentCase> CommentCases() {
    return {
        {"Ascii", "Drawn on a PC-9801\x1A", "Drawn on a PC-9801"},
        {"ShiftJis", "Hello \x93\xfa\x96\x7b\x1A", "Hello \xe6\x97\xa5\xe6\x9c\xac"},
        {"None", "", nullptr},
    };
}

class CommentTest : public ::testing::TestWithParam<CommentCase> {};

TEST_P(CommentTest, IsThePixbufsCommentOptionOnBothPaths) {
    const CommentCase& c = GetParam();
    PiHeaderFields fields = PiHeaderOfSize(8, 4);
    fields.text = c.stored;
    const Bytes file = WritePiFile(fields, std::vector<std::uint8_t>(32, 3));
    const auto path = ScratchFolder() / (std::string("comment-") + c.name + ".pi");
    WriteFile(path, file);

    GError* error = nullptr;
    GdkPixbuf* fromFile = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(fromFile, nullptr) << error->message;
    ChunkedLoad load;
    LoadInChunks(file, 1, load);
    ASSERT_NE(load.pixbuf, nullptr);
    for (GdkPixbuf* pixbuf : {fromFile, load.pixbuf}) {
        const char* comment = gdk_pixbuf_get_option(pixbuf, "comment");
        if (c.expected == nullptr) {
            EXPECT_EQ(comment, nullptr);
        } else {
            ASSERT_NE(comment, nullptr);
            EXPECT_STREQ(comment, c.expected);
        }
    }
    g_object_unref(fromFile);
}

INSTANTIATE_TEST_SUITE_P(Comments, CommentTest, ::testing::ValuesIn(CommentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
