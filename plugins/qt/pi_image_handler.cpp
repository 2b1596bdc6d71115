// The QImageIOHandler for PI pictures: content checks and options from the header alone,
// the picture through ReadPiImage.
#include "plugins/qt/pi_image_handler.h"

#include <QIODevice>
#include <QVariant>

namespace mirelbok::qt {

bool PiImageHandler::canRead(QIODevice* device) {
    if (!device || !device->isReadable()) return false;
    // Most files are turned away by their first two bytes, without peeking at a whole header's
    // worth of them. A pipe may have given only one byte so far: one that can still begin
    // "Pi" leaves the answer to the header's peek, which asks the device again.
    const QByteArray start = device->peek(2);
    if (start.isEmpty() || !QByteArrayLiteral("Pi").startsWith(start)) return false;
    return PeekPiHeader(device).valid;
}

bool PiImageHandler::canRead() const {
    if (!canRead(device())) return false;
    setFormat("pi");
    return true;
}

const PiHeader& PiImageHandler::Header() const {
    if (!header_) header_ = PeekPiHeader(device());
    return *header_;
}

// A file cut off inside the picture still gives a picture, like Qt's own readers do with a
// truncated GIF or JPEG: the rows the data completed, and colour 0 below them. Only a file
// without a whole header, or a picture of no rows, which a QImage cannot hold, fails.
bool PiImageHandler::read(QImage* image) {
    if (!image) return false;
    QImage picture;
    PiHeader header;
    const PiReadResult result = ReadPiImage(device(), &picture, &header);
    if (header.valid && !header_) header_ = header;
    if (result == PiReadResult::kFailed) return false;
    *image = std::move(picture);
    return true;
}

bool PiImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Description;
}

QVariant PiImageHandler::option(ImageOption option) const {
    if (!supportsOption(option) || !device()) return {};
    const PiHeader& header = Header();
    if (!header.valid) return {};
    switch (option) {
    case Size:
        return header.size;
    case ImageFormat:
        return QImage::Format_Indexed8;
    case Description: {
        // QImageReader::text() splits this into "key: value" pairs at blank lines and
        // collapses white space in each value; the image read keeps the comment exactly.
        if (header.comment.isEmpty()) return {};
        QString comment = header.comment;
        comment.replace(QStringLiteral("\r"), QStringLiteral("\n"));
        while (comment.contains(QStringLiteral("\n\n")))
            comment.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        return QStringLiteral("Description: ") + comment;
    }
    default:
        return {};
    }
}

}  // namespace mirelbok::qt
