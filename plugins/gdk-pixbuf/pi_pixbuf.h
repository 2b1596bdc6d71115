// What both load paths of the gdk-pixbuf loader share: the loader's size limit, the pixbuf
// made from a header, colour indices painted into it, and the face's statuses as GErrors.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

#include "mirelbok/pi.h"

namespace mirelbok::gdk {

// The most pixels the loader takes at full size: 4096 x 16384, whose RGBA pixbuf is 256 MiB
// (the index buffer beside it a quarter of that). A picture the host asks for smaller is shrunk
// as it is decoded (scaled_load.h) and takes no more than its small pixbuf, at any size. The format allows twice as many rows, but a header is a
// few hundred bytes and a long run of copies can ask for the whole picture from a tiny file, so
// a thumbnailer handed a hostile file must not be made to find half a gigabyte first.
constexpr std::uint64_t kMaxPixels = std::uint64_t{4096} * 16384;

// FALSE with an INSUFFICIENT_MEMORY error when the header asks for more than kMaxPixels, and
// with a CORRUPT_IMAGE error when it asks for no rows.
gboolean CheckPictureSize(const mirelbok_pi_info& info, GError** error);

// A pixbuf of the picture's size, with alpha only when the file names a transparent colour the
// picture can hold, every pixel painted in colour 0 (the colour the face gives rows it never
// decodes), and the comment, when there is one, as the option "comment". Null with an
// INSUFFICIENT_MEMORY error when it cannot be allocated.
GdkPixbuf* NewPixbufFor(const mirelbok_pi_info& info, GError** error);

// The same at `width` x `height`, for a picture shrunk to the size the host asked for.
GdkPixbuf* NewPixbufOfSize(const mirelbok_pi_info& info, int width, int height, GError** error);

// Paints `count` rows from `first` of `indices` (width bytes a row, top row first) into the
// pixbuf with `palette` (768 bytes, red green blue), the transparent colour clear.
void PaintRows(GdkPixbuf* pixbuf, const mirelbok_pi_info& info, const std::uint8_t* indices,
               const std::uint8_t* palette, std::uint32_t first, std::uint32_t count);

// The face's failure `status` as a GError in gdk-pixbuf's domain, its sentence as the message.
void SetStatusError(std::int32_t status, GError** error);

// The options every decode of the loader uses.
mirelbok_pi_decode_options DecodeOptions();

}  // namespace mirelbok::gdk
