// The Qt plugin tests' helpers: the conformance cases, the pipe-like device, encoded fixtures.
#include "tests/plugins/qt/qt_test_support.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "mirelbok/pi.h"

namespace mirelbok::qt_testing {

namespace fs = std::filesystem;

// Turns the pictures on disk into what the tests compare against, and makes fixtures for them.
// ConformanceNames lists the cases, LoadExpected reads one case's JSON and raw indices, and
// IsExpectedImage holds a QImage against the result. LoadExpected also runs the face's own decoder
// to learn how many rows it delivers, so the row count follows that decoder and not the JSON.
// EncodePi goes the other way, from indices to a file in memory. The folders are fixed at build
// time, except that the environment can replace the plugin's.
fs::path ConformanceFolder() { return MIRELBOK_QT_TEST_CONFORMANCE_DIR; }
fs::path SamplesFolder() { return MIRELBOK_QT_TEST_SAMPLES_DIR; }
fs::path RegressionFolder() { return MIRELBOK_QT_TEST_REGRESSION_DIR; }
fs::path BmpSuiteFolder() { return MIRELBOK_QT_TEST_BMPSUITE_DIR; }
// The build's plugin folder, or the one MIRELBOK_QT_TEST_PLUGIN_DIR names (an installed one).
QString PluginFolder() {
    // A variable that is set but empty counts as unset.
    const QByteArray chosen = qgetenv("MIRELBOK_QT_TEST_PLUGIN_DIR");
    return chosen.isEmpty() ? QStringLiteral(MIRELBOK_QT_TEST_PLUGIN_DIR) : QString::fromLocal8Bit(chosen);
}
// Only the file name is taken from the configured path, so the same plugin is looked for when the
// environment names another folder.
QString PluginFile() {
    return PluginFolder() + QStringLiteral("/imageformats/") +
           QFileInfo(QStringLiteral(MIRELBOK_QT_TEST_PLUGIN_FILE)).fileName();
}

// A file that cannot be opened gives an empty array, which the caller cannot tell from an empty
// file.
QByteArray ReadWholeFile(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::vector<std::string> ConformanceNames() {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder gives an empty list instead of an exception; the test
    // on the set's size then reports it.
    for (const auto& entry : fs::directory_iterator(ConformanceFolder(), error))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting keeps the parameterized tests in the same order on
    // every machine.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Two digits make a byte: "ff8000" gives 255, 128, 0. An odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

Expected LoadExpected(const std::string& name) {
    std::ifstream in(ConformanceFolder() / (name + ".json"));
    const nlohmann::json json = nlohmann::json::parse(in);
    Expected expected;
    expected.name = name;
    expected.file = ConformanceFolder() / json.at("file").get<std::string>();
    expected.picture = json.at("expect") == "picture";
    // A refused file's JSON needs no picture keys: the rest of the fields keep their defaults.
    if (!expected.picture) return expected;
    expected.width = json.at("width");
    expected.height = json.at("height");
    // 4 planes give 16 colours, 8 give 256.
    expected.colours = 1 << json.at("planes").get<int>();
    expected.transparent = json.at("transparent");
    expected.complete = json.at("complete");
    expected.palette = FromHex(json.at("palette"));
    if (json.contains("raw")) {
        const QByteArray raw = ReadWholeFile(ConformanceFolder() / json.at("raw").get<std::string>());
        expected.pixels.assign(raw.begin(), raw.end());
    }
    // A file whose data ends early may still be complete for the viewer's decoder, which reads
    // on in the zero bytes of a short fill; the exact sources stop where the data does.
    expected.rows = expected.height;
    if (expected.height > 0) {
        const QByteArray file = ReadWholeFile(expected.file);
        // Scratch space for the decode below: its pixels are thrown away and just the report's row
        // count is kept.
        std::vector<std::uint8_t> pixels(expected.pixels.size());
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), std::size_t(expected.width),
                                pixels.size(), {}};
        mirelbok_pi_report report{};
        mirelbok_pi_decode(reinterpret_cast<const std::uint8_t*>(file.constData()),
                           std::size_t(file.size()), nullptr, &image, &report);
        expected.rows = int(report.rows);
    }
    return expected;
}

SequentialDevice::SequentialDevice(QByteArray data, qint64 chunk)
    : data_(std::move(data)), chunk_(chunk) {}

qint64 SequentialDevice::bytesAvailable() const {
    // QIODevice may have read ahead into its own buffer; those bytes are already past offset_, so
    // the base class's count has to be added.
    return data_.size() - offset_ + QIODevice::bytesAvailable();
}

qint64 SequentialDevice::readData(char* data, qint64 maxSize) {
    // 20 bytes with a chunk of 7 come out as 7, 7, 6 and then 0, however much is asked for.
    const qint64 count = std::min({maxSize, chunk_, qint64(data_.size()) - offset_});
    if (count <= 0) return 0;
    std::copy_n(data_.constData() + offset_, count, data);
    offset_ += count;
    return count;
}

QByteArray EncodePi(const PictureToEncode& wanted) {
    const int colours = 1 << wanted.planes;
    std::vector<std::uint8_t> pixels = wanted.pixels;
    // Short pixel data is filled up with colour 0 and longer data cut, so the encoder always finds
    // width x height indices.
    pixels.resize(std::size_t(wanted.width) * wanted.height, 0);
    std::vector<std::uint8_t> palette = wanted.palette;
    // The ramp runs from black to white: with 16 colours entry 1 is 17, 17, 17 and entry 15 is
    // 255, 255, 255.
    if (palette.empty())
        for (int i = 0; i < colours; ++i)
            for (int c = 0; c < 3; ++c) palette.push_back(std::uint8_t(i * 255 / (colours - 1)));
    palette.resize(std::size_t(3) * colours, 0);

    mirelbok_pi_picture picture{};
    picture.width = std::uint32_t(wanted.width);
    picture.height = std::uint32_t(wanted.height);
    picture.planes = std::uint32_t(wanted.planes);
    // The picture borrows the local vectors, so they must not be resized from here until the
    // encode returns.
    picture.pixels = pixels.data();
    picture.stride = std::size_t(wanted.width);
    picture.palette = palette.data();
    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.transparent = wanted.transparent;
    options.halve = wanted.halve ? 1 : 0;
    if (!wanted.commentUtf8.empty()) options.comment_utf8 = wanted.commentUtf8.c_str();
    std::uint8_t* file = nullptr;
    std::size_t size = 0;
    char message[200] = "";
    const int32_t status =
        mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, message, sizeof message);
    // An ASSERT cannot be used in a function that returns a value, so a failed encode is recorded
    // and the function goes on.
    EXPECT_EQ(status, MIRELBOK_OK) << message;
    // QByteArray copies the bytes, which is why the encoder's buffer can be freed before
    // returning.
    QByteArray bytes(reinterpret_cast<const char*>(file), qsizetype(size));
    mirelbok_free(file);
    return bytes;
}

QString FaceComment(const QByteArray& file) {
    mirelbok_pi_info info;
    const auto size = std::min<std::size_t>(std::size_t(file.size()), MIRELBOK_PI_PROBE_BYTES);
    // A file the probe refuses gives an empty string, so callers may ask before knowing whether it
    // is a picture.
    if (mirelbok_pi_probe(reinterpret_cast<const std::uint8_t*>(file.constData()), size, &info) !=
        MIRELBOK_OK)
        return {};
    // One byte more than the comment's size, for the terminating zero that c_str() is read up to.
    std::string utf8(info.comment_utf8_size + 1, '\0');
    mirelbok_pi_comment_utf8(&info, utf8.data(), utf8.size());
    return QString::fromUtf8(utf8.c_str());
}

::testing::AssertionResult IsExpectedImage(const QImage& image, const Expected& expected) {
    // The checks build on each other: the format makes a scan line's bytes indices, and the size
    // and colour count bound the loops below.
    if (image.format() != QImage::Format_Indexed8)
        return ::testing::AssertionFailure() << "format " << int(image.format()) << ", not Indexed8";
    if (image.width() != expected.width || image.height() != expected.height)
        return ::testing::AssertionFailure() << "size " << image.width() << " x " << image.height()
                                             << ", not " << expected.width << " x " << expected.height;
    if (image.colorCount() != expected.colours)
        return ::testing::AssertionFailure() << image.colorCount() << " colours, not " << expected.colours;
    // The low byte names the palette entry: 0x0103 clears colour 3. With -1 no index matches and
    // all colours must be opaque.
    const int clear = expected.transparent < 0 ? -1 : (expected.transparent & 0xFF);
    for (int i = 0; i < expected.colours; ++i) {
        const QRgb colour = image.color(i);
        const QRgb wanted = qRgba(expected.palette[3 * i], expected.palette[3 * i + 1],
                                  expected.palette[3 * i + 2], i == clear ? 0 : 255);
        if (colour != wanted)
            return ::testing::AssertionFailure() << "colour " << i << " is " << std::hex << colour
                                                 << ", not " << wanted;
    }
    for (int y = 0; y < expected.height; ++y) {
        // QImage pads its rows to 4 bytes while the expected indices are packed, so at width 5 row
        // 1 starts at byte 8 in one and 5 in the other; hence row by row.
        const uchar* row = image.constScanLine(y);
        const std::uint8_t* want = expected.pixels.data() + std::size_t(y) * expected.width;
        for (int x = 0; x < expected.width; ++x)
            if (row[x] != (y < expected.rows ? want[x] : 0))
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is "
                                                     << int(row[x]) << ", not "
                                                     << int(y < expected.rows ? want[x] : 0);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace mirelbok::qt_testing
