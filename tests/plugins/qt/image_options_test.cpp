// What QImageReader learns before a decode: whether a device holds a PI picture (by content,
// never consuming a sequential device), its size and pixel format from the header alone, the
// comment as text; and on Qt 6 the allocation limit, on each side of it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "mirelbok/pi.h"
#include "tests/plugins/qt/qt_test_support.h"

namespace mirelbok::qt_testing {
namespace {

QByteArray ScenePicture() { return ReadWholeFile(SamplesFolder() / "scene16.pi"); }

QByteArray PngFile() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray TextStartingPi(int repeats) {
    QByteArray text;
    for (int i = 0; i < repeats; ++i) text += "Pi is about 3.14159, give or take.\n";
    return text;
}

struct NotPiCase {
    const char* name;
    QByteArray bytes;
};

// Files that must not be taken for PI pictures, each on a sequential device that must still
// hold every byte afterwards.
TEST(CanReadTest, RefusesWhatIsNotAWholePiHeaderWithoutConsumingIt) {
    const QByteArray scene = ScenePicture();
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(reinterpret_cast<const std::uint8_t*>(scene.constData()),
                                std::size_t(scene.size()), &info), MIRELBOK_OK);
    const NotPiCase cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("P")},
        {"the signature alone", QByteArray("Pi")},
        {"lower-case signature", "pi" + scene.mid(2)},
        {"a short text starting Pi", TextStartingPi(1)},
        {"a text starting Pi, longer than a header may be", TextStartingPi(1300)},
        {"a PNG file", PngFile()},
        {"a BMP file", ReadWholeFile(BmpSuiteFolder() / "g" / "pal8.bmp")},
        {"a PI header one byte short", scene.left(int(info.header_size) - 1)},
    };
    for (const NotPiCase& notPi : cases) {
        SCOPED_TRACE(notPi.name);
        SequentialDevice device(notPi.bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        QImageReader reader(&device, "pi");
        EXPECT_FALSE(reader.canRead());
        EXPECT_FALSE(reader.size().isValid());
        EXPECT_EQ(device.readAll(), notPi.bytes) << "bytes were consumed";
        // Asked for any format, Qt's other readers look too (and some of Qt's own consume a
        // sequential device's bytes), so only the answer is checked.
        SequentialDevice again(notPi.bytes);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_NE(QImageReader::imageFormat(&again), "pi");
    }
    // The whole header is enough, on either side of the pixel data.
    for (const int size : {int(info.header_size), int(scene.size())}) {
        SCOPED_TRACE(size);
        SequentialDevice device(scene.left(size));
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_EQ(QImageReader::imageFormat(&device), "pi");
        EXPECT_EQ(device.readAll(), scene.left(size)) << "bytes were consumed";
    }
}

// A pipe hands a peek only what has arrived, so the signature may come one byte at a time:
// found by the fuzzer, a device whose first read gave one byte was turned away by its first
// byte alone. Each piece size on each side of the signature's two bytes, by name and by content.
TEST(CanReadTest, TakesAPictureWhoseSignatureComesInPieces) {
    const QByteArray scene = ScenePicture();
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(reinterpret_cast<const std::uint8_t*>(scene.constData()),
                                std::size_t(scene.size()), &info), MIRELBOK_OK);
    for (const qint64 piece : {1, 2, 3, 7}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        SequentialDevice named(scene, piece);
        ASSERT_TRUE(named.open(QIODevice::ReadOnly));
        QImageReader reader(&named, "pi");
        EXPECT_TRUE(reader.canRead());
        EXPECT_EQ(reader.size(), QSize(int(info.width), int(info.height)));
        SequentialDevice unnamed(scene, piece);
        ASSERT_TRUE(unnamed.open(QIODevice::ReadOnly));
        EXPECT_EQ(QImageReader::imageFormat(&unnamed), "pi");
        EXPECT_EQ(unnamed.readAll(), scene) << "bytes were consumed";
    }
}

// A file that holds the header and nothing of the picture: everything QImageReader asks
// before a decode is answered all the same.
TEST(OptionsTest, SizeFormatAndTextComeFromTheHeaderAlone) {
    PictureToEncode wanted;
    wanted.width = 40;
    wanted.height = 10;
    wanted.halve = true;
    wanted.commentUtf8 = "夕暮れの丘";
    const QByteArray file = EncodePi(wanted);
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                std::size_t(file.size()), &info), MIRELBOK_OK);
    const QByteArray header = file.left(int(info.header_size));

    SequentialDevice device(header);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QImageReader reader(&device, "pi");
    EXPECT_EQ(reader.size(), QSize(40, 10));  // doubled: 5 stored rows, 10 shown
    EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
    EXPECT_EQ(reader.text(QStringLiteral("Description")), QStringLiteral("夕暮れの丘"));
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::Size));
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::ImageFormat));
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::Description));
    EXPECT_FALSE(reader.supportsOption(QImageIOHandler::ScaledSize));

    // With no rows in the data, the picture is all colour 0, as cut-off files are.
    const QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(40, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(image.pixelIndex(x, y), 0) << x << ", " << y;
}

// The comment as the image's Description, exactly as stored; QImageReader::text() gives it
// with white space collapsed, as it gives every text, and without blank lines splitting it.
TEST(OptionsTest, TheCommentIsTheDescription) {
    struct Case {
        const char* name;
        std::string comment;
        QString fromReader;
    };
    const Case cases[] = {
        {"none", "", QString()},
        {"one line", "hills at dusk", QStringLiteral("hills at dusk")},
        {"Japanese", "夕暮れの丘、三つの尾根", QStringLiteral("夕暮れの丘、三つの尾根")},
        {"lines with a blank one and a colon", "title: hills\r\n\r\nby: me",
         QStringLiteral("title: hills by: me")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureToEncode wanted;
        wanted.commentUtf8 = c.comment;
        const QByteArray file = EncodePi(wanted);
        QBuffer buffer;
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.text(QStringLiteral("Description")), c.fromReader);
        EXPECT_EQ(reader.textKeys().contains(QStringLiteral("Description")), !c.comment.empty());
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.text(QStringLiteral("Description")), QString::fromStdString(c.comment));
    }
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6's allocation limit, in megabytes, counts every picture at 32 bits a pixel whatever its
// format (Qt converts to that depth to draw): a 4096-wide picture of 256 rows takes exactly
// 4 MB so counted, one more row is over. The size is still answered for a refused picture.
TEST(AllocationLimitTest, PicturesAboveTheLimitAreRefused) {
    const int saved = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(4);
    for (const int height : {256, 257}) {
        SCOPED_TRACE(height);
        PictureToEncode wanted;
        wanted.width = 4096;
        wanted.height = height;
        const QByteArray file = EncodePi(wanted);
        QBuffer buffer;
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "pi");
        EXPECT_EQ(reader.size(), QSize(4096, height));
        const QImage image = reader.read();
        EXPECT_EQ(image.isNull(), height > 256);
    }
    QImageReader::setAllocationLimit(saved);
}

// The largest picture a header may ask for (4096 x 32767: 128 MB of indices, just under 512 MB
// at 32 bits) is refused under Qt's default limit of 128 MB and read under one of 512 MB.
TEST(AllocationLimitTest, TheLargestPictureAndTheDefaultLimit) {
    const QString largest = QString::fromStdString((RegressionFolder() / "all_ones_largest.pi").string());
    const int saved = QImageReader::allocationLimit();
    EXPECT_EQ(saved, 128) << "Qt's default limit is not the one this test expects";
    EXPECT_TRUE(QImageReader(largest).read().isNull());
    QImageReader::setAllocationLimit(511);
    EXPECT_TRUE(QImageReader(largest).read().isNull());
    QImageReader::setAllocationLimit(512);
    EXPECT_EQ(QImageReader(largest).read().size(), QSize(4096, 32767));
    QImageReader::setAllocationLimit(saved);
}
#else
// Qt 5 has no allocation limit: the largest picture a header may ask for is read.
TEST(AllocationLimitTest, TheLargestPictureIsRead) {
    const QString largest = QString::fromStdString((RegressionFolder() / "all_ones_largest.pi").string());
    EXPECT_EQ(QImageReader(largest).read().size(), QSize(4096, 32767));
}
#endif

}  // namespace
}  // namespace mirelbok::qt_testing
