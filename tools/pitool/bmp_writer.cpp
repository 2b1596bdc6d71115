// BMP files from packed DIBs.
#include "tools/pitool/bmp_writer.h"

#include <cstring>

#include "target/packed_dib.h"

namespace mirelbok::pitool {
namespace {

// Shifting takes the low byte first whatever the host's byte order: 1078 (0x436) in 4 bytes
// becomes 36 04 00 00. `bytes` may be at most 4, as a 32-bit value cannot be shifted further.
void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> BmpFileBytes(const BITMAPINFOHEADER* dib, std::size_t dibSize) {
    std::vector<std::uint8_t> file(kBmpFileHeaderSize + dibSize);
    // Counted from the file's start; each colour table entry takes 4 bytes, so 256 colours add
    // 1024.
    const std::uint32_t pixelOffset =
        static_cast<std::uint32_t>(kBmpFileHeaderSize + kDibHeaderSize + 4 * DibColourCount(*dib));
    file[0] = 'B';
    file[1] = 'M';
    PutLittleEndian(&file[2], static_cast<std::uint32_t>(file.size()), 4);
    PutLittleEndian(&file[6], 0, 2);
    PutLittleEndian(&file[8], 0, 2);
    PutLittleEndian(&file[10], pixelOffset, 4);
    // Reads `dibSize` bytes from `dib`, so the block must hold at least that many.
    std::memcpy(file.data() + kBmpFileHeaderSize, dib, dibSize);
    return file;
}

}  // namespace mirelbok::pitool
