// The conformance pictures through QImageReader, as programs read them: by file name, from an
// open file, and from sequential devices (whole, in 7-byte reads, and a running process's pipe),
// each with the size, colours, pixels and comment of the expected decode.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>

#include <dlfcn.h>

#include <cstring>
#include <fstream>

#include "tests/plugins/qt/qt_test_support.h"

namespace mirelbok::qt_testing {
namespace {

namespace fs = std::filesystem;

enum class Source { kFileName, kOpenFile, kSequential, kSequentialSevenBytes };

struct SourceCase {
    const char* name;
    Source source;
};

constexpr SourceCase kSources[] = {
    {"by file name", Source::kFileName},
    {"from an open file, format by content", Source::kOpenFile},
    {"from a sequential device, format by content", Source::kSequential},
    {"from a sequential device in 7-byte reads, format named", Source::kSequentialSevenBytes},
};

// Runs `check` with a reader over `path` as `source` gives it.
template <typename Check>
void WithReader(Source source, const fs::path& path, Check check) {
    const QString name = QString::fromStdString(path.string());
    switch (source) {
    case Source::kFileName: {
        QImageReader reader(name);
        check(reader);
        return;
    }
    case Source::kOpenFile: {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QImageReader reader(&file);
        check(reader);
        return;
    }
    case Source::kSequential:
    case Source::kSequentialSevenBytes: {
        const bool seven = source == Source::kSequentialSevenBytes;
        SequentialDevice device(ReadWholeFile(path), seven ? 7 : 1 << 20);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        QImageReader reader(&device, seven ? QByteArray("pi") : QByteArray());
        check(reader);
        return;
    }
    }
}

class ConformanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ConformanceTest, EveryDeviceGivesTheExpectedDecode) {
    const Expected expected = LoadExpected(GetParam());
    const QByteArray file = ReadWholeFile(expected.file);
    const QString comment = FaceComment(file);
    for (const SourceCase& source : kSources) {
        SCOPED_TRACE(source.name);
        WithReader(source.source, expected.file, [&](QImageReader& reader) {
            if (!expected.picture) {
                EXPECT_FALSE(reader.canRead());
                EXPECT_FALSE(reader.size().isValid());
                EXPECT_TRUE(reader.read().isNull());
                return;
            }
            // Asked before the decode, from the header; on a sequential device these only peek.
            EXPECT_TRUE(reader.canRead());
            EXPECT_EQ(reader.format(), "pi");
            EXPECT_EQ(reader.size(), QSize(expected.width, expected.height));
            EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
            const QImage image = reader.read();
            if (expected.height == 0) {
                // A QImage cannot hold a picture without rows.
                EXPECT_TRUE(image.isNull());
                return;
            }
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
            EXPECT_TRUE(IsExpectedImage(image, expected));
            EXPECT_EQ(image.text(QStringLiteral("Description")), comment);
        });
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, ConformanceTest, ::testing::ValuesIn(ConformanceNames()),
                         CaseName);

TEST(ConformanceSetTest, IsThere) {
    EXPECT_GE(ConformanceNames().size(), 80u) << "in " << ConformanceFolder();
}

// Pictures larger than one 40176-byte read of the decoder, and one cut off, through a pipe
// from a running process: the reader waits for the bytes still to come.
TEST(PipeTest, ARunningProcessIsReadToTheEnd) {
    for (const char* name : {"071_plasma256_640x480", "decided_80352_640x400_256",
                             "076_truncated_50000", "001_scene16_64x48"}) {
        SCOPED_TRACE(name);
        const Expected expected = LoadExpected(name);
        ASSERT_TRUE(expected.picture);
        QProcess process;
        process.start(QStringLiteral("cat"), {QString::fromStdString(expected.file.string())},
                      QIODevice::ReadOnly);
        ASSERT_TRUE(process.waitForStarted());
        QImageReader reader(&process, "pi");
        const QImage image = reader.read();
        EXPECT_TRUE(IsExpectedImage(image, expected));
        process.waitForFinished();
    }
}

// A finished process's output is a sequential device holding every byte: the format is found
// from the content, without consuming it.
TEST(PipeTest, AFinishedProcessIsKnownByItsContent) {
    const Expected expected = LoadExpected("072_plasma256_640x480_wild");
    QProcess process;
    process.start(QStringLiteral("cat"), {QString::fromStdString(expected.file.string())},
                  QIODevice::ReadOnly);
    ASSERT_TRUE(process.waitForFinished());
    QImageReader reader(&process);
    EXPECT_EQ(reader.size(), QSize(expected.width, expected.height));
    EXPECT_TRUE(IsExpectedImage(reader.read(), expected));
}

// The samples through the file name, as a viewer opens them: the doubled one at its shown
// height, the sprite's transparent colour 0 clear and every other colour opaque.
TEST(SampleTest, DoubledAndTransparentPictures) {
    QImage doubled = QImageReader(QString::fromStdString((SamplesFolder() / "doubled16.pi").string())).read();
    ASSERT_FALSE(doubled.isNull());
    EXPECT_EQ(doubled.size(), QSize(320, 200));
    for (int y = 0; y < doubled.height(); y += 2)
        ASSERT_EQ(0, std::memcmp(doubled.constScanLine(y), doubled.constScanLine(y + 1), 320))
            << "rows " << y << " and " << y + 1 << " differ";

    QImage sprite = QImageReader(QString::fromStdString((SamplesFolder() / "sprite16.pi").string())).read();
    ASSERT_EQ(sprite.colorCount(), 16);
    EXPECT_EQ(qAlpha(sprite.color(0)), 0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(qAlpha(sprite.color(i)), 255) << "colour " << i;
    EXPECT_TRUE(sprite.hasAlphaChannel());
}

TEST(PluginTest, QtKnowsTheFormatFromTheBuiltPlugin) {
    QPluginLoader loader(PluginFile());
    const QJsonObject metaData = loader.metaData().value(QStringLiteral("MetaData")).toObject();
    EXPECT_EQ(metaData.value(QStringLiteral("Keys")).toArray(), QJsonArray({QStringLiteral("pi")}));
    EXPECT_EQ(metaData.value(QStringLiteral("MimeTypes")).toArray(),
              QJsonArray({QStringLiteral("image/x-pi")}));

    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("pi"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-pi"));
    EXPECT_EQ(QImageReader::imageFormatsForMimeType("image/x-pi"), QList<QByteArray>{"pi"});

    // The reads above came through the plugin of this build, not one installed elsewhere.
    QImageReader(QString::fromStdString((SamplesFolder() / "scene16.pi").string())).read();
    std::ifstream maps("/proc/self/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    const std::string built = fs::canonical(PluginFile().toStdString()).string();
    EXPECT_NE(mapped.find(built), std::string::npos) << built << " is not loaded";
}

// The face inside the plugin is its own: a program with another copy, or with the shared
// library, never has its calls bound to the plugin's.
TEST(PluginTest, ShowsOnlyQtsEntryPoints) {
    void* plugin = dlopen(PluginFile().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    EXPECT_NE(dlsym(plugin, "qt_plugin_instance"), nullptr);
    for (const char* name : {"mirelbok_pi_probe", "mirelbok_pi_decoder_open", "mirelbok_version"})
        EXPECT_EQ(dlsym(plugin, name), nullptr) << name;
    dlclose(plugin);
}

}  // namespace
}  // namespace mirelbok::qt_testing
