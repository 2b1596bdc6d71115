// The conformance pictures: files written by an independent encoder, each with the decode
// it must give from the file. One test per file, named after it; and per file, its bytes
// from memory and through a read function against the file's decode.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/decoder/decoder_test_support.h"

#ifndef MIRELBOK_TESTDATA_DIR
#error "MIRELBOK_TESTDATA_DIR must name the folder that holds pi-conformance/"
#endif

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// Turns each *.json in the conformance folder into a test parameter, then decodes the picture that
// JSON names and holds the result against the JSON's fields and raw pixel file. The parameter list
// is built before any test runs, so a missing folder travels as an empty name, and both
// parameterised tests fail on it first. The last test works the other way, from the .PI files to
// their JSON, so that a picture without an expectation is noticed.
const fs::path& ConformanceFolder() {
    static const fs::path folder = fs::path(MIRELBOK_TESTDATA_DIR) / "pi-conformance";
    return folder;
}

// The case names: the expectation files' stems, in order. Empty when the folder is missing.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload returns false for a missing folder instead of throwing while the
    // tests are still being registered.
    if (!fs::is_directory(ConformanceFolder(), error)) return names;
    for (const auto& entry : fs::directory_iterator(ConformanceFolder(), error))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    // Directory iteration has no specified order; sorting keeps the order of the tests the same on
    // every machine.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CaseParameters() {
    std::vector<std::string> names = CaseNames();
    if (names.empty()) names.push_back("");  // one case that reports the missing folder
    return names;
}

// GoogleTest takes only letters, digits and underscores here, and the results must be unique:
// stems "a-b" and "a_b" would both become "a_b" and clash.
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    if (info.param.empty()) return "ConformanceFolderMissing";
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// A file that cannot be opened gives no bytes rather than an error, so callers have to check the
// size themselves.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two digits make one byte, so "ff8000" gives 255, 128, 0; an odd last digit is dropped.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class ConformanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ConformanceTest, DecodesAsExpected) {
    ASSERT_FALSE(GetParam().empty())
        << "The conformance pictures are missing: no *.json in " << ConformanceFolder()
        << ". They belong to the source tree, in tests/data/pi-conformance/.";
    const fs::path jsonPath = ConformanceFolder() / (GetParam() + ".json");
    std::ifstream in(jsonPath);
    ASSERT_TRUE(in) << "cannot read " << jsonPath;
    const nlohmann::json expected = nlohmann::json::parse(in);
    const fs::path piPath = ConformanceFolder() / expected.at("file").get<std::string>();
    ASSERT_TRUE(fs::is_regular_file(piPath)) << "missing " << piPath;

    const DecodedPicture picture = DecodeToNewPicture(piPath.string(), -1, -1, -1);
    // The decode helper has by now checked that no file stayed open and no memory was kept, also
    // when there is no picture.
    if (expected.at("expect") == "no_picture") {
        EXPECT_FALSE(picture.created) << "a picture was made of a file that holds none";
        return;
    }
    ASSERT_EQ(expected.at("expect"), "picture");
    ASSERT_TRUE(picture.created) << "no picture; status " << picture.report.status;

    const int width = expected.at("width");
    const int height = expected.at("height");
    const int planes = expected.at("planes");
    EXPECT_EQ(picture.header.biWidth, width);
    EXPECT_EQ(picture.header.biHeight, height);
    // Pixels take one byte each even with 4 planes; only biClrUsed tells the depths apart, 16
    // against 256.
    EXPECT_EQ(picture.header.biBitCount, 8);
    EXPECT_EQ(picture.header.biClrUsed, 1u << planes);
    EXPECT_EQ(picture.report.header.planes, planes);
    EXPECT_EQ(picture.report.header.doubleRows, expected.at("doubled").get<bool>());

    const int x = expected.at("x");
    const int y = expected.at("y");
    const int transparent = expected.at("transparent");
    // The field holds x in both 16-bit halves. Without the narrowing, the sign bits of a negative
    // x would fill the upper half: -2 must give 0xFFFEFFFE, not 0xFFFFFFFE.
    const std::uint32_t x16 = static_cast<std::uint16_t>(x);
    EXPECT_EQ(static_cast<std::uint32_t>(picture.header.biXPelsPerMeter), x16 | (x16 << 16));
    EXPECT_EQ(picture.header.biYPelsPerMeter, transparent);
    EXPECT_EQ(picture.report.header.x, x);
    EXPECT_EQ(picture.report.header.y, y);
    EXPECT_EQ(picture.report.header.transparent, transparent);

    EXPECT_EQ(picture.report.complete, expected.at("complete").get<bool>());
    // The expectation counts the picture's rows, the report the file's rows.
    const unsigned perFileRow = expected.at("doubled").get<bool>() ? 2 : 1;
    // A doubled file reported with 7 rows is expected as 14.
    EXPECT_EQ(picture.report.rowsDelivered * perFileRow,
              expected.at("rows_delivered").get<unsigned>());

    const std::vector<std::uint8_t> palette = FromHex(expected.at("palette"));
    // Three bytes a colour: 48 for 4 planes, 768 for 8.
    ASSERT_EQ(palette.size(), 3u << planes);
    ExpectColourTable(picture.colours, palette);

    const Bytes raw = ReadFile(ConformanceFolder() / expected.at("raw").get<std::string>());
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(width) * height) << "the raw file's size";
    // SamePixels divides by the width to name a place, so a picture without columns passes 1.
    EXPECT_TRUE(SamePixels(picture.pixels, raw, std::max(width, 1)));
}

// Every file decodes from memory and through a read function exactly as from the file, also
// where the data ends inside the picture (the files marked "truncated"): every source ends
// where the file's bytes do.
TEST_P(ConformanceTest, FromMemoryAsFromTheFile) {
    ASSERT_FALSE(GetParam().empty()) << "The conformance pictures are missing.";
    std::ifstream in(ConformanceFolder() / (GetParam() + ".json"));
    ASSERT_TRUE(in);
    const nlohmann::json expected = nlohmann::json::parse(in);
    const fs::path piPath = ConformanceFolder() / expected.at("file").get<std::string>();
    const Bytes bytes = ReadFile(piPath);

    // These arguments must equal the defaults the other two decodes use, or the reports could
    // differ for that reason alone.
    const DecodedPicture fromFile = DecodeToNewPicture(piPath.string(), -1, -1, -1);
    const DecodedPicture fromMemory = DecodeInMemory(bytes);
    // Memory is compared with both other sources, which covers all three. The random pieces use a
    // fixed seed, so a failure repeats.
    EXPECT_TRUE(SameDecode(DecodeInPieces(bytes, Pieces::kRandom), fromMemory))
        << "through a read function";
    EXPECT_TRUE(SameDecode(fromMemory, fromFile));
    const auto& features = expected.at("features");
    if (std::find(features.begin(), features.end(), "truncated") != features.end())
        EXPECT_FALSE(fromFile.report.complete);
}

INSTANTIATE_TEST_SUITE_P(Files, ConformanceTest, ::testing::ValuesIn(CaseParameters()), TestName);

TEST(ConformanceSetTest, EveryPictureHasItsExpectation) {
    // Stops here because the iterator below, used without an error_code, throws on a missing
    // folder.
    ASSERT_TRUE(fs::is_directory(ConformanceFolder()))
        << "The conformance pictures are missing: " << ConformanceFolder();
    std::size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(ConformanceFolder())) {
        // The comparison is case-sensitive: a file ending in ".pi" is not counted.
        if (entry.path().extension() != ".PI") continue;
        ++pictures;
        fs::path json = entry.path();
        json.replace_extension(".json");
        EXPECT_TRUE(fs::is_regular_file(json)) << "no expectation for " << entry.path();
    }
    // With a JSON found for every picture, equal counts also rule out a JSON that has no picture
    // of its name.
    EXPECT_EQ(pictures, CaseNames().size());
}

}  // namespace
}  // namespace mirelbok::testing
