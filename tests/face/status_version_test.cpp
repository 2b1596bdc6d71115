// mirelbok_status_string for every status and for unknown ones, and the library's version
// against the header's and the project's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "mirelbok/pi.h"

#ifndef MIRELBOK_FACE_PROJECT_VERSION
#error "MIRELBOK_FACE_PROJECT_VERSION must hold the project's version"
#endif

namespace {

// Takes each listed status through mirelbok_status_string and checks the sentences against one
// another and against the one for unknown values, then ties the version number, its text and the
// build's version together. A status added to the library must be added to this array too, or
// these tests pass over it.
constexpr int32_t kStatuses[] = {
    MIRELBOK_OK,                 MIRELBOK_NOT_PI,           MIRELBOK_BAD_PLANES,
    MIRELBOK_TRUNCATED,          MIRELBOK_WIDTH_OUT_OF_RANGE, MIRELBOK_HEIGHT_OUT_OF_RANGE,
    MIRELBOK_HEADER_TOO_LONG,    MIRELBOK_INVALID_ARGUMENT, MIRELBOK_BUFFER_TOO_SMALL,
    MIRELBOK_TOO_MANY_PIXELS,    MIRELBOK_READ_FAILED,      MIRELBOK_NO_MEMORY,
    MIRELBOK_ENCODE_REFUSED,     MIRELBOK_WRITE_FAILED,     MIRELBOK_CANNOT_OPEN,
};

TEST(StatusStringTest, EveryStatusHasItsOwnSentence) {
    // Held as a std::string, so that the comparisons below go by content and not by pointer.
    const std::string unknown = mirelbok_status_string(-1000);
    std::set<std::string> seen;
    for (const int32_t status : kStatuses) {
        const char* text = mirelbok_status_string(status);
        ASSERT_NE(text, nullptr) << status;
        EXPECT_GT(std::strlen(text), 5u) << status;
        EXPECT_NE(text, unknown) << "status " << status << " reads as an unknown one";
        // The second member is false when the set already holds the text, which is how a sentence
        // used twice shows.
        EXPECT_TRUE(seen.insert(text).second) << "status " << status << " shares its text: " << text;
    }
}

// The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int.
TEST(StatusStringTest, UnknownStatuses) {
    const std::string unknown = mirelbok_status_string(-1000);
    EXPECT_FALSE(unknown.empty());
    // The gaps between the known values, the values around them and the extremes.
    for (const int32_t status : {1, -1, -30, -36, -37, -39, -48, 2147483647, -2147483647 - 1}) {
        const char* text = mirelbok_status_string(status);
        ASSERT_NE(text, nullptr) << status;
        EXPECT_EQ(text, unknown) << status;
    }
}

TEST(VersionTest, LibraryHeaderAndProjectAgree) {
    EXPECT_EQ(mirelbok_version(), static_cast<uint32_t>(MIRELBOK_VERSION_NUMBER));
    ASSERT_NE(mirelbok_version_string(), nullptr);
    EXPECT_STREQ(mirelbok_version_string(), MIRELBOK_VERSION_STRING);
    char composed[32];
    // The number packs three parts at bits 16, 8 and 0: 0x010203 prints as 1.2.3.
    std::snprintf(composed, sizeof composed, "%u.%u.%u", mirelbok_version() >> 16,
                  (mirelbok_version() >> 8) & 0xFF, mirelbok_version() & 0xFF);
    EXPECT_STREQ(mirelbok_version_string(), composed) << "the number and the text disagree";
    EXPECT_STREQ(MIRELBOK_VERSION_STRING, MIRELBOK_FACE_PROJECT_VERSION)
        << "the header's version is not the project's (CMakeLists.txt)";
}

}  // namespace
