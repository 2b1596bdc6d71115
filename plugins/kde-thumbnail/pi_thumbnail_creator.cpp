// The KIO thumbnail plugin: the picture decoded by the Qt plugins' reader, scaled to the size
// asked for.
#include "plugins/kde-thumbnail/pi_thumbnail_creator.h"

#include <KPluginFactory>

#include <QFile>

#include "plugins/kde-thumbnail/thumbnail_scaling.h"
#include "plugins/qt/pi_qimage.h"

namespace mirelbok::kde {

K_PLUGIN_CLASS_WITH_JSON(PiThumbnailCreator, "pi_thumbnail.json")

PiThumbnailCreator::PiThumbnailCreator(QObject* parent, const QVariantList& args)
    : KIO::ThumbnailCreator(parent, args) {}

// A file cut off inside the picture still gets a thumbnail of the rows it holds, as the Qt
// plugins show it; a file that holds no picture gets none, and the file view shows its icon.
KIO::ThumbnailResult PiThumbnailCreator::create(const KIO::ThumbnailRequest& request) {
    QFile file(request.url().toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return KIO::ThumbnailResult::fail();
    QImage picture;
    qt::PiHeader header;
    if (qt::ReadPiImage(&file, &picture, &header) == qt::PiReadResult::kFailed)
        return KIO::ThumbnailResult::fail();
    const QImage thumbnail = FitWithin(picture, request.targetSize());
    if (thumbnail.isNull()) return KIO::ThumbnailResult::fail();
    return KIO::ThumbnailResult::pass(thumbnail);
}

}  // namespace mirelbok::kde

#include "pi_thumbnail_creator.moc"
