// The BMP file form of a packed DIB: a 14-byte file header in front of the DIB's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/windows_types.h"

namespace mirelbok::pitool {

constexpr std::size_t kBmpFileHeaderSize = 14;

// "BM", the file's size, two zero words and the offset of the pixel rows, then the
// `dibSize` bytes of the DIB unchanged: a BMP file is a packed DIB with that header.
std::vector<std::uint8_t> BmpFileBytes(const BITMAPINFOHEADER* dib, std::size_t dibSize);

}  // namespace mirelbok::pitool
