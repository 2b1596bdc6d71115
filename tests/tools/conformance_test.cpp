// The conformance pictures, written by an independent encoder, converted by pitool: every
// pixel of the PNG against NAME.raw and the PLTE against the expected palette, and the BMP
// byte for byte against the decoder's packed DIB; files that hold no picture must fail without
// leaving an output. The expectations follow the file source's rule for cut-off files, under
// which the rest of a short last fill is decoded from stale bytes; pitool reads through the
// face, whose data ends where the file does, so of a picture the face finds incomplete only
// the rows it really decoded are compared, and every row below them must be colour 0.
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

    // How many rows the data really holds, as the face counts them in this process.
    const FaceDecode face = DecodeWithFace(ReadBytes(input));
    ASSERT_EQ(face.status, MIRELBOK_OK);
    const std::uint32_t rows = face.report.rows;
    const auto rowsDelivered = expected.at("rows_delivered").get<std::uint32_t>();
    EXPECT_LE(rows, rowsDelivered)
        << "ending with the data never gives more rows than the file source's rule";
    if (face.report.complete) {
        EXPECT_EQ(rows, height);
        EXPECT_TRUE(expected.at("complete").get<bool>());
    }

    // A PNG needs at least one row; a picture without rows is checked as a BMP.
    const std::string output = PathOf(height == 0 ? "out.bmp" : "out.png");
    const ToolRun run = RunPitool({"convert", input, output});
    // 3: written, but rows are missing.
    ASSERT_EQ(run.exitStatus, face.report.complete ? 0 : 3) << run.err;
    if (face.report.complete) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" " + std::to_string(rows) + " of " + std::to_string(height) +
                               " rows"),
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
    // Pixels equal to the low byte of the stored transparent value are the transparent ones.
    const int transparent = face.info.transparent >= 0 &&
                                    3u * (face.info.transparent & 0xFF) < palette.size()
                                ? face.info.transparent & 0xFF
                                : -1;
    const FittedPng fitted = FitPng(raw, palette, transparent);
    EXPECT_TRUE(HasFittedDepth(png, fitted)) << png.bitDepth << " bits a pixel";
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.palette, fitted.palette);
    if (transparent >= 0) {
        Bytes alpha(static_cast<std::size_t>(transparent) + 1, 255);
        alpha.back() = 0;
        EXPECT_EQ(png.trns, alpha);
    } else {
        EXPECT_FALSE(png.hasTrns);
    }
    ASSERT_EQ(png.pixels.size(), raw.size());
    const std::size_t real = std::size_t{rows} * width;
    const auto realEnd = raw.begin() + static_cast<std::ptrdiff_t>(real);
    const auto mismatch = std::mismatch(raw.begin(), realEnd, png.pixels.begin());
    if (mismatch.first != realEnd) {
        const std::size_t at = static_cast<std::size_t>(mismatch.first - raw.begin());
        ADD_FAILURE() << "first wrong pixel at x " << at % width << ", y " << at / width
                      << ": " << int{*mismatch.second} << " instead of " << int{*mismatch.first};
    }
    const auto below = std::find_if(png.pixels.begin() + static_cast<std::ptrdiff_t>(real),
                                    png.pixels.end(), [](std::uint8_t p) { return p != 0; });
    if (below != png.pixels.end()) {
        const std::size_t at = static_cast<std::size_t>(below - png.pixels.begin());
        ADD_FAILURE() << "colour " << int{*below} << " at x " << at % width << ", y "
                      << at / width << ", below the " << rows << " rows the data holds";
    }
}

// `pitool convert` to BMP writes the decoder's packed DIB behind a file header, byte for byte;
// of a cut-off file, the rows past those the data holds are colour 0 instead of what the file
// source's rule decodes there.
TEST_P(ConformanceTest, BmpIsTheDecodersDib) {
    std::ifstream in(kConformance / (GetParam() + ".json"));
    ASSERT_TRUE(in) << "cannot read " << GetParam() << ".json";
    const nlohmann::json expected = nlohmann::json::parse(in);
    if (expected.at("expect") == "no_picture") return;  // ConvertsAsExpected checks those
    const std::string input = (kConformance / expected.at("file").get<std::string>()).string();

    const std::string output = PathOf("out.bmp");
    const ToolRun run = RunPitool({"convert", input, output});
    const FaceDecode face = DecodeWithFace(ReadBytes(input));
    ASSERT_EQ(face.status, MIRELBOK_OK);
    ASSERT_EQ(run.exitStatus, face.report.complete ? 0 : 3) << run.err;
    const Bytes file = ReadBytes(output);
    const Bytes decoders = DecoderBmpFile(input);
    ASSERT_EQ(file.size(), decoders.size());
    if (face.report.complete) {
        EXPECT_TRUE(file == decoders) << "the BMP differs from the decoder's";
        return;
    }
    const std::uint32_t width = face.info.width;
    const std::uint32_t height = face.info.height;
    const std::size_t stride = (std::size_t{width} + 3) & ~std::size_t{3};
    const std::size_t rowsAt = 14 + 40 + 4 * std::size_t{face.info.colours};
    ASSERT_EQ(file.size(), rowsAt + stride * height);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(rowsAt),
                           decoders.begin()))
        << "the file header, the DIB header and the colours";
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::size_t at = rowsAt + stride * (height - 1 - row);  // bottom-up
        const auto start = file.begin() + static_cast<std::ptrdiff_t>(at);
        if (row < face.report.rows) {
            EXPECT_TRUE(std::equal(start, start + static_cast<std::ptrdiff_t>(stride),
                                   decoders.begin() + static_cast<std::ptrdiff_t>(at)))
                << "real row " << row;
        } else {
            EXPECT_TRUE(std::all_of(start, start + static_cast<std::ptrdiff_t>(stride),
                                    [](std::uint8_t p) { return p == 0; }))
                << "row " << row << " below the real ones";
        }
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
