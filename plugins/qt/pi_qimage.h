// PI pictures from a QIODevice into a QImage, through the library face: the part of the Qt
// image plugin that the KDE thumbnailer shares. Built for Qt 5 and for Qt 6 from this source.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace mirelbok::qt {

// What the header says, in Qt's terms.
struct PiHeader {
    bool valid = false;    // false: not a PI header, or not all of it could be read
    QSize size;            // as shown: doubled rows count twice; the height may be 0
    int colours = 0;       // 16 or 256: the length of the colour table
    int transparentIndex = -1;  // the colour table entry that gets alpha 0, or -1
    QString comment;       // the stored comment as text
};

// The header from the device's next bytes, only peeked, so that a sequential device still
// holds every byte for the decode that follows.
PiHeader PeekPiHeader(QIODevice* device);

enum class PiReadResult {
    kComplete,  // every row came from the data
    kCutOff,    // the data ended inside the picture: the rows below the last decoded are colour 0
    kFailed     // no picture: not a PI file, a broken header, no rows, or no memory for it
};

// Reads the picture from the device's current position into `image` as Format_Indexed8 with
// the file's colours (doubled rows shown twice, the transparent colour's entry with alpha 0)
// and the comment as its "Description" text. `header` receives what the header said.
// A sequential device that has no bytes yet is waited for, as a pipe needs; a random-access
// one ends where its data does.
PiReadResult ReadPiImage(QIODevice* device, QImage* image, PiHeader* header);

}  // namespace mirelbok::qt
