// `pitool convert` of a large file cut off at every tenth of its length and around every
// multiple of the decoder's input buffer (40176 bytes, where a refill begins): the rows the data
// holds exactly as in the whole file, colour 0 below them, a warning that counts them and exit
// status 3; the whole file as before, status 0 and no word.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kLarge = fs::path(CONFORMANCE_DIR) / "072_plasma256_640x480_wild.PI";
constexpr std::size_t kInputBuffer = 40176;

class CutOffTest : public ScratchFolderTest {};

TEST_F(CutOffTest, RealRowsExactColourZeroBelowWarningAndStatus) {
    const Bytes whole = ReadBytes(kLarge);
    ASSERT_GT(whole.size(), 3 * kInputBuffer) << "the file must span several buffers";
    const FaceDecode complete = DecodeWithFace(whole);
    ASSERT_EQ(complete.status, MIRELBOK_OK);
    ASSERT_TRUE(complete.report.complete);
    const std::uint32_t width = complete.info.width;
    const std::uint32_t height = complete.info.height;

    std::set<std::size_t> cuts;
    for (std::size_t tenth = 1; tenth <= 10; ++tenth) cuts.insert(whole.size() * tenth / 10);
    for (std::size_t at = kInputBuffer; at < whole.size(); at += kInputBuffer)
        for (std::size_t cut : {at - 1, at, at + 1}) cuts.insert(cut);

    std::uint32_t rowsBefore = 0;
    bool somePartRows = false;  // a cut that falls inside the pixel data, past its first rows
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string input = PathOf("cut.pi");
        const std::string output = PathOf("cut.png");
        WriteBytes(input, file);
        // How many rows the data holds, as the face counts them in this process.
        const FaceDecode face = DecodeWithFace(file);
        ASSERT_EQ(face.status, MIRELBOK_OK);
        const std::uint32_t rows = face.report.rows;
        EXPECT_GE(rows, rowsBefore) << "more data never gives fewer rows";
        rowsBefore = rows;

        const ToolRun run = RunPitool({"convert", input, output});
        IndexedPng png;
        std::string error;
        ASSERT_TRUE(ReadIndexedPng(ReadBytes(output), png, error)) << error;
        ASSERT_EQ(png.width, width);
        ASSERT_EQ(png.height, height);
        if (cut == whole.size()) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(png.pixels == complete.pixels);
            continue;
        }
        ASSERT_FALSE(face.report.complete);
        ASSERT_LT(rows, height);
        somePartRows = somePartRows || rows > 0;
        EXPECT_EQ(run.exitStatus, 3) << run.err;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_TRUE(lines[0].starts_with("pitool: warning: " + input + ": ")) << lines[0];
        EXPECT_NE(lines[0].find(" " + std::to_string(rows) + " of " + std::to_string(height) +
                                " rows"),
                  std::string::npos)
            << lines[0];

        const std::size_t real = std::size_t{rows} * width;
        EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.begin() + real,
                               complete.pixels.begin()))
            << "the rows the data holds are the whole file's";
        EXPECT_TRUE(std::all_of(png.pixels.begin() + real, png.pixels.end(),
                                [](std::uint8_t index) { return index == 0; }))
            << "every row below them is colour 0";
    }
    EXPECT_TRUE(somePartRows);
}

}  // namespace
}  // namespace mirelbok::testing
