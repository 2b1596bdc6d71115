// A shrunk decode fed with the bytes the host pushes: the face's decoder pulls its bytes
// through a read function, so it runs on a thread of its own, and each piece the host hands
// over is read straight from the host's buffer before the call that brought it returns. The
// loader then holds neither the picture nor the file.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>

#include "mirelbok/pi.h"

namespace mirelbok::gdk {

struct StreamedDecode;

// Starts shrinking the picture of `info` into `pixbuf` (see scaled_load.h) from bytes to come,
// the file's first byte first. Null when no thread can be started.
StreamedDecode* StartStreamedDecode(const mirelbok_pi_info& info, GdkPixbuf* pixbuf);

// Hands `size` bytes over; returns once the decoder has read them all, or has ended without
// needing them (the picture is complete, or the data was refused).
void FeedStreamedDecode(StreamedDecode* decode, const std::uint8_t* bytes, std::size_t size);

// Says that the data ends here, waits for the decode to end and frees it: MIRELBOK_OK once
// every row is in the pixbuf (colour 0 for rows the data did not hold), else the face's status.
std::int32_t EndStreamedDecode(StreamedDecode* decode);

}  // namespace mirelbok::gdk
