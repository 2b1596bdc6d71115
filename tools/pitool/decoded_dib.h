// The packed DIB that DecodePiFile makes of a PI file, built from what the face decoded, so
// that `convert` writes the same BMP files as the viewer's decoder would give.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pitool/pi_input.h"

namespace mirelbok::pitool {

// The 40-byte header (8 bits per pixel; the file's x in both halves of biXPelsPerMeter and
// its transparent value, sign-extended, in biYPelsPerMeter; biClrUsed 16 or 256), the colour
// table, and the rows bottom-up, each padded with zeros to a multiple of 4 bytes.
std::vector<std::uint8_t> PackedDibOf(const DecodedPi& picture);

}  // namespace mirelbok::pitool
