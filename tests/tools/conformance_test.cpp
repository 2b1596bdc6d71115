// The conformance pictures, written by an independent encoder, converted by pitool: every
// pixel of the PNG against NAME.raw and the PLTE against the expected palette; files that
// hold no picture must fail without leaving an output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kConformance = CONFORMANCE_DIR;

// The case names: each NAME.json in the folder, sorted. Empty when the folder is missing,
// which the test below turns into a failure.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(kConformance, error))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConformanceFolder, HoldsTheCases) {
    ASSERT_TRUE(fs::is_directory(kConformance))
        << kConformance << " is missing; the pictures belong to the source tree, in "
        << "tests/data/pi-conformance/";
    EXPECT_FALSE(CaseNames().empty()) << kConformance << " holds no NAME.json";
}

Bytes HexBytes(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class ConformanceTest : public ScratchFolderTestWithParam<std::string> {};

TEST_P(ConformanceTest, ConvertsAsExpected) {
    std::ifstream in(kConformance / (GetParam() + ".json"));
    ASSERT_TRUE(in) << "cannot read " << GetParam() << ".json";
    const nlohmann::json expected = nlohmann::json::parse(in);
    const std::string input = (kConformance / expected.at("file").get<std::string>()).string();

    if (expected.at("expect") == "no_picture") {
        const std::string output = PathOf("out.png");
        const ToolRun run = RunPitool({"convert", input, output});
        EXPECT_NE(run.exitStatus, 0);
        ExpectOneLineFailure(run, input, "");
        EXPECT_TRUE(FolderListing(folder()).empty()) << "no output and no temporary file";
        return;
    }

    const auto width = expected.at("width").get<std::uint32_t>();
    const auto height = expected.at("height").get<std::uint32_t>();
    const Bytes palette = HexBytes(expected.at("palette").get<std::string>());
    const Bytes raw = ReadBytes(kConformance / expected.at("raw").get<std::string>());
    ASSERT_EQ(raw.size(), std::size_t{width} * height) << "the .raw file's size";

    // A PNG needs at least one row; a picture without rows is checked as a BMP.
    const std::string output = PathOf(height == 0 ? "out.bmp" : "out.png");
    const ToolRun run = RunPitool({"convert", input, output});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    if (expected.at("complete").get<bool>()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::to_string(expected.at("rows_delivered").get<int>()) + " of "),
                  std::string::npos)
            << run.err;
    }

    if (height == 0) {
        const Bytes file = ReadBytes(output);
        ASSERT_EQ(file.size(), 14 + 40 + 4 * palette.size() / 3) << "header and colours only";
        for (std::size_t i = 0; i < palette.size() / 3; ++i) {
            const std::size_t entry = 54 + 4 * i;
            EXPECT_EQ(Bytes(file.begin() + entry, file.begin() + entry + 3),
                      (Bytes{palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]}))
                << "colour " << i;
        }
        return;
    }

    IndexedPng png;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(output), png, error)) << error;
    EXPECT_EQ(png.colourType, 3);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.palette, palette);
    ASSERT_EQ(png.pixels.size(), raw.size());
    const auto mismatch = std::mismatch(raw.begin(), raw.end(), png.pixels.begin());
    if (mismatch.first != raw.end()) {
        const std::size_t at = static_cast<std::size_t>(mismatch.first - raw.begin());
        ADD_FAILURE() << "first wrong pixel at x " << at % width << ", y " << at / width
                      << ": " << int{*mismatch.second} << " instead of " << int{*mismatch.first};
    }
}

// The header as info shows it agrees with what the independent encoder wrote.
TEST_P(ConformanceTest, InfoShowsTheHeader) {
    std::ifstream in(kConformance / (GetParam() + ".json"));
    ASSERT_TRUE(in) << "cannot read " << GetParam() << ".json";
    const nlohmann::json expected = nlohmann::json::parse(in);
    const std::string input = (kConformance / expected.at("file").get<std::string>()).string();

    const ToolRun run = RunPitool({"info", input});
    if (expected.at("expect") == "no_picture") {
        EXPECT_EQ(run.exitStatus, 1);
        ExpectOneLineFailure(run, input, "");
        return;
    }
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::map<std::string, std::string> fields = ParseInfo(run.out).fields;

    const int width = expected.at("width").get<int>();
    const int height = expected.at("height").get<int>();
    const int planes = expected.at("planes").get<int>();
    const int transparent = expected.at("transparent").get<int>();
    const std::string size = expected.at("doubled").get<bool>()
                                 ? std::to_string(width) + " x " + std::to_string(height / 2) +
                                       " (shown as " + std::to_string(width) + " x " +
                                       std::to_string(height) + ": every row doubled)"
                                 : std::to_string(width) + " x " + std::to_string(height);
    EXPECT_EQ(fields.at("size"), size);
    EXPECT_EQ(fields.at("planes"),
              std::to_string(planes) + " (" + std::to_string(1 << planes) + " colours)");
    EXPECT_EQ(fields.at("position"), "x " + std::to_string(expected.at("x").get<int>()) +
                                         ", y " + std::to_string(expected.at("y").get<int>()));
    EXPECT_EQ(fields.at("transparent"), transparent == -1 ? "none" : std::to_string(transparent));
}

INSTANTIATE_TEST_SUITE_P(Files, ConformanceTest, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceTest);

}  // namespace
}  // namespace mirelbok::testing
