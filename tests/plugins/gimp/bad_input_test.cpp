// Hostile, cut-off and random files opened in GIMP: the plug-in refuses each it cannot read
// with a sentence, or opens it with the rows it has, and neither it nor GIMP crashes. A header
// claiming the largest picture the format allows opens within memory.
#include <filesystem>
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <mirelbok/pi.h>

#include "tests/plugins/gimp/gimp_harness.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::gimp_testing {
namespace {

struct Hostile {
    std::string name;
    Bytes file;
};

std::vector<Hostile> HostileFiles() {
    std::vector<Hostile> files;
    for (const auto& entry : std::filesystem::directory_iterator(MIRELBOK_GIMP_REGRESSION_DIR))
        if (entry.path().extension() == ".pi")
            files.push_back({"regression_" + entry.path().stem().string(),
                             ReadBytes(entry.path().string())});
    // Random bytes, and random bytes after the signature so that the header parser sees them.
    std::mt19937 random(20270103);
    for (std::size_t size : {0, 1, 2, 3, 17, 100, 5000, 60000}) {
        Bytes bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        files.push_back({"random_" + std::to_string(size), bytes});
        if (size >= 2) {
            bytes[0] = 'P';
            bytes[1] = 'i';
            files.push_back({"random_pi_" + std::to_string(size), bytes});
        }
    }
    // A real picture cut at each kind of place: inside the signature, the header, the palette,
    // just after the header, and inside the pixels.
    const Bytes scene = ReadBytes(std::string(MIRELBOK_GIMP_SAMPLES_DIR) + "/scene16.pi");
    mirelbok_pi_info info;
    mirelbok_pi_probe(scene.data(), scene.size(), &info);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{10}, info.header_size - 1,
                             info.header_size, info.header_size + 1, scene.size() / 2,
                             scene.size() - 1})
        files.push_back({"cut_" + std::to_string(size), Bytes(scene.begin(), scene.begin() + size)});
    // Headers at the size limits, with a few bytes of picture.
    const auto header = [](int width, int height, int planes, bool doubled) {
        testing::PiHeaderFields fields = testing::PiHeaderOfSize(width, height, planes);
        if (doubled) fields.aspect[0] = 2, fields.aspect[1] = 1;
        Bytes file = testing::WritePiHeader(fields);
        file.insert(file.end(), {0x12, 0x34, 0x56, 0x78});
        return file;
    };
    files.push_back({"largest", header(4096, 32767, 8, false)});
    files.push_back({"largest_doubled", header(4096, 16383, 4, true)});
    files.push_back({"too_wide", header(4097, 1, 4, false)});
    files.push_back({"too_tall", header(2, 32768, 4, false)});
    files.push_back({"too_tall_doubled", header(2, 16384, 4, true)});
    return files;
}

class GimpBadInput : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        session_ = std::make_unique<GimpSession>();
        std::string script;
        for (const Hostile& h : HostileFiles()) {
            const std::string path = session_->Path(h.name + ".pi");
            WriteBytes(path, h.file);
            script += "(let ((r (load-pi " + SchemeString(path) + ")))\n"
                      "  (if (failed? r) (say \"open " + h.name + " failed \" (failure-text r))\n"
                      "    (begin (say \"open " + h.name + " ok \" (car (gimp-image-width r)) \" \"\n"
                      "                (car (gimp-image-height r)))\n"
                      "           (gimp-image-delete r))))\n";
        }
        run_ = session_->Run(script);
    }
    static void TearDownTestSuite() { session_.reset(); }

    static std::unique_ptr<GimpSession> session_;
    static ProcessResult run_;
};

std::unique_ptr<GimpSession> GimpBadInput::session_;
ProcessResult GimpBadInput::run_;

TEST_F(GimpBadInput, NothingCrashes) {
    EXPECT_EQ(run_.exitCode, 0) << run_.err;
    for (const char* sign : {"crashed", "exited unexpectedly", "Segmentation", "wire read",
                             "execution error"})
        EXPECT_EQ(run_.err.find(sign), std::string::npos) << sign << " in:\n" << run_.err;
}

TEST_F(GimpBadInput, EachFileOpensOrIsRefusedWithASentence) {
    for (const Hostile& h : HostileFiles()) {
        SCOPED_TRACE(h.name);
        const ResultLine line = session_->Result("open", h.name);
        ASSERT_GE(line.words.size(), 3u);
        const std::string shown = "“" + session_->Path(h.name + ".pi") + "”";
        mirelbok_pi_info info;
        const int32_t probe = mirelbok_pi_probe(h.file.data(), h.file.size(), &info);
        if (probe != MIRELBOK_OK || info.height == 0) {
            // Files the plug-in cannot read may reach another loader by their first bytes;
            // those that reach this one are refused in its words.
            EXPECT_EQ(line.words[2], "failed");
            if (probe != MIRELBOK_OK && h.file.size() >= 2 && h.file[0] == 'P' && h.file[1] == 'i') {
                EXPECT_NE(line.message.find(shown + " cannot be opened as a PI picture: " +
                                            mirelbok_status_string(probe)),
                          std::string::npos)
                    << line.message;
            }
            continue;
        }
        ASSERT_EQ(line.words[2], "ok") << line.message;
        ASSERT_EQ(line.words.size(), 5u);
        EXPECT_EQ(line.words[3], std::to_string(info.width));
        EXPECT_EQ(line.words[4], std::to_string(info.height));
    }
}

TEST_F(GimpBadInput, LimitsOfTheHeader) {
    const struct {
        const char* name;
        const char* opened;   // width and height, or null when refused
    } cases[] = {
        {"largest", "4096 32767"},
        {"largest_doubled", "4096 32766"},
        {"too_wide", nullptr},
        {"too_tall", nullptr},
        {"too_tall_doubled", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultLine line = session_->Result("open", c.name);
        ASSERT_GE(line.words.size(), 3u);
        if (c.opened) {
            ASSERT_EQ(line.words[2], "ok") << line.message;
            EXPECT_EQ(line.words[3] + " " + line.words[4], c.opened);
            EXPECT_NE(run_.err.find("“" + session_->Path(std::string(c.name) + ".pi") + "” ends early"),
                      std::string::npos);
        } else {
            EXPECT_EQ(line.words[2], "failed");
            EXPECT_NE(line.message.find("cannot be opened as a PI picture: "), std::string::npos)
                << line.message;
        }
    }
}

}  // namespace
}  // namespace mirelbok::gimp_testing
