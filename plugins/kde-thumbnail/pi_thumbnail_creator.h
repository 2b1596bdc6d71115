// The KIO thumbnail plugin for PI pictures (image/x-pi), as Dolphin and the other KDE file
// views ask for thumbnails through KIO's thumbnail worker.
#pragma once

#include <KIO/ThumbnailCreator>

namespace mirelbok::kde {

class PiThumbnailCreator final : public KIO::ThumbnailCreator {
    Q_OBJECT

public:
    PiThumbnailCreator(QObject* parent, const QVariantList& args);
    KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override;
};

}  // namespace mirelbok::kde
