// The committed sample pictures: each is what make_samples writes today, pitool shows every
// pixel of it as drawn, and its header has the feature the sample is there to show.
#include <gtest/gtest.h>

#include <map>

#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// Checks committed sample files against a table of expected sizes, colour counts and info fields.
// Every test runs once per SampleCase and finds its file through Committed(). Two of them first
// run the generator into the scratch folder, one to compare the .pi files byte for byte, the other
// to use the .raw file as the expected pixels of the converted PNG. The third needs only the
// output of pitool info.
struct SampleCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t shownHeight;
    std::size_t colours;
    std::map<std::string, std::string> features;  // info fields that show what it is for
};

// GoogleTest prints a parameter through this operator, so a failure names the sample instead of
// dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SampleCase& c) { return out << c.name; }

const SampleCase kSamples[] = {
    {"scene16", 640, 400, 16, {{"planes", "4 (16 colours)"}}},
    {"gradient256", 320, 200, 256, {{"planes", "8 (256 colours)"}}},
    {"doubled16",
     320,
     200,
     16,
     {{"size", "320 x 100 (shown as 320 x 200: every row doubled)"},
      {"aspect", "2, 1 (rows doubled)"}}},
    {"sprite16", 64, 64, 16, {{"position", "x 128, y 96"}, {"transparent", "0"}}},
};

constexpr std::size_t kLargestSample = 100 * 1024;

class SampleTest : public ScratchFolderTestWithParam<SampleCase> {
protected:
    fs::path Committed() const {
        return fs::path(SAMPLES_DIR) / (std::string(GetParam().name) + ".pi");
    }
};

TEST_P(SampleTest, IsWhatTheGeneratorWrites) {
    const ToolRun run = RunMakeSamples({"--raw", folder().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Bytes committed = ReadBytes(Committed());
    // Checked before the size limit, which an empty result would pass.
    ASSERT_FALSE(committed.empty()) << Committed() << " is missing";
    EXPECT_LE(committed.size(), kLargestSample);
    EXPECT_EQ(committed, ReadBytes(folder() / (std::string(GetParam().name) + ".pi")))
        << Committed() << " is out of date: remake the samples as samples/README.md says";
}

TEST_P(SampleTest, ConvertsToThePictureDrawn) {
    const SampleCase& c = GetParam();
    ASSERT_EQ(RunMakeSamples({"--raw", folder().string()}).exitStatus, 0);
    const std::string output = PathOf("shown.png");
    const ToolRun run = RunPitool({"convert", Committed().string(), output});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    IndexedPng png;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(output), png, error)) << error;
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.shownHeight);
    // Three bytes a colour: 48 for the 16-colour samples, 768 for gradient256.
    EXPECT_EQ(png.palette.size(), 3 * c.colours);
    // ReadIndexedPng has spread the indices to one a byte, so the comparison holds whatever depth
    // the PNG was stored at.
    EXPECT_EQ(png.pixels, ReadBytes(folder() / (std::string(c.name) + ".raw")));
}

TEST_P(SampleTest, HeaderShowsWhatItIsFor) {
    const ToolRun run = RunPitool({"info", Committed().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::map<std::string, std::string> fields = ParseInfo(run.out).fields;
    for (const auto& [field, value] : GetParam().features) {
        // Stops the test before at(), which would throw for a field that is not there.
        ASSERT_TRUE(fields.contains(field)) << "no " << field << " line in:\n" << run.out;
        EXPECT_EQ(fields.at(field), value) << field;
    }
}

// The sample's name ends the test's name, as in
// Samples/SampleTest.ConvertsToThePictureDrawn/scene16, so each name in the table must be unique
// and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
