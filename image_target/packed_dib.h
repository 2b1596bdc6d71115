// The packed device-independent bitmap: header, colour table and bottom-up rows in one block.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace mirelbok {

constexpr DWORD kDibHeaderSize = 40;

// Entries in the colour table: biClrUsed's low 16 bits when set, else 2^biBitCount up to
// 8 bits per pixel, else none.
inline DWORD DibColourCount(const BITMAPINFOHEADER& header) {
    if (header.biClrUsed != 0) return header.biClrUsed & 0xFFFF;
    if (header.biBitCount <= 8) return DWORD{1} << header.biBitCount;
    return 0;
}

// Bytes per row: whole 4-byte units.
inline DWORD DibStride(DWORD width, DWORD bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

inline RGBQUAD* DibColourTable(BITMAPINFOHEADER* header) {
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(header) + kDibHeaderSize);
}

// Bytes between the header and the colour table: the three colour masks of a bit-field
// picture stand there.
inline DWORD DibMaskBytes(const BITMAPINFOHEADER& header) {
    return header.biCompression == BI_BITFIELDS ? 12 : 0;
}

// The first pixel row in the block, which is the picture's bottom row.
inline BYTE* DibPixels(BITMAPINFOHEADER* header) {
    return reinterpret_cast<BYTE*>(header) + kDibHeaderSize + DibMaskBytes(*header) +
           4 * DibColourCount(*header);
}

// The users of a record read its width and height as 16-bit signed values.
inline int DibWidth(const BITMAPINFOHEADER& header) {
    return static_cast<std::int16_t>(header.biWidth & 0xFFFF);
}
inline int DibHeight(const BITMAPINFOHEADER& header) {
    return static_cast<std::int16_t>(header.biHeight & 0xFFFF);
}

}  // namespace mirelbok
