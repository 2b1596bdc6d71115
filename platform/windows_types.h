// The platform's basic types and the records it shares with its callers, sized as the
// 16-bit platform the programs were written for defines them.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "bitmap headers are read and written in place and are little-endian");

namespace mirelbok {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint16_t;  // 16 bits, as on the platform the callers were written for
using BOOL = int;

using HGLOBAL = std::uint16_t;  // 0 means none
using HFILE = std::int16_t;     // HFILE_ERROR (-1) means none

constexpr HFILE HFILE_ERROR = -1;

// Bitmap records, laid out byte for byte as the bitmap format stores them.
#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

}  // namespace mirelbok
