// Laying a decoded picture out as the decoder's packed DIB, with the target's layout helpers.
#include "tools/pitool/decoded_dib.h"

#include <cstring>

#include "target/packed_dib.h"

namespace mirelbok::pitool {

std::vector<std::uint8_t> PackedDibOf(const DecodedPi& picture) {
    const mirelbok_pi_info& info = picture.info;
    const DWORD stride = DibStride(info.width, 8);
    BITMAPINFOHEADER header{};
    header.biSize = kDibHeaderSize;
    header.biWidth = static_cast<LONG>(info.width);
    header.biHeight = static_cast<LONG>(info.height);
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = info.height * stride;
    // The decoder keeps the file's x in both halves of biXPelsPerMeter and its transparent
    // value in biYPelsPerMeter, fields no display reads, for callers that lay the picture on a
    // canvas. It holds the value as a 16-bit signed number: from 0x8000 on it comes out
    // negative, and none is -1.
    header.biXPelsPerMeter =
        static_cast<LONG>(static_cast<DWORD>(static_cast<std::uint16_t>(info.x)) * 0x10001u);
    const auto transparent = static_cast<std::uint16_t>(info.transparent);
    header.biYPelsPerMeter = info.transparent < 0 ? -1 : static_cast<std::int16_t>(transparent);
    header.biClrUsed = info.colours;

    std::vector<std::uint8_t> dib(kDibHeaderSize + 4 * info.colours + header.biSizeImage, 0);
    auto* record = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    std::memcpy(record, &header, sizeof header);
    RGBQUAD* table = DibColourTable(record);
    for (std::uint32_t i = 0; i < info.colours; ++i) {
        table[i].rgbRed = picture.palette[3 * i];
        table[i].rgbGreen = picture.palette[3 * i + 1];
        table[i].rgbBlue = picture.palette[3 * i + 2];
    }
    BYTE* bottomRow = DibPixels(record);
    for (std::uint32_t row = 0; row < info.height; ++row)
        std::memcpy(bottomRow + std::size_t{info.height - 1 - row} * stride,
                    picture.pixels.data() + std::size_t{row} * info.width, info.width);
    return dib;
}

}  // namespace mirelbok::pitool
