// The PNG form of a decoded picture: indexed colour, 8 bits per pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace mirelbok::pitool {

// Encodes an 8-bit packed DIB (header, colour table, bottom-up rows) as a PNG whose palette
// is the DIB's colour table, entry for entry, and whose pixels are the DIB's indices, top
// row first. False with `reason` set when the DIB has no PNG form (no rows, not 8 bits per
// pixel) or the encoder fails.
bool EncodeDibAsPng(BITMAPINFOHEADER* dib, std::vector<std::uint8_t>& png, std::string& reason);

}  // namespace mirelbok::pitool
