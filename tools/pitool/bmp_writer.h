// BMP files: a packed DIB as the library face makes it with a 14-byte file header in front, and
// the BMP of an indexed picture held as plain rows (compose's canvas).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelbok::pitool {

constexpr std::size_t kBmpFileHeaderSize = 14;

// "BM", the file's size, two zero words and the offset of the pixel rows, then the
// `dibSize` bytes of the DIB unchanged: a BMP file is a packed DIB with that header. The DIB
// is an 8-bit one with a 40-byte header (the face's mirelbok_pi_decode_dib).
std::vector<std::uint8_t> BmpFileBytes(const std::uint8_t* dib, std::size_t dibSize);

// The BMP file of `height` top-down rows of `width` colour indices, `width` bytes apart, with
// the first `colours` red-green-blue triples of `palette` as its colour table: 8 bits a pixel,
// uncompressed, rows bottom-up padded to 4 bytes, no resolution.
std::vector<std::uint8_t> IndexedBmpFile(std::uint32_t width, std::uint32_t height,
                                         const std::uint8_t* rows, const std::uint8_t* palette,
                                         std::uint32_t colours);

}  // namespace mirelbok::pitool
