// What the Qt image plugin's tests share: the pictures on disk and what they must decode to,
// devices that behave like pipes, PI files made through the encoder, and image checks.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelbok::qt_testing {

std::filesystem::path ConformanceFolder();
std::filesystem::path SamplesFolder();
std::filesystem::path RegressionFolder();
std::filesystem::path BmpSuiteFolder();
// The folder to hand Qt as a plugin path (it holds imageformats/): the build's, or the one the
// environment's MIRELBOK_QT_TEST_PLUGIN_DIR names; and the plugin file in it.
QString PluginFolder();
QString PluginFile();

QByteArray ReadWholeFile(const std::filesystem::path& path);

// A conformance case: the file and the decode it must give.
struct Expected {
    std::string name;
    std::filesystem::path file;
    bool picture = false;     // false: a file that must be refused
    int width = 0;
    int height = 0;
    int colours = 0;
    int transparent = -1;     // as the file stores it
    bool complete = true;
    std::vector<std::uint8_t> palette;  // red, green, blue for each colour
    std::vector<std::uint8_t> pixels;   // width x height indices, top row first
    // The rows a decode through the face's exact sources delivers (pitool's, the plugins'):
    // for a cut-off file fewer than the expected pixels hold, which read on in the last
    // fill's bytes; the rows below are colour 0. The face's own count, as pitool prints it.
    int rows = 0;
};

// The stems of the conformance set's expectation files, sorted.
std::vector<std::string> ConformanceNames();
Expected LoadExpected(const std::string& name);

// A device that can only be read forward, as a pipe: no seeking, no size, and at most
// `chunk` bytes handed out by each read. Reading it through twice is not possible.
class SequentialDevice : public QIODevice {
public:
    explicit SequentialDevice(QByteArray data, qint64 chunk = 1 << 20);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 chunk_;
    qint64 offset_ = 0;
};

// A PI file made by the encoder: `pixels` top-down, width x height, with `colours` (16 or 256)
// red-green-blue entries.
struct PictureToEncode {
    int width = 16;
    int height = 16;
    int planes = 4;
    std::vector<std::uint8_t> pixels;   // empty: all colour 0
    std::vector<std::uint8_t> palette;  // empty: grey ramp
    int transparent = -1;
    bool halve = false;                 // store every other row with the aspect pair 2, 1
    std::string commentUtf8;
};
QByteArray EncodePi(const PictureToEncode& wanted);

// The comment of a PI file as the face turns it into UTF-8, or empty.
QString FaceComment(const QByteArray& file);

// Whether `image` is the expected decode: Indexed8, the size, each colour (alpha 0 only for
// the transparent colour's entry), the pixels of the delivered rows and colour 0 below them.
::testing::AssertionResult IsExpectedImage(const QImage& image, const Expected& expected);

}  // namespace mirelbok::qt_testing
