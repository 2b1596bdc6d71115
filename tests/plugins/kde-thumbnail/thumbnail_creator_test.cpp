// The KDE thumbnailer as KIO uses it: found in kf5/thumbcreator of the Qt plugin path by its
// metadata, instantiated through KPluginFactory as a KIO::ThumbnailCreator, and asked for
// thumbnails of PI files on disk. Sizes, aspect, the smooth downscale, transparency, files that
// hold no picture, and the largest picture within bounded memory.
#include <gtest/gtest.h>

#include <KIO/PreviewJob>
#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <KPluginMetaData>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mirelbok/pi.h"

namespace {

namespace fs = std::filesystem;

const QString kPluginId = QStringLiteral("mirelbokthumbnail");

fs::path Conformance(const char* name) {
    return fs::path(MIRELBOK_KDE_TEST_CONFORMANCE_DIR) / name;
}

// The build's plugin path, or the one MIRELBOK_KDE_TEST_PLUGIN_DIR names (an installed one).
QString PluginFolder() {
    const QByteArray chosen = qgetenv("MIRELBOK_KDE_TEST_PLUGIN_DIR");
    return chosen.isEmpty() ? QStringLiteral(MIRELBOK_KDE_TEST_PLUGIN_DIR) : QString::fromLocal8Bit(chosen);
}

KPluginMetaData OurPlugin() {
    return KPluginMetaData::findPluginById(QStringLiteral("kf5/thumbcreator"), kPluginId);
}

// A PI file written by the encoder into the test's own folder.
struct Picture {
    int width = 2;
    int height = 2;
    int planes = 4;
    std::vector<std::uint8_t> pixels;   // width x height indices
    std::vector<std::uint8_t> palette;  // 3 bytes a colour; missing colours are black
    int transparent = -1;
};

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        const KPluginMetaData metaData = OurPlugin();
        ASSERT_TRUE(metaData.isValid()) << "no " << kPluginId.toStdString() << " in kf5/thumbcreator";
        auto result = KPluginFactory::instantiatePlugin<KIO::ThumbnailCreator>(metaData);
        ASSERT_TRUE(result.plugin) << result.errorString.toStdString();
        creator_.reset(result.plugin);
    }

    QString Write(const Picture& picture) {
        std::vector<std::uint8_t> palette = picture.palette;
        palette.resize(std::size_t(3) << picture.planes, 0);
        mirelbok_pi_picture input{std::uint32_t(picture.width), std::uint32_t(picture.height),
                                  std::uint32_t(picture.planes), picture.pixels.data(),
                                  std::size_t(picture.width), palette.data()};
        mirelbok_pi_encode_options options;
        mirelbok_pi_encode_defaults(&options);
        options.transparent = picture.transparent;
        std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        char message[200] = "";
        EXPECT_EQ(mirelbok_pi_encode_to_memory(&input, &options, &bytes, &size, message, sizeof message),
                  MIRELBOK_OK) << message;
        const QString path = folder_.filePath(QStringLiteral("picture%1.pi").arg(++files_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes), qint64(size));
        mirelbok_free(bytes);
        return path;
    }

    KIO::ThumbnailResult Thumbnail(const QString& path, int size) {
        const KIO::ThumbnailRequest request(QUrl::fromLocalFile(path), QSize(size, size),
                                            QStringLiteral("image/x-pi"), 1.0, 0);
        return creator_->create(request);
    }
    KIO::ThumbnailResult Thumbnail(const fs::path& path, int size) {
        return Thumbnail(QString::fromStdString(path.string()), size);
    }

    QTemporaryDir folder_;
    int files_ = 0;
    std::unique_ptr<KIO::ThumbnailCreator> creator_;
};

// What KIO and Dolphin's preview settings see: the plugin by its id, for image/x-pi, with its
// thumbnails kept in the cache.
TEST(ThumbnailPluginTest, KioFindsItForPiPictures) {
    const KPluginMetaData metaData = OurPlugin();
    ASSERT_TRUE(metaData.isValid());
    const QString file = PluginFolder() + QStringLiteral("/kf5/thumbcreator/") +
                         QFileInfo(QStringLiteral(MIRELBOK_KDE_TEST_PLUGIN_FILE)).fileName();
    EXPECT_EQ(QFileInfo(metaData.fileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    EXPECT_EQ(metaData.mimeTypes(), QStringList{QStringLiteral("image/x-pi")});
    EXPECT_FALSE(metaData.name().isEmpty());
    EXPECT_TRUE(metaData.rawData().value(QStringLiteral("CacheThumbnail")).toBool());

    bool listed = false;
    for (const KPluginMetaData& plugin : KIO::PreviewJob::availableThumbnailerPlugins())
        listed = listed || plugin.pluginId() == kPluginId;
    EXPECT_TRUE(listed) << "not among KIO's thumbnailers";
    EXPECT_TRUE(KIO::PreviewJob::availablePlugins().contains(kPluginId));
}

struct SizeCase {
    const char* name;
    const char* file;
    int request;
    QSize expected;
};

// Fitted into the square asked for, shown aspect kept, never enlarged.
TEST_F(ThumbnailTest, FitsTheRequestedSquare) {
    const fs::path samples = MIRELBOK_KDE_TEST_SAMPLES_DIR;
    const SizeCase cases[] = {
        {"wider than tall", "001_scene16_64x48.PI", 32, QSize(32, 24)},
        {"the request one pixel short", "001_scene16_64x48.PI", 63, QSize(63, 47)},
        {"the request just fits", "001_scene16_64x48.PI", 64, QSize(64, 48)},
        {"smaller than asked: not enlarged", "001_scene16_64x48.PI", 256, QSize(64, 48)},
        {"a cut-off file", "076_truncated_50000.PI", 128, QSize(128, 96)},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KIO::ThumbnailResult result = Thumbnail(Conformance(c.file), c.request);
        ASSERT_TRUE(result.isValid());
        EXPECT_EQ(result.image().size(), c.expected);
        EXPECT_EQ(result.image().format(), QImage::Format_RGB32);
    }
    // Doubled rows: 320 x 100 stored, shown 320 x 200.
    const KIO::ThumbnailResult doubled = Thumbnail(samples / "doubled16.pi", 128);
    ASSERT_TRUE(doubled.isValid());
    EXPECT_EQ(doubled.image().size(), QSize(128, 80));
}

TEST_F(ThumbnailTest, ColoursOfAPictureNotScaledAreExact) {
    Picture tiny;
    tiny.pixels = {1, 2, 3, 1};
    tiny.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    const KIO::ThumbnailResult result = Thumbnail(Write(tiny), 256);
    ASSERT_TRUE(result.isValid());
    const QImage image = result.image();
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
}

// Columns of black and white one pixel wide, halved and thirded: every pixel of the thumbnail
// is the grey between them, which a nearest-pixel scale would never give.
TEST_F(ThumbnailTest, DownscalingAveragesThePixels) {
    for (const int width : {128, 192}) {
        SCOPED_TRACE(width);
        Picture stripes;
        stripes.width = width;
        stripes.height = 64;
        stripes.palette = {0, 0, 0, 255, 255, 255};
        for (int y = 0; y < stripes.height; ++y)
            for (int x = 0; x < width; ++x) stripes.pixels.push_back(std::uint8_t(x % 2));
        const KIO::ThumbnailResult result = Thumbnail(Write(stripes), 64);
        ASSERT_TRUE(result.isValid());
        const QImage image = result.image();
        ASSERT_EQ(image.size(), QSize(64, 64 * 64 / width));
        // Two columns a pixel: half white; three: one or two whites of three.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(image.pixel(x, y));
                ASSERT_GE(grey, width == 128 ? 126 : 84) << x << ", " << y;
                ASSERT_LE(grey, width == 128 ? 129 : 171) << x << ", " << y;
            }
    }
}

// The transparent colour is clear in the thumbnail and lends no colour to its neighbours.
TEST_F(ThumbnailTest, TheTransparentColourStaysClear) {
    Picture sprite;
    sprite.width = 30;
    sprite.height = 30;
    sprite.palette = {255, 0, 0, 0, 0, 255};  // 0: red, the transparent one; 1: blue
    sprite.transparent = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) sprite.pixels.push_back(x >= 16 ? 1 : 0);
    const KIO::ThumbnailResult result = Thumbnail(Write(sprite), 10);
    ASSERT_TRUE(result.isValid());
    const QImage image = result.image().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(10, 10));
    ASSERT_TRUE(result.image().hasAlphaChannel());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (x < 5) {
                EXPECT_EQ(qAlpha(pixel), 0) << x << ", " << y;
            } else if (x > 5) {
                EXPECT_EQ(pixel, qRgba(0, 0, 255, 255)) << x << ", " << y;
            }
            if (qAlpha(pixel) > 0) {
                EXPECT_EQ(qRed(pixel), 0) << "red bled in at " << x << ", " << y;
            }
        }
    }
    // Column 5 covers columns 15 to 17: one clear pixel and two blue ones.
    EXPECT_GT(qAlpha(image.pixel(5, 5)), 0);
    EXPECT_LT(qAlpha(image.pixel(5, 5)), 255);
}

// The warnings Qt's log gets while a thumbnail is made.
std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) Warnings().push_back(message.toStdString());
}

// A header of no rows, narrower and wider than the square asked for: no thumbnail (the file
// view shows the icon), and one line in the log that says why.
TEST_F(ThumbnailTest, APictureWithoutRowsGetsNoneAndAReason) {
    QFile original(QString::fromStdString(Conformance("047_height0.PI").string()));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    for (int width : {2, 128, 129, 4096}) {
        SCOPED_TRACE(width);
        QByteArray file = bytes;
        file[13] = static_cast<char>(width >> 8);  // the width, big-endian, after the tag
        file[14] = static_cast<char>(width & 0xFF);
        const QString path = folder_.filePath(QStringLiteral("norows%1.pi").arg(width));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        Warnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
        const KIO::ThumbnailResult result = Thumbnail(path, 128);
        qInstallMessageHandler(previous);
        EXPECT_FALSE(result.isValid());
        ASSERT_EQ(Warnings().size(), 1u);
        EXPECT_NE(Warnings()[0].find("0 rows of " + std::to_string(width) + " pixels"),
                  std::string::npos)
            << Warnings()[0];
    }
}

TEST_F(ThumbnailTest, FilesWithoutAPictureFail) {
    for (const char* name : {"083_empty.PI", "084_bad_planes_1.PI", "081_bad_magic_PI.PI",
                             "047_height0.PI"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Thumbnail(Conformance(name), 128).isValid());
    }
    EXPECT_FALSE(Thumbnail(folder_.filePath(QStringLiteral("missing.pi")), 128).isValid());
}

// The largest picture a header may ask for (4096 x 32767, 128 MB of indices): its thumbnail
// takes little more memory than the indices, not the 512 MB of a 32-bit copy.
TEST_F(ThumbnailTest, TheLargestPictureInBoundedMemory) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const KIO::ThumbnailResult result =
        Thumbnail(fs::path(MIRELBOK_KDE_TEST_REGRESSION_DIR) / "all_ones_largest.pi", 256);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(result.image().size(), QSize(32, 256));
    const long grownMegabytes = (after.ru_maxrss - before.ru_maxrss) / 1024;
    EXPECT_LT(grownMegabytes, 300) << "the peak grew by " << grownMegabytes << " MB";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::addLibraryPath(PluginFolder());
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
