// Dolphin's way to a thumbnail, whole: KIO::PreviewJob starts KIO's thumbnail worker (from
// kio-extras) in a process of its own, which finds the thumbnailer on the Qt plugin path
// (the build's) for the file's MIME type and sends the picture back. The MIME type is made
// known through a package file of the test's own in a data folder of its own.
#include <gtest/gtest.h>

#include <KFileItem>
#include <KIO/PreviewJob>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> gHome;

struct Preview {
    bool got = false;
    bool failed = false;
    QImage image;
};

Preview PreviewOf(const QString& path, int size) {
    KFileItemList items{KFileItem(QUrl::fromLocalFile(path), QStringLiteral("image/x-pi"),
                                  KFileItem::Unknown)};
    const QStringList plugins{QStringLiteral("mirelbokthumbnail")};
    KIO::PreviewJob* job = KIO::filePreview(items, QSize(size, size), &plugins);
    job->setIgnoreMaximumSize(true);
    Preview preview;
    QEventLoop loop;
    QObject::connect(job, &KIO::PreviewJob::gotPreview, [&](const KFileItem&, const QPixmap& pixmap) {
        preview.got = true;
        preview.image = pixmap.toImage();
    });
    QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem&) { preview.failed = true; });
    QObject::connect(job, &KJob::result, &loop, &QEventLoop::quit);
    // A worker that never answers must not hold the suite; a minute is far beyond its time.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return preview;
}

TEST(PreviewJobTest, TheThumbnailWorkerMakesAPiThumbnail) {
    const Preview preview = PreviewOf(QStringLiteral(MIRELBOK_KDE_TEST_SAMPLES_DIR "/scene16.pi"), 128);
    ASSERT_TRUE(preview.got) << (preview.failed ? "the worker reported a failure" : "no answer");
    EXPECT_EQ(preview.image.size(), QSize(128, 80));  // 640 x 400
    QSet<QRgb> colours;
    for (int y = 0; y < preview.image.height(); ++y)
        for (int x = 0; x < preview.image.width(); ++x) colours.insert(preview.image.pixel(x, y));
    EXPECT_GT(colours.size(), 16) << "a picture scaled smoothly has more colours than its 16";
}

TEST(PreviewJobTest, ATextFileNamedPiGetsNoThumbnail) {
    const QString path = gHome->filePath(QStringLiteral("notes.pi"));
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Pi is about 3.14159.\n");
    text.close();
    const Preview preview = PreviewOf(path, 128);
    EXPECT_FALSE(preview.got);
    EXPECT_TRUE(preview.failed);
}

// A data folder in which image/x-pi is known as the installed MIME package defines it.
bool MakeMimeDatabase(const QString& data) {
    const QString packages = data + QStringLiteral("/mime/packages");
    QDir().mkpath(packages);
    if (!QFile::copy(QStringLiteral(MIRELBOK_KDE_TEST_MIME_PACKAGE),
                     packages + QStringLiteral("/mirelbok.xml")))
        return false;
    return QProcess::execute(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")}) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!QFile::exists(QStringLiteral(MIRELBOK_KDE_TEST_THUMBNAIL_WORKER))) {
        fprintf(stderr, "KIO's thumbnail worker %s is missing: install kio-extras\n",
                MIRELBOK_KDE_TEST_THUMBNAIL_WORKER);
        return 1;
    }
    // The worker inherits all of this: the build's plugins, and a home, cache and data folder
    // of the test's own, so that no thumbnail of a real user is read or written.
    gHome = std::make_unique<QTemporaryDir>();
    const QString home = gHome->path();
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit().constData(), 1);
    setenv("QT_PLUGIN_PATH", MIRELBOK_KDE_TEST_PLUGIN_DIR, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no display needed, none used
    if (!MakeMimeDatabase(home + "/data")) {
        fprintf(stderr, "update-mime-database failed: install shared-mime-info\n");
        return 1;
    }
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    gHome.reset();
    return status;
}
