// PI pictures from a QIODevice into a QImage: the header peeked for the questions Qt asks
// before a decode, the decode through the face's read function into the image's own rows.
#include "plugins/qt/pi_qimage.h"

#include <QIODevice>
#include <QtGlobal>
#include <QImageIOHandler>
#include <QVector>

#include <algorithm>
#include <memory>
#include <string>

#include "mirelbok/pi.h"

namespace mirelbok::qt {
namespace {

// How long a sequential device that has no bytes yet is waited for before its data counts as
// ended: a pipe's writer may still be working on the rest, but a stalled one must not hold
// the reader for ever.
constexpr int kWaitMilliseconds = 30000;

// The face's read function over the device. A random-access device (a file, a QBuffer) ends
// where read() gives nothing; a sequential one (a pipe, a process, a socket) only when no
// more bytes come while it is waited for.
std::size_t ReadDevice(void* user, std::uint8_t* into, std::size_t max) {
    auto* device = static_cast<QIODevice*>(user);
    const auto asked = static_cast<qint64>(std::min<std::size_t>(max, std::size_t{1} << 20));
    for (;;) {
        const qint64 got = device->read(reinterpret_cast<char*>(into), asked);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got < 0 || !device->isSequential() || !device->waitForReadyRead(kWaitMilliseconds))
            return 0;
    }
}

QString CommentOf(const mirelbok_pi_info& info) {
    if (info.comment_utf8_size == 0) return {};
    std::string utf8(info.comment_utf8_size + 1, '\0');
    mirelbok_pi_comment_utf8(&info, utf8.data(), utf8.size());
    return QString::fromUtf8(utf8.data(), static_cast<int>(info.comment_utf8_size));
}

PiHeader HeaderOf(const mirelbok_pi_info& info) {
    PiHeader header;
    header.valid = true;
    header.size = QSize(static_cast<int>(info.width), static_cast<int>(info.height));
    header.colours = static_cast<int>(info.colours);
    // Pixels equal to the low 8 bits of the stored value are the transparent ones; a 16-colour
    // picture whose value names no colour of its own has none.
    if (info.transparent >= 0 && (info.transparent & 0xFF) < header.colours)
        header.transparentIndex = info.transparent & 0xFF;
    header.comment = CommentOf(info);
    return header;
}

// The file's colours. The transparent colour is the one a PI picture is not drawn with when
// laid over another, like GIF's transparent index, so its entry gets alpha 0, as Qt's GIF
// reader does: viewers show the background there and thumbnails come out cut out. Its red,
// green and blue stay the file's, so a program that drops alpha sees the stored colour.
QVector<QRgb> ColourTable(const std::uint8_t* palette, int colours, int transparentIndex) {
    QVector<QRgb> table(colours);
    for (int i = 0; i < colours; ++i)
        table[i] = qRgba(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
                         i == transparentIndex ? 0 : 255);
    return table;
}

bool AllocatePicture(QSize size, QImage* picture) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 holds every reader to the program's allocation limit (QImageReader::allocationLimit).
    return QImageIOHandler::allocateImage(size, QImage::Format_Indexed8, picture);
#else
    // Qt 5 has no such limit; the face's own bound on the header (4096 x 32767 pixels, 128 MB at
    // one byte a pixel) is all there is.
    if (size.isEmpty()) return false;
    *picture = QImage(size, QImage::Format_Indexed8);
    return !picture->isNull();
#endif
}

}  // namespace

// A sequential device hands a peek only what one read of it gives (a pipe: what has arrived),
// but each further peek reads more into the device's buffer; so the bytes are peeked again
// while the header is still cut short and the device still gives more.
PiHeader PeekPiHeader(QIODevice* device) {
    if (!device || !device->isReadable()) return {};
    QByteArray bytes = device->peek(MIRELBOK_PI_PROBE_BYTES);
    mirelbok_pi_info info;
    for (;;) {
        const std::int32_t status =
            mirelbok_pi_probe(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()), &info);
        if (status == MIRELBOK_OK) return HeaderOf(info);
        if (status != MIRELBOK_TRUNCATED || bytes.size() >= MIRELBOK_PI_PROBE_BYTES) return {};
        QByteArray more = device->peek(MIRELBOK_PI_PROBE_BYTES);
        if (more.size() <= bytes.size()) return {};
        bytes = std::move(more);
    }
}

PiReadResult ReadPiImage(QIODevice* device, QImage* image, PiHeader* header) {
    *header = PiHeader{};
    if (!device || !device->isReadable()) return PiReadResult::kFailed;
    mirelbok_pi_decoder* opened = nullptr;
    mirelbok_pi_info info;
    const std::int32_t status = mirelbok_pi_decoder_open(ReadDevice, device, &opened, &info);
    const std::unique_ptr<mirelbok_pi_decoder, decltype(&mirelbok_pi_decoder_close)> decoder(
        opened, &mirelbok_pi_decoder_close);
    if (status != MIRELBOK_OK) return PiReadResult::kFailed;
    *header = HeaderOf(info);

    // A picture without rows is a valid PI file, but a QImage cannot be empty. Qt's readers
    // have no way to pass a reason up, so the host's log gets the one line that says why.
    if (header->size.isEmpty()) {
        qWarning("PI picture not read: its header gives %d rows of %d pixels, so there is "
                 "nothing to show",
                 header->size.height(), header->size.width());
        return PiReadResult::kFailed;
    }
    QImage picture;
    if (!AllocatePicture(header->size, &picture)) return PiReadResult::kFailed;
    mirelbok_pi_image target{};
    target.format = MIRELBOK_FORMAT_INDEX8;
    target.pixels = picture.bits();
    target.stride = static_cast<std::size_t>(picture.bytesPerLine());
    target.size = static_cast<std::size_t>(picture.sizeInBytes());
    mirelbok_pi_report report{};
    if (mirelbok_pi_decoder_decode(decoder.get(), nullptr, &target, &report) != MIRELBOK_OK)
        return PiReadResult::kFailed;

    picture.setColorTable(ColourTable(target.palette, header->colours, header->transparentIndex));
    if (!header->comment.isEmpty()) picture.setText(QStringLiteral("Description"), header->comment);
    *image = std::move(picture);
    return report.complete ? PiReadResult::kComplete : PiReadResult::kCutOff;
}

}  // namespace mirelbok::qt
