// Every conformance picture through gdk-pixbuf as GTK programs load it: from the file, and
// through a GdkPixbufLoader fed 1, 7 and 4096 bytes at a time, each giving the expected RGB of
// every pixel, and each area the loader announces already right when it is announced.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/plugins/gdk-pixbuf/pixbuf_test_support.h"

namespace mirelbok::testing {
namespace {

class FromFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FromFileTest, GivesTheExpectedPicture) {
    ASSERT_FALSE(GetParam().empty()) << "no conformance pictures in " << ConformanceFolder();
    const PixbufCase expected = LoadCase(GetParam());
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(expected.file.c_str(), &error);
    if (expected.picture) {
        ASSERT_NE(pixbuf, nullptr) << error->message;
        EXPECT_TRUE(SamePicture(pixbuf, expected));
        g_object_unref(pixbuf);
    } else {
        EXPECT_EQ(pixbuf, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
        EXPECT_NE(error->message[0], '\0');
        g_error_free(error);
    }
}

INSTANTIATE_TEST_SUITE_P(Conformance, FromFileTest, ::testing::ValuesIn(ConformanceNames()),
                         [](const auto& info) { return TestNameOf(info.param); });

class InChunksTest : public ::testing::TestWithParam<std::tuple<std::string, std::size_t>> {};

TEST_P(InChunksTest, GivesTheExpectedPicture) {
    const auto& [name, chunk] = GetParam();
    ASSERT_FALSE(name.empty()) << "no conformance pictures in " << ConformanceFolder();
    const PixbufCase expected = LoadCase(name);
    ChunkedLoad load;
    LoadInChunks(ReadFile(expected.file), chunk, load, &expected);
    if (!expected.picture) {
        EXPECT_FALSE(load.writesOk && load.closeOk);
        ASSERT_NE(load.error, nullptr);
        EXPECT_EQ(load.error->domain, GDK_PIXBUF_ERROR);
        EXPECT_EQ(load.preparedCalls, 0);
        return;
    }
    ASSERT_TRUE(load.writesOk && load.closeOk) << load.error->message;
    EXPECT_EQ(load.sizeCalls, 1);
    EXPECT_EQ(load.announcedWidth, expected.width);
    EXPECT_EQ(load.announcedHeight, expected.height);
    EXPECT_EQ(load.preparedCalls, 1);
    EXPECT_TRUE(SamePicture(load.pixbuf, expected));
    EXPECT_EQ(load.badUpdate, "");
    // Each row is announced once, whether it came with the data or was left colour 0.
    EXPECT_EQ(load.updatedRows, std::vector<int>(expected.height, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Conformance, InChunksTest,
    ::testing::Combine(::testing::ValuesIn(ConformanceNames()),
                       ::testing::Values(std::size_t{1}, std::size_t{7}, std::size_t{4096})),
    [](const auto& info) {
        return TestNameOf(std::get<0>(info.param)) + "_in_chunks_of_" +
               std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace mirelbok::testing
