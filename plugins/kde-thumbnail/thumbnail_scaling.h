// Scaling a decoded PI picture down to a thumbnail: an area average over whole blocks of
// pixels, then Qt's smooth filter for what is left.
#pragma once

#include <QImage>
#include <QSize>

namespace mirelbok::kde {

// `picture` (Format_Indexed8 at its shown size, so doubled rows already count twice) scaled to
// fit within `box`, keeping its shown aspect and never enlarged. The result is RGB32, or
// ARGB32_Premultiplied when a colour of the picture is transparent; a null image when
// `picture` is null. No copy of the picture larger than a few times the thumbnail is made,
// however large the picture is.
QImage FitWithin(const QImage& picture, QSize box);

}  // namespace mirelbok::kde
