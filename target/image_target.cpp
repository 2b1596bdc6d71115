// Creating or addressing the record, its colour table, and row placement with clipping and key.
#include "target/image_target.h"

#include <algorithm>
#include <cstring>

#include "target/packed_dib.h"

namespace mirelbok {
namespace {

thread_local ImageTargetState state;

constexpr WORD kNoKey = 0xFFFF;

int TargetWidth() { return DibWidth(*state.targetHeader); }
int TargetHeight() { return DibHeight(*state.targetHeader); }

}  // namespace

void PrepareImageTarget(BITMAPINFOHEADER* targetHeader, BYTE* targetBits) {
    state = ImageTargetState{};
    state.targetHeader = targetHeader;
    state.targetBits = targetHeader ? targetBits : nullptr;
}

bool BeginImage(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::int16_t bitsPerPixel, std::int16_t transparent) {
    const int bytesPerPixel = (bitsPerPixel + 7) / 8;
    const DWORD colourCount = bitsPerPixel <= 8 ? DWORD{1} << bitsPerPixel : 0;
    state.stride = (width * bytesPerPixel + 3) & ~3;

    if (!state.targetHeader) {
        BITMAPINFOHEADER header{};
        header.biSize = kDibHeaderSize;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = bitsPerPixel <= 8 ? 8 : 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(height) * static_cast<DWORD>(state.stride);
        header.biXPelsPerMeter = static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(x)) * 0x10001u);
        header.biYPelsPerMeter = transparent;
        header.biClrUsed = colourCount;
        header.biClrImportant = 0;

        // Zero-filled, so that rows a damaged file never delivers show colour 0 rather than
        // whatever the memory held before.
        const DWORD size = kDibHeaderSize + 4 * colourCount + header.biSizeImage;
        HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        if (block == 0) return false;
        state.createdBlock = block;
        state.targetHeader = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        hmemcpy(state.targetHeader, &header, sizeof header);
        state.targetBits = reinterpret_cast<BYTE*>(state.targetHeader) + kDibHeaderSize + 4 * colourCount;
        state.rowAddress = static_cast<std::ptrdiff_t>(height - 1) * state.stride;
        state.rowIndex = 0;
        state.xOrigin = 0;
        state.transparentKey = kNoKey;
        state.writable = true;
        return true;
    }

    // A caller's record is addressed one byte per pixel, so anything else is left alone.
    if (state.targetHeader->biBitCount != 8) return false;
    state.stride = (TargetWidth() * bytesPerPixel + 3) & ~3;
    state.rowAddress = static_cast<std::ptrdiff_t>(TargetHeight() - y - 1) * state.stride +
                       static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
    state.rowIndex = y;
    state.xOrigin = x;
    state.transparentKey = static_cast<WORD>(transparent);
    state.writable = true;
    return true;
}

void SetTargetPalette(std::int16_t count, const BYTE* triples) {
    if (!state.writable) return;
    // Never more colours than the record's table holds.
    const int entries = std::min<int>(count, static_cast<int>(DibColourCount(*state.targetHeader)));
    RGBQUAD* table = DibColourTable(state.targetHeader);
    for (int i = 0; i < entries; ++i) {
        table[i].rgbRed = triples[3 * i];
        table[i].rgbGreen = triples[3 * i + 1];
        table[i].rgbBlue = triples[3 * i + 2];
        table[i].rgbReserved = 0;
    }
}

UINT PutRows(UINT width, UINT rowCount, const BYTE* rows) {
    if (!state.writable) return 0;
    const int targetWidth = TargetWidth();
    const int targetHeight = TargetHeight();

    // Cut at the right edge, counted from the picture's first column, and at the left edge
    // when the picture starts left of column 0.
    int end = std::min<int>(width, targetWidth - state.xOrigin);
    int skip = state.xOrigin < 0 ? -state.xOrigin : 0;
    int count = end - skip;

    for (UINT k = 0; k < rowCount; ++k) {
        if (count > 0 && state.rowIndex >= 0 && state.rowIndex < targetHeight)
            CopyRowKeyed(state.targetBits + state.rowAddress + skip, rows + k * width + skip,
                         static_cast<UINT>(count), state.transparentKey);
        ++state.rowIndex;
        state.rowAddress -= state.stride;
    }
    return 0;
}

void FinishImage() {
    if (state.createdBlock != 0) GlobalUnlock(state.createdBlock);
}

HGLOBAL CreatedImageBlock() { return state.createdBlock; }

void CopyRowKeyed(BYTE* destination, const BYTE* source, UINT count, WORD key) {
    if (key == kNoKey) {
        std::memcpy(destination, source, count);
        return;
    }
    const BYTE keyByte = static_cast<BYTE>(key & 0xFF);
    for (UINT i = 0; i < count; ++i)
        if (source[i] != keyByte) destination[i] = source[i];
}

const ImageTargetState& ImageTarget() { return state; }

}  // namespace mirelbok
