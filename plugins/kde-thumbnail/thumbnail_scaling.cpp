// The thumbnail's downscale: block averages in premultiplied colour straight from the indices,
// so that the largest picture (4096 x 32767) is never turned into 512 MB of 32-bit pixels,
// then QImage's smooth scaling over the small remainder.
#include "plugins/kde-thumbnail/thumbnail_scaling.h"

#include <QVector>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mirelbok::kde {
namespace {

bool HasTransparency(const QVector<QRgb>& table) {
    return std::any_of(table.begin(), table.end(), [](QRgb colour) { return qAlpha(colour) != 255; });
}

// Each `factor` x `factor` block of the picture as the average of its pixels (fewer at the
// right and bottom edges), weighted by alpha so that transparent pixels lend no colour.
QImage AverageBlocks(const QImage& picture, const QVector<QRgb>& table, int factor) {
    const int width = picture.width();
    const int height = picture.height();
    const int outWidth = (width + factor - 1) / factor;
    const int outHeight = (height + factor - 1) / factor;
    QImage out(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;

    std::vector<QRgb> premultiplied(256, 0);
    for (int i = 0; i < table.size(); ++i) premultiplied[i] = qPremultiply(table[i]);
    // Red, green, blue and alpha sums of each output pixel of the band of rows in hand.
    std::vector<std::uint64_t> sums(std::size_t{4} * outWidth);
    for (int outY = 0; outY < outHeight; ++outY) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = outY * factor;
        const int bottom = std::min(top + factor, height);
        for (int y = top; y < bottom; ++y) {
            const uchar* row = picture.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                const QRgb colour = premultiplied[row[x]];
                std::uint64_t* sum = &sums[std::size_t{4} * (x / factor)];
                sum[0] += qRed(colour);
                sum[1] += qGreen(colour);
                sum[2] += qBlue(colour);
                sum[3] += qAlpha(colour);
            }
        }
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(outY));
        for (int outX = 0; outX < outWidth; ++outX) {
            const int blockWidth = std::min(factor, width - outX * factor);
            const std::uint64_t count = std::uint64_t(blockWidth) * (bottom - top);
            const std::uint64_t* sum = &sums[std::size_t{4} * outX];
            // Rounded to the nearest; each average of premultiplied values stays premultiplied.
            line[outX] = qRgba(int((sum[0] + count / 2) / count), int((sum[1] + count / 2) / count),
                               int((sum[2] + count / 2) / count), int((sum[3] + count / 2) / count));
        }
    }
    return out;
}

}  // namespace

QImage FitWithin(const QImage& picture, QSize box) {
    if (picture.isNull()) return {};
    const QVector<QRgb> table = picture.colorTable();
    const QImage::Format format =
        HasTransparency(table) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QSize size = picture.size();
    if (box.width() <= 0 || box.height() <= 0 ||
        (size.width() <= box.width() && size.height() <= box.height()))
        return picture.convertToFormat(format);

    QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    // Whole blocks first: the largest factor that leaves the picture at least as large as the
    // thumbnail, so that the smooth filter only ever scales down by less than two.
    const int factor = std::min(size.width() / fitted.width(), size.height() / fitted.height());
    const QImage reduced =
        factor >= 2 ? AverageBlocks(picture, table, factor)
                    : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (reduced.isNull()) return {};
    const QImage scaled = reduced.size() == fitted
                              ? reduced
                              : reduced.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.convertToFormat(format);
}

}  // namespace mirelbok::kde
