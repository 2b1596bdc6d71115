// The Qt image plugin: which devices it reads, and a handler for each.
#include "plugins/qt/pi_image_plugin.h"

#include "plugins/qt/pi_image_handler.h"

namespace mirelbok::qt {

// Asked with a format name, the plugin answers for the name alone, as Qt's own plugins do;
// without one, for the device's content.
QImageIOPlugin::Capabilities PiImagePlugin::capabilities(QIODevice* device,
                                                         const QByteArray& format) const {
    if (format == "pi") return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen()) return {};
    return PiImageHandler::canRead(device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler* PiImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new PiImageHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

}  // namespace mirelbok::qt
