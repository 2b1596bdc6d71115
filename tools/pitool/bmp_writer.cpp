// BMP files from the face's packed DIBs and from plain indexed rows.
#include "tools/pitool/bmp_writer.h"

#include <cstring>

namespace mirelbok::pitool {
namespace {

// Builds whole BMP files in memory, with numbers stored least significant byte first whatever the
// host's order. Both builders size the vector to the finished file before calling PutFileHeader,
// which takes the file size from its length. One then copies a ready DIB behind that header; the
// other writes info header, colour table and rows itself.
constexpr std::size_t kInfoHeaderSize = 40;

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t LittleEndian32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

void PutFileHeader(std::vector<std::uint8_t>& file, std::uint32_t colours) {
    file[0] = 'B';
    file[1] = 'M';
    PutLittleEndian(&file[2], static_cast<std::uint32_t>(file.size()), 4);
    PutLittleEndian(&file[6], 0, 2);
    PutLittleEndian(&file[8], 0, 2);
    // With 256 colours the rows start at 14 + 40 + 4 * 256 = 1078.
    PutLittleEndian(&file[10],
                    static_cast<std::uint32_t>(kBmpFileHeaderSize + kInfoHeaderSize + 4 * colours),
                    4);
}

}  // namespace

std::vector<std::uint8_t> BmpFileBytes(const std::uint8_t* dib, std::size_t dibSize) {
    // `dib` must hold at least 36 bytes, since the colour count is read from offsets 32 to 35.
    std::vector<std::uint8_t> file(kBmpFileHeaderSize + dibSize);
    // An 8-bit DIB's colour table holds biClrUsed entries, or all 256 when it says 0.
    const std::uint32_t used = LittleEndian32(dib + 32);
    PutFileHeader(file, used == 0 ? 256 : used);
    std::memcpy(file.data() + kBmpFileHeaderSize, dib, dibSize);
    return file;
}

std::vector<std::uint8_t> IndexedBmpFile(std::uint32_t width, std::uint32_t height,
                                         const std::uint8_t* rows, const std::uint8_t* palette,
                                         std::uint32_t colours) {
    // Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8.
    const std::size_t stride = (std::size_t{width} + 3) / 4 * 4;
    const std::size_t image = stride * height;
    // The zero fill supplies the row padding, each colour entry's fourth byte and the header
    // fields not set below, compression and resolution among them.
    std::vector<std::uint8_t> file(kBmpFileHeaderSize + kInfoHeaderSize + 4 * colours + image, 0);
    PutFileHeader(file, colours);
    std::uint8_t* info = file.data() + kBmpFileHeaderSize;
    PutLittleEndian(info, kInfoHeaderSize, 4);
    PutLittleEndian(info + 4, width, 4);
    PutLittleEndian(info + 8, height, 4);  // positive: the rows go bottom-up
    PutLittleEndian(info + 12, 1, 2);      // planes
    PutLittleEndian(info + 14, 8, 2);      // bits a pixel
    PutLittleEndian(info + 20, static_cast<std::uint32_t>(image), 4);
    PutLittleEndian(info + 32, colours, 4);
    std::uint8_t* table = info + kInfoHeaderSize;
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Table entries run blue, green, red, so the triple is reversed.
        table[4 * i] = palette[3 * i + 2];
        table[4 * i + 1] = palette[3 * i + 1];
        table[4 * i + 2] = palette[3 * i];
    }
    std::uint8_t* bottomRow = table + 4 * colours;
    // With height 3, row 0 lands at 2 * stride and row 2 at 0.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(bottomRow + std::size_t{height - 1 - row} * stride,
                    rows + std::size_t{row} * width, width);
    return file;
}

}  // namespace mirelbok::pitool
