// The QImageIOHandler for PI pictures: what QImageReader calls to ask about a file and to
// read it. Qt's interface is a class with virtual calls, so this one is too.
#pragma once

#include <QImageIOHandler>

#include <optional>

#include "plugins/qt/pi_qimage.h"

namespace mirelbok::qt {

class PiImageHandler final : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;

    // Whether the device's next bytes are a whole PI header; only peeks at them.
    static bool canRead(QIODevice* device);

private:
    // The header, peeked once and kept: after read() the device is past it.
    const PiHeader& Header() const;
    mutable std::optional<PiHeader> header_;
};

}  // namespace mirelbok::qt
