// The Qt image plugin that Qt loads from its imageformats folder: format key "pi", MIME type
// image/x-pi, reading only.
#pragma once

#include <QImageIOPlugin>

namespace mirelbok::qt {

class PiImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pi.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device,
                            const QByteArray& format = QByteArray()) const override;
};

}  // namespace mirelbok::qt
