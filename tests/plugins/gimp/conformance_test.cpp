// Every conformance picture opened in GIMP through the plug-in and exported with GIMP's own PNG
// export: the PNG's pixels are the expected indices through the expected colours, clear exactly
// where the transparent colour is; the colormap is the file's, in its order; a cut-off file
// says in GIMP's messages how many rows are real; the files that hold no picture are refused.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <mirelbok/pi.h>

#include "tests/plugins/gimp/gimp_harness.h"

namespace mirelbok::gimp_testing {
namespace {

struct Case {
    std::string stem;
    nlohmann::json expected;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const auto& entry : std::filesystem::directory_iterator(MIRELBOK_GIMP_CONFORMANCE_DIR)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        cases.push_back({entry.path().stem().string(), nlohmann::json::parse(in)});
    }
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.stem < b.stem; });
    return cases;
}

std::string PiPath(const Case& c) {
    return std::string(MIRELBOK_GIMP_CONFORMANCE_DIR) + "/" + c.expected["file"].get<std::string>();
}

class GimpConformance : public ::testing::TestWithParam<Case> {
public:
    // One GIMP run opens every file: GIMP's start-up is most of a run's time.
    static void SetUpTestSuite() {
        session_ = std::make_unique<GimpSession>();
        std::string script;
        for (const Case& c : Cases()) {
            const std::string pi = SchemeString(PiPath(c));
            const std::string name = SchemeString(c.stem);
            if (c.expected["expect"] == "picture") {
                script += "(let ((r (load-pi " + pi + ")))\n"
                          "  (if (failed? r) (say \"open \" " + name + " \" failed \" (failure-text r))\n"
                          "    (let* ((d (car (gimp-image-get-active-drawable r)))\n"
                          "           (cm (gimp-image-get-colormap r)))\n"
                          "      (file-png-save RUN-NONINTERACTIVE r d " +
                          SchemeString(session_->Path(c.stem + ".png")) + " \"x.png\" 0 1 0 0 0 0 0)\n"
                          "      (say \"open \" " + name + " \" ok \" (car (gimp-image-base-type r)) \" \"\n"
                          "           (car (gimp-image-width r)) \" \" (car (gimp-image-height r)) \" \"\n"
                          "           (car (gimp-drawable-has-alpha d)) \" \" (/ (car cm) 3) \" \" (hex (cadr cm)))\n"
                          "      (gimp-image-delete r))))\n";
            } else {
                // Straight to the plug-in: by their names GIMP would hand these to it anyway,
                // and the refusal must be its own.
                script += "(let ((r (try (lambda () (file-pi-load RUN-NONINTERACTIVE " + pi + " " + pi +
                          ")))))\n"
                          "  (if (failed? r) (say \"open \" " + name + " \" failed \" (failure-text r))\n"
                          "    (say \"open \" " + name + " \" ok\")))\n";
            }
        }
        run_ = session_->Run(script);
    }
    static void TearDownTestSuite() { session_.reset(); }

protected:
    static std::unique_ptr<GimpSession> session_;
    static ProcessResult run_;
};

std::unique_ptr<GimpSession> GimpConformance::session_;
ProcessResult GimpConformance::run_;

TEST_P(GimpConformance, OpensAsTheExpectedDecode) {
    const Case& c = GetParam();
    ASSERT_EQ(run_.exitCode, 0) << run_.err;
    const ResultLine line = session_->Result("open", c.stem);
    ASSERT_GE(line.words.size(), 3u);
    const std::string shownPath = "“" + PiPath(c) + "”";

    // GIMP has no image of no rows, so a header of none is refused as holding no picture.
    if (c.expected["expect"] == "picture" && c.expected["height"] == 0) {
        EXPECT_EQ(line.words[2], "failed");
        EXPECT_NE(line.message.find(shownPath + " holds no picture: its header gives it no rows"),
                  std::string::npos)
            << line.message;
        return;
    }
    if (c.expected["expect"] != "picture") {
        EXPECT_EQ(line.words[2], "failed");
        EXPECT_NE(line.message.find(shownPath + " cannot be opened as a PI picture: "),
                  std::string::npos)
            << line.message;
        return;
    }
    ASSERT_EQ(line.words[2], "ok") << line.message;
    ASSERT_EQ(line.words.size(), 9u);
    const std::uint32_t width = c.expected["width"], height = c.expected["height"];
    const int planes = c.expected["planes"];
    const int transparent = c.expected["transparent"].get<int>() >= 0
                                ? (c.expected["transparent"].get<int>() & 0xFF)
                                : -1;
    EXPECT_EQ(line.words[3], "2") << "not an INDEXED image";
    EXPECT_EQ(line.words[4], std::to_string(width));
    EXPECT_EQ(line.words[5], std::to_string(height));
    EXPECT_EQ(line.words[6], transparent >= 0 ? "1" : "0") << "alpha channel";
    EXPECT_EQ(line.words[7], std::to_string(1 << planes));
    const std::string palette = c.expected["palette"];
    EXPECT_EQ(line.words[8], palette) << "the colormap is not the file's colours in order";

    RgbaPicture png;
    std::string error;
    ASSERT_TRUE(ReadPngRgba(session_->Path(c.stem + ".png"), png, error)) << error;
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    const Bytes rawFile = ReadBytes(std::string(MIRELBOK_GIMP_CONFORMANCE_DIR) + "/" +
                                    c.expected["raw"].get<std::string>());
    ASSERT_EQ(rawFile.size(), std::size_t{width} * height);
    // A cut-off file's rows below those its data completes are colour 0 here: the face, which
    // the plug-in decodes with, stops where the data does (the expected rows are the viewer's,
    // which reads on in its last bytes). Only the number of rows comes from the face.
    Bytes raw = rawFile;
    const Bytes file = ReadBytes(PiPath(c));
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK);
    Bytes decoded(raw.size());
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, decoded.data(), width, decoded.size(), {}};
    mirelbok_pi_report report{};
    ASSERT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, &report), MIRELBOK_OK);
    if (!report.complete)
        std::fill(raw.begin() + std::size_t{report.rows} * width, raw.end(), 0);

    Bytes colours(palette.size() / 2);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<std::uint8_t>(std::stoi(palette.substr(2 * i, 2), nullptr, 16));
    std::size_t wrong = 0;
    std::string first;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::uint8_t* got = &png.pixels[4 * i];
        bool same;
        if (raw[i] == transparent) {
            same = got[3] == 0;
        } else {
            const std::uint8_t* want = &colours[3 * raw[i]];
            same = got[3] == 255 && std::equal(want, want + 3, got);
        }
        if (!same && wrong++ == 0)
            first = "pixel " + std::to_string(i % width) + ", " + std::to_string(i / width) +
                    " (index " + std::to_string(raw[i]) + ") is " + HexBytes(got, 4);
    }
    EXPECT_EQ(wrong, 0u) << first;

    // A cut-off file opens with its real rows, and GIMP is told how many there are.
    const std::string cutOff = shownPath + " ends early: only the top " +
                               std::to_string(report.rows) + " of its " +
                               std::to_string(height) + " rows are in the file";
    const bool said = run_.err.find(shownPath + " ends early") != std::string::npos;
    if (report.complete) {
        EXPECT_FALSE(said) << "a whole file is reported as cut off";
    } else {
        EXPECT_NE(run_.err.find(cutOff), std::string::npos) << run_.err;
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.stem;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, GimpConformance, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace mirelbok::gimp_testing
