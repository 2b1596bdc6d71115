// Hostile input through QImageReader: the files fuzzing found, every conformance picture cut
// short at the places that matter, and seeded mutations of the samples. None may crash the
// program (the sanitizer build checks every access); a file whose header is whole still gives
// a picture of the header's size when it is cut inside the pixel data.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <random>
#include <string>
#include <vector>

#include "mirelbok/pi.h"
#include "tests/plugins/qt/qt_test_support.h"

namespace mirelbok::qt_testing {
namespace {

namespace fs = std::filesystem;

// Reads `bytes` from a random-access buffer and from a sequential device; both must agree.
QImage ReadBoth(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage fromBuffer = QImageReader(&buffer, "pi").read();
    SequentialDevice device(bytes, 4096);
    device.open(QIODevice::ReadOnly);
    const QImage fromDevice = QImageReader(&device, "pi").read();
    EXPECT_EQ(fromBuffer, fromDevice);
    return fromBuffer;
}

// The warnings Qt's log gets while a test reads.
std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) Warnings().push_back(message.toStdString());
}

// The conformance set's header of no rows, made `width` pixels wide.
QByteArray NoRowsFile(int width) {
    QByteArray bytes = ReadWholeFile(ConformanceFolder() / "047_height0.PI");
    bytes[13] = static_cast<char>(width >> 8);  // the width, big-endian, after the tag
    bytes[14] = static_cast<char>(width & 0xFF);
    return bytes;
}

// A header of no rows, at the narrowest and widest widths and on each side of the 256 pixels
// desktops ask thumbnails for: no picture, and one line in the log that says why.
TEST(HostileInputTest, APictureWithoutRowsIsRefusedWithAReason) {
    for (int width : {2, 8, 256, 257, 4096}) {
        SCOPED_TRACE(width);
        QBuffer buffer;
        buffer.setData(NoRowsFile(width));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "pi");
        ASSERT_EQ(reader.size(), QSize(width, 0)) << "the header is read";
        Warnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
        const QImage image = reader.read();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(image.isNull());
        ASSERT_EQ(Warnings().size(), 1u);
        EXPECT_NE(Warnings()[0].find("0 rows of " + std::to_string(width) + " pixels"),
                  std::string::npos)
            << Warnings()[0];
    }
}

TEST(HostileInputTest, TheFilesFuzzingFound) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(RegressionFolder())) {
        if (entry.path().extension() != ".pi") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        // The largest picture is read in the allocation limit tests; here once, from a buffer.
        if (entry.path().filename() == "all_ones_largest.pi") continue;
        ReadBoth(ReadWholeFile(entry.path()));
    }
    EXPECT_GE(files, 3);
}

TEST(HostileInputTest, CutOffFilesGiveTheHeadersSize) {
    for (const std::string& name : ConformanceNames()) {
        const Expected expected = LoadExpected(name);
        if (!expected.picture || expected.height == 0) continue;
        const QByteArray file = ReadWholeFile(expected.file);
        mirelbok_pi_info info;
        ASSERT_EQ(mirelbok_pi_probe(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                    std::size_t(file.size()), &info), MIRELBOK_OK) << name;
        const int header = int(info.header_size);
        for (const int size : {1, header / 2, header - 1, header, header + 1,
                               header + (int(file.size()) - header) / 2, int(file.size()) - 1}) {
            if (size < 0 || size >= file.size()) continue;
            SCOPED_TRACE(name + " cut to " + std::to_string(size));
            const QImage image = ReadBoth(file.left(size));
            if (size < header)
                EXPECT_TRUE(image.isNull());
            else
                EXPECT_EQ(image.size(), QSize(expected.width, expected.height));
        }
    }
}

// A few hundred seeded mutations of each sample: bytes overwritten, runs dropped, and the
// header's size fields turned up.
TEST(HostileInputTest, MutatedSamplesNeverCrash) {
    std::mt19937 random(20240601);
    int pictures = 0;
    for (const char* sample : {"scene16.pi", "gradient256.pi", "doubled16.pi", "sprite16.pi"}) {
        const QByteArray original = ReadWholeFile(SamplesFolder() / sample);
        ASSERT_FALSE(original.isEmpty()) << sample;
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = original;
            const int changes = 1 + int(random() % 8);
            for (int c = 0; c < changes; ++c) {
                const int at = int(random() % unsigned(bytes.size()));
                switch (random() % 3) {
                case 0: bytes[at] = char(random()); break;
                case 1: bytes.remove(at, 1 + int(random() % 16)); break;
                default: bytes[at] = char(0xFF); break;
                }
                if (bytes.isEmpty()) bytes = original;
            }
            SCOPED_TRACE(std::string(sample) + " round " + std::to_string(round));
            if (!ReadBoth(bytes).isNull()) ++pictures;
        }
    }
    // Most mutations leave the header whole; a run where none reads shows the mutations or
    // the reader broken, not the plugin hardened.
    EXPECT_GT(pictures, 100);
}

}  // namespace
}  // namespace mirelbok::qt_testing
