// The memory `pitool encode` takes for a picture, worked out from its header before any pixel
// is read, so that a picture past the cap is refused before the work starts.
#pragma once

#include <cstdint>

#include "mirelbok/pi.h"
#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// What the encode may do with the picture, as far as memory goes.
struct EncodeWork {
    int planes = 8;            // the most planes the file can get: 4 or 8
    int effort = 1;            // the encoder's effort
    bool recolour = true;      // an indexed picture may be taken as red, green, blue (to reduce
                               // its colours or match them to the default palette)
    bool quantize = true;      // libimagequant may reduce the colours
};

// The most memory one encode holds at any time: while reading (the reader's buffers and the
// picture as read), while fitting the colours (the picture as read, its indices and
// libimagequant's work) and while encoding (the indices, the library face's copy of them and
// the encoder's working set, PiEncodeMemoryBound, the file included).
std::uint64_t EncodeMemoryNeeded(const PictureShape& shape, const EncodeWork& work);

// The most libimagequant 2.17 holds besides the pixels it is given and the indices it writes,
// for a picture of `pixels` pixels.
std::uint64_t QuantizerBytes(std::uint64_t pixels);

// What each reader holds besides the picture it makes, for PictureShape::readerBytes.

// Ancillary PNG chunks (text, colour profiles, EXIF) are never needed: libspng is told to
// refuse one of more than 8 MiB and to keep no more than 16 MiB of them together, so that a
// chunk claiming gigabytes costs nothing.
constexpr std::uint64_t kPngChunkLimit = std::uint64_t{8} << 20;
constexpr std::uint64_t kPngChunkCacheLimit = std::uint64_t{16} << 20;

// libspng's buffers (a few rows of at most 8 bytes a pixel, its read buffer, the inflate
// window) and the kept chunks; interlaced pictures of fewer than 8 bits a pixel are also held
// packed until their last pass.
std::uint64_t PngReaderBytes(std::uint64_t width, std::uint64_t height, int indexBits,
                             bool interlaced);

// The BMP reader's block: the header, masks and colour table, then `rowBytes` of rows.
std::uint64_t BmpReaderBytes(std::uint64_t rowBytes);

// giflib's state: its decoder's tables of 4096 codes, its read buffer and the screen's and the
// frame's colour tables, rounded up. Rows go straight into the picture.
constexpr std::uint64_t kGifReaderBytes = std::uint64_t{64} << 10;

// The library face's decoder: the header's bytes read ahead and its scratch block, with room
// for the comment's copy.
constexpr std::uint64_t kPiReaderBytes = 2 * MIRELBOK_PI_PROBE_BYTES + (std::uint64_t{128} << 10);

}  // namespace mirelbok::pitool
