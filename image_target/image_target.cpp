// Creating or addressing the record, its colour table, and row placement with clipping and key.
#include "image_target/image_target.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image_target/packed_dib.h"

namespace mirelbok {
namespace {

constexpr WORD kNoKey = 0xFFFF;

// Bytes per row of a new record: whole 4-byte units.
int NewRecordStride(int width, int bytesPerPixel) { return (width * bytesPerPixel + 3) & ~3; }

// Rows and columns of a destination `width` x `height` that the picture at (x, y) covers: the
// rows from `rowIndex` (negative above the top), and the columns cut at both edges. The
// starting address is taken at the first row inside, so that it is never formed for rows that
// lie above; rows at or below the bottom are never written.
void Place(ImageTargetState& target, long long x, long long y, long long pictureWidth,
           long long width, long long height, std::size_t firstRowAddress, std::size_t stride,
           WORD key) {
    target.rowIndex = y;
    target.rowLimit = std::max(height, 0LL);
    target.stride = stride;
    target.rowAddress = firstRowAddress;
    const long long skip = x < 0 ? -x : 0;
    const long long end = std::min(pictureWidth, width - x);
    target.skip = static_cast<std::size_t>(std::min(skip, pictureWidth));
    target.count = end > skip ? static_cast<std::size_t>(end - skip) : 0;
    target.column = static_cast<std::size_t>(std::max(x, 0LL));
    target.transparentKey = key;
    target.begun = true;
}

// The caller's buffer: the picture at its own size, top row first, nothing placed or keyed.
mirelbok_status BeginCallerPixels(ImageTargetState& target, int width, int height,
                                  std::int16_t transparent) {
    const std::size_t bytesPerPixel = target.caller.rgba ? 4 : 1;
    const std::size_t needed = CallerPixelsBytes(static_cast<std::size_t>(width),
                                                 static_cast<std::size_t>(height),
                                                 target.caller.stride, bytesPerPixel);
    // A picture without rows needs no buffer at all, nor one whose rows go to a sink.
    if (height > 0 && target.caller.rowSink == nullptr &&
        (needed == 0 || needed > target.caller.size || !target.caller.pixels))
        return MIRELBOK_BUFFER_TOO_SMALL;
    target.targetBits = target.caller.pixels;
    Place(target, 0, 0, width, width, height, 0, target.caller.stride, kNoKey);
    // The key only chooses which colour gets alpha 0; every index is written.
    target.alphaKey = static_cast<WORD>(transparent);
    return MIRELBOK_OK;
}

void SetPaletteTriples(BYTE* palette, int entries, const BYTE* triples, bool clearRest) {
    if (!palette) return;
    std::memcpy(palette, triples, 3 * static_cast<std::size_t>(entries));
    if (clearRest)
        std::memset(palette + 3 * entries, 0, 3 * static_cast<std::size_t>(256 - entries));
}

void SetRgbaColours(ImageTargetState& target, int entries, const BYTE* triples) {
    // The four bytes of each index in memory order: red, green, blue, alpha.
    const bool keyed = target.caller.transparentAlpha && target.alphaKey != kNoKey;
    for (int i = 0; i < 256; ++i) {
        const BYTE red = i < entries ? triples[3 * i] : 0;
        const BYTE green = i < entries ? triples[3 * i + 1] : 0;
        const BYTE blue = i < entries ? triples[3 * i + 2] : 0;
        const BYTE alpha = keyed && i == (target.alphaKey & 0xFF) ? 0 : 255;
        const BYTE bytes[4] = {red, green, blue, alpha};
        std::memcpy(&target.rgbaColours[i], bytes, 4);
    }
}

// RGBA rows and rows handed to the caller: the destinations whose rows are not copied as
// indices into memory the target addresses.
void PutHandedRows(ImageTargetState& target, UINT width, UINT rowCount, const BYTE* rows) {
    for (UINT k = 0; k < rowCount; ++k) {
        if (target.rowIndex >= target.rowLimit) return;
        const BYTE* source = rows + std::size_t{k} * width;
        if (target.caller.rowSink != nullptr) {
            target.caller.rowSink(target.caller.rowUser, source,
                                  static_cast<std::uint32_t>(target.rowIndex));
            ++target.rowIndex;
            continue;
        }
        BYTE* destination = target.targetBits + target.rowAddress;
        for (std::size_t i = 0; i < target.count; ++i)
            std::memcpy(destination + 4 * i, &target.rgbaColours[source[i]], 4);
        ++target.rowIndex;
        target.rowAddress += target.stride;
    }
}

}  // namespace

void PrepareImageTarget(ImageTargetState& target, BITMAPINFOHEADER* targetHeader, BYTE* targetBits) {
    target = ImageTargetState{};
    target.kind = ImageTargetState::Kind::kPackedDib;
    target.targetHeader = targetHeader;
    target.targetBits = targetHeader ? targetBits : nullptr;
}

void PrepareImageTarget(ImageTargetState& target, const CallerPixels& pixels) {
    target = ImageTargetState{};
    target.kind = ImageTargetState::Kind::kCallerPixels;
    target.caller = pixels;
    target.handedRows = pixels.rgba || pixels.rowSink != nullptr;
}

void PrepareImageTarget(ImageTargetState& target, const CallerCanvas& canvas) {
    target = ImageTargetState{};
    target.kind = ImageTargetState::Kind::kCanvas;
    target.canvas = canvas;
}

std::size_t CallerPixelsBytes(std::size_t width, std::size_t height, std::size_t stride,
                              std::size_t bytesPerPixel) {
    if (height == 0 || width == 0) return 0;
    const std::size_t maximum = static_cast<std::size_t>(-1);
    if (width > maximum / bytesPerPixel) return 0;
    const std::size_t row = width * bytesPerPixel;
    if (stride < row || height - 1 > (maximum - row) / stride) return 0;
    return (height - 1) * stride + row;
}

BITMAPINFOHEADER NewDibHeader(std::int16_t x, std::int16_t width, std::int16_t height,
                              std::int16_t bitsPerPixel, std::int16_t transparent) {
    const int bytesPerPixel = (bitsPerPixel + 7) / 8;
    const int stride = NewRecordStride(width, bytesPerPixel);
    BITMAPINFOHEADER header{};
    header.biSize = kDibHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitsPerPixel <= 8 ? 8 : 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(height) * static_cast<DWORD>(stride);
    // The picture's x twice and its transparent value: a new record is never placed or keyed,
    // so this is where they travel on to whoever lays the record out later.
    header.biXPelsPerMeter = static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(x)) * 0x10001u);
    header.biYPelsPerMeter = transparent;
    header.biClrUsed = bitsPerPixel <= 8 ? DWORD{1} << bitsPerPixel : 0;
    header.biClrImportant = 0;
    return header;
}

DWORD NewDibBytes(const BITMAPINFOHEADER& header) {
    return kDibHeaderSize + 4 * header.biClrUsed + header.biSizeImage;
}

mirelbok_status BeginImage(ImageTargetState& target, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, std::int16_t bitsPerPixel,
                           std::int16_t transparent) {
    using Kind = ImageTargetState::Kind;
    if (target.kind == Kind::kCallerPixels) return BeginCallerPixels(target, width, height, transparent);
    if (target.kind == Kind::kCanvas) {
        // The caller has checked that its canvas holds `height` rows at `stride`, so every row
        // from 0 to height - 1 lies inside it.
        const CallerCanvas& canvas = target.canvas;
        target.targetBits = canvas.pixels;
        const long long firstRow = std::max<long long>(canvas.y, 0);
        Place(target, canvas.x, canvas.y, width, canvas.width, canvas.height,
              firstRow < canvas.height ? static_cast<std::size_t>(firstRow) * canvas.stride : 0,
              canvas.stride, canvas.key);
        return MIRELBOK_OK;
    }

    const int bytesPerPixel = (bitsPerPixel + 7) / 8;
    if (!target.targetHeader) {
        const BITMAPINFOHEADER header = NewDibHeader(x, width, height, bitsPerPixel, transparent);
        // Zero-filled, so that rows a damaged file never delivers show colour 0 rather than
        // whatever the memory held before.
        if (target.mallocRecord) {
            target.targetHeader = static_cast<BITMAPINFOHEADER*>(std::calloc(1, NewDibBytes(header)));
            if (!target.targetHeader) return MIRELBOK_NO_MEMORY;
        } else {
            HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE | GMEM_ZEROINIT, NewDibBytes(header));
            if (block == 0) return MIRELBOK_NO_MEMORY;
            target.createdBlock = block;
            target.targetHeader = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        }
        hmemcpy(target.targetHeader, &header, sizeof header);
        target.targetBits = reinterpret_cast<BYTE*>(target.targetHeader) + kDibHeaderSize +
                            4 * header.biClrUsed;
        // Bottom-up: the picture's top row is the block's last. Every row of the new record
        // is the picture's, so nothing is placed or keyed.
        const std::size_t stride = static_cast<std::size_t>(NewRecordStride(width, bytesPerPixel));
        const std::size_t top = height > 0 ? static_cast<std::size_t>(height - 1) * stride : 0;
        Place(target, 0, 0, width, width, height, top, 0 - stride, kNoKey);
        return MIRELBOK_OK;
    }

    // A caller's record is addressed one byte per pixel, so anything else is left alone.
    if (target.targetHeader->biBitCount != 8) return MIRELBOK_INVALID_ARGUMENT;
    const int targetWidth = DibWidth(*target.targetHeader);
    const int targetHeight = DibHeight(*target.targetHeader);
    const std::size_t stride = static_cast<std::size_t>((targetWidth * bytesPerPixel + 3) & ~3);
    // Row y from the top is row H - y - 1 of the bottom-up block; rows above the top are
    // passed over without an address.
    const long long firstRow = std::max<long long>(y, 0);
    const std::size_t first = firstRow < targetHeight
                                  ? static_cast<std::size_t>(targetHeight - firstRow - 1) * stride
                                  : 0;
    Place(target, x, y, width, targetWidth, targetHeight, first, 0 - stride,
          static_cast<WORD>(transparent));
    return MIRELBOK_OK;
}

void SetTargetPalette(ImageTargetState& target, std::int16_t count, const BYTE* triples) {
    if (!target.begun) return;
    const int entries = std::clamp<int>(count, 0, 256);
    switch (target.kind) {
    case ImageTargetState::Kind::kCallerPixels:
        SetPaletteTriples(target.caller.palette, entries, triples, true);
        if (target.caller.rgba) SetRgbaColours(target, entries, triples);
        return;
    case ImageTargetState::Kind::kCanvas:
        // Entries past the picture's colours are the canvas's own, for the pictures laid
        // under this one.
        SetPaletteTriples(target.canvas.palette, entries, triples, false);
        return;
    case ImageTargetState::Kind::kPackedDib:
        break;
    }
    // Never more colours than the record's table holds.
    const int held = std::min<int>(entries, static_cast<int>(DibColourCount(*target.targetHeader)));
    RGBQUAD* table = DibColourTable(target.targetHeader);
    for (int i = 0; i < held; ++i) {
        table[i].rgbRed = triples[3 * i];
        table[i].rgbGreen = triples[3 * i + 1];
        table[i].rgbBlue = triples[3 * i + 2];
        table[i].rgbReserved = 0;
    }
}

UINT PutRows(ImageTargetState& target, UINT width, UINT rowCount, const BYTE* rows) {
    if (target.handedRows) [[unlikely]] {
        PutHandedRows(target, width, rowCount, rows);
        return 0;
    }
    // Every other destination is index rows at an address, a stride, a clip and a key. A row
    // inside [0, rowLimit) lies in the destination because BeginImage started rowAddress at the
    // first row inside and every row steps by one stride.
    for (UINT k = 0; k < rowCount; ++k) {
        if (target.rowIndex >= 0 && target.rowIndex < target.rowLimit) {
            if (target.count != 0)
                CopyRowKeyed(target.targetBits + target.rowAddress + target.column,
                             rows + std::size_t{k} * width + target.skip,
                             static_cast<UINT>(target.count), target.transparentKey);
            target.rowAddress += target.stride;
        }
        ++target.rowIndex;
    }
    return 0;
}

void FinishImage(ImageTargetState& target) {
    if (target.createdBlock != 0) GlobalUnlock(target.createdBlock);
}

void CopyRowKeyed(BYTE* destination, const BYTE* source, UINT count, WORD key) {
    if (key == kNoKey) {
        std::memcpy(destination, source, count);
        return;
    }
    const BYTE keyByte = static_cast<BYTE>(key & 0xFF);
    for (UINT i = 0; i < count; ++i)
        if (source[i] != keyByte) destination[i] = source[i];
}

}  // namespace mirelbok
