// `pitool encode --halve` at the height limits: a file stores at most 16383 rows that are
// shown doubled, so a picture of more than 32767 rows is refused before anything else, with a
// reason that names its rows and the limits, whether it is to be halved or not.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

struct HalveCase {
    const char* name;
    std::uint32_t height;
    bool halve;
    const char* size;  // what `pitool info` shows, or null when the picture is refused
};

class HalveLimitsTest : public ScratchFolderTestWithParam<HalveCase> {};

TEST_P(HalveLimitsTest, KeepsOrRefusesTheRows) {
    const HalveCase& c = GetParam();
    const std::string input = PathOf("tall.png");
    WriteBytes(input, MakeIndexedPng(2, c.height, 3));
    std::vector<std::string> args{"encode", input, PathOf("out.pi")};
    if (c.halve) args.push_back("--halve");
    const ToolRun run = RunPitool(args);
    if (c.size) {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const ToolRun info = RunPitool({"info", PathOf("out.pi")});
        EXPECT_EQ(info.exitStatus, 0) << info.err;
        EXPECT_EQ(ParseInfo(info.out).fields["size"], c.size);
        return;
    }
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(fs::exists(PathOf("out.pi")));
    // The picture's rows and the limits; not the count of pixels the reader never unpacked.
    ExpectOneLineFailure(run, input, std::to_string(c.height));
    EXPECT_NE(run.err.find("32767"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("16383"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("0 pixels"), std::string::npos) << run.err;
}

const HalveCase kHalveCases[] = {
    {"Halved32766", 32766, true, "2 x 16383 (shown as 2 x 32766: every row doubled)"},
    {"Halved32768", 32768, true, nullptr},
    {"Halved40000", 40000, true, nullptr},
    {"Halved65534", 65534, true, nullptr},
    {"Plain32767", 32767, false, "2 x 32767"},
    {"Plain40000", 40000, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Heights, HalveLimitsTest, ::testing::ValuesIn(kHalveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
