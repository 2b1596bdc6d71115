// Reads a picture the way any Qt program does, through QImageReader and whatever image plugins
// the system has installed, and prints what it got: "WIDTHxHEIGHT format=N colours=N
// sum=CHECKSUM" and the description text, or the reader's error. Built for Qt 5 and Qt 6; the
// package check runs both on the installed plugins.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE\n", argv[0]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    // The colours of every pixel, so that two readers that give the same picture print the
    // same sum, whatever their pixel formats.
    std::uint64_t sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum = sum * 1099511628211u + static_cast<std::uint32_t>(image.pixel(x, y));
    std::printf("%dx%d format=%d colours=%d sum=%016llx\n", image.width(), image.height(),
                static_cast<int>(image.format()), image.colorCount(),
                static_cast<unsigned long long>(sum));
    std::printf("description=%s\n", qPrintable(image.text(QStringLiteral("Description"))));
    return 0;
}
