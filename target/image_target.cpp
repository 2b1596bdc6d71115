// Creating or addressing the record, its colour table, and row placement with clipping and key.
#include "target/image_target.h"

#include <algorithm>
#include <cstring>

#include "target/packed_dib.h"

namespace mirelbok {
namespace {

// Shared by this file's functions except CallerPixelsBytes and CopyRowKeyed. A decode calls
// PrepareImageTarget, BeginImage, SetTargetPalette, PutRows and FinishImage in that order; the
// palette and row calls do nothing until BeginImage has set writable.
thread_local ImageTargetState state;

// A transparent argument of -1 turns into this value when cast to WORD. 0x00FF is a real key,
// index 255, so the full 16 bits must be compared before the low byte is taken.
constexpr WORD kNoKey = 0xFFFF;

int TargetWidth() { return DibWidth(*state.targetHeader); }
int TargetHeight() { return DibHeight(*state.targetHeader); }

}  // namespace

void PrepareImageTarget(BITMAPINFOHEADER* targetHeader, BYTE* targetBits) {
    // Value-initialising also sets kind to kPackedDib, the enumerator with value 0, and clears
    // writable and createdBlock left by the previous decode on this thread.
    state = ImageTargetState{};
    state.targetHeader = targetHeader;
    state.targetBits = targetHeader ? targetBits : nullptr;
}

void PrepareImageTarget(const CallerPixels& pixels) {
    state = ImageTargetState{};
    state.kind = pixels.rgba ? TargetKind::kCallerRgba : TargetKind::kCallerPixels;
    state.caller = pixels;
    state.targetBits = pixels.pixels;
}

// For 13 x 7 pixels of one byte at stride 16 the result is 6 * 16 + 13 = 109, not 112, since
// nothing after the last pixel is needed. bytesPerPixel must not be 0, because it is a divisor.
std::size_t CallerPixelsBytes(std::size_t width, std::size_t height, std::size_t stride,
                              std::size_t bytesPerPixel) {
    if (height == 0 || width == 0) return 0;
    const std::size_t maximum = static_cast<std::size_t>(-1);
    if (width > maximum / bytesPerPixel) return 0;
    const std::size_t row = width * bytesPerPixel;
    // A row is at least one byte here, so the first test also rejects stride 0 before the
    // division. The second is the sum below rearranged so that it cannot overflow.
    if (stride < row || height - 1 > (maximum - row) / stride) return 0;
    return (height - 1) * stride + row;
}

namespace {

// The caller's buffer: the picture at its own size, top row first, nothing placed or keyed.
bool BeginCallerPixels(int width, int height, std::int16_t transparent) {
    const std::size_t bytesPerPixel = state.kind == TargetKind::kCallerRgba ? 4 : 1;
    const std::size_t needed = CallerPixelsBytes(static_cast<std::size_t>(width),
                                                 static_cast<std::size_t>(height),
                                                 state.caller.stride, bytesPerPixel);
    // A picture without rows needs no buffer at all, nor one whose rows go to a sink.
    if (height > 0 && state.caller.rowSink == nullptr &&
        (needed == 0 || needed > state.caller.size || !state.caller.pixels))
        return false;
    state.pictureWidth = width;
    state.pictureHeight = height;
    state.pixelStride = state.caller.stride;
    state.rowAddress = 0;
    state.rowIndex = 0;
    state.transparentKey = static_cast<WORD>(transparent);
    state.writable = true;
    return true;
}

// Must run after BeginCallerPixels has set the key and before any rgba row, because PutCallerRows
// looks its colours up in the table built here. With count 16, 48 bytes are copied and the other
// 720 of the caller's palette are zeroed.
void SetCallerPalette(int count, const BYTE* triples) {
    const int entries = std::clamp(count, 0, 256);
    if (state.caller.palette) {
        std::memcpy(state.caller.palette, triples, 3 * static_cast<std::size_t>(entries));
        std::memset(state.caller.palette + 3 * entries, 0, 3 * static_cast<std::size_t>(256 - entries));
    }
    // The four bytes of each index in memory order: red, green, blue, alpha.
    const bool keyed = state.caller.transparentAlpha && state.transparentKey != kNoKey;
    for (int i = 0; i < 256; ++i) {
        const BYTE red = i < entries ? triples[3 * i] : 0;
        const BYTE green = i < entries ? triples[3 * i + 1] : 0;
        const BYTE blue = i < entries ? triples[3 * i + 2] : 0;
        // Only the key's low byte is compared, as in CopyRowKeyed; here the keyed pixel is still
        // written, but with alpha 0.
        const BYTE alpha = keyed && i == (state.transparentKey & 0xFF) ? 0 : 255;
        const BYTE bytes[4] = {red, green, blue, alpha};
        std::memcpy(&state.rgbaColours[i], bytes, 4);
    }
}

void PutCallerRows(UINT width, UINT rowCount, const BYTE* rows) {
    const std::size_t count = std::min<std::size_t>(width, static_cast<std::size_t>(state.pictureWidth));
    for (UINT k = 0; k < rowCount; ++k) {
        // Rows beyond the picture's height are dropped. BeginCallerPixels checked the buffer for
        // exactly that many rows, so this bound keeps the writes inside it.
        if (state.rowIndex >= state.pictureHeight) return;
        const BYTE* source = rows + std::size_t{k} * width;
        if (state.caller.rowSink != nullptr) {
            state.caller.rowSink(state.caller.rowUser, source,
                                 static_cast<std::uint32_t>(state.rowIndex));
            // rowAddress stays put on this path, as there is no buffer to move through.
            ++state.rowIndex;
            continue;
        }
        BYTE* destination = state.targetBits + state.rowAddress;
        if (state.kind == TargetKind::kCallerPixels) {
            std::memcpy(destination, source, count);
        } else {
            for (std::size_t i = 0; i < count; ++i)
                std::memcpy(destination + 4 * i, &state.rgbaColours[source[i]], 4);
        }
        ++state.rowIndex;
        state.rowAddress += static_cast<std::ptrdiff_t>(state.pixelStride);
    }
}

}  // namespace

bool BeginImage(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::int16_t bitsPerPixel, std::int16_t transparent) {
    if (state.kind != TargetKind::kPackedDib) return BeginCallerPixels(width, height, transparent);
    const int bytesPerPixel = (bitsPerPixel + 7) / 8;
    // A 4-bit picture gets 16 entries although its record holds 8 bits per pixel, so biClrUsed has
    // to state the count.
    const DWORD colourCount = bitsPerPixel <= 8 ? DWORD{1} << bitsPerPixel : 0;
    // Rounds a row up to a multiple of four bytes, as DIB rows require: 13 one-byte pixels take 16
    // bytes, 13 three-byte pixels take 40.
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
        // Puts the low 16 bits of x in both halves: 5 becomes 0x00050005. The cast to WORD keeps a
        // negative x from spreading its sign into the upper half.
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
        // DIB rows are stored bottom-up, so the top row is the last one in memory: with height 7
        // and stride 16 it starts at byte 96, and PutRows steps down to 0.
        state.rowAddress = static_cast<std::ptrdiff_t>(height - 1) * state.stride;
        state.rowIndex = 0;
        state.xOrigin = 0;
        // A new record takes every pixel as it comes; the transparent value is only noted in
        // biYPelsPerMeter above.
        state.transparentKey = kNoKey;
        state.writable = true;
        return true;
    }

    // A caller's record is addressed one byte per pixel, so anything else is left alone.
    if (state.targetHeader->biBitCount != 8) return false;
    state.stride = (TargetWidth() * bytesPerPixel + 3) & ~3;
    // For an 8-bit picture at x 3, y 2 in a record 7 rows high with stride 16, this gives (7 - 2 -
    // 1) * 16 + 3 = 67. Negative x or y is allowed, since PutRows clips before it forms an
    // address.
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
    if (state.kind != TargetKind::kPackedDib) return SetCallerPalette(count, triples);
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

// Continues where the previous call stopped, so a picture may arrive in pieces of any number of
// rows. The result is 0 on every path and says nothing about whether rows were written.
UINT PutRows(UINT width, UINT rowCount, const BYTE* rows) {
    if (!state.writable) return 0;
    if (state.kind != TargetKind::kPackedDib) {
        PutCallerRows(width, rowCount, rows);
        return 0;
    }
    const int targetWidth = TargetWidth();
    const int targetHeight = TargetHeight();

    // Cut at the right edge, counted from the picture's first column, and at the left edge
    // when the picture starts left of column 0.
    int end = std::min<int>(width, targetWidth - state.xOrigin);
    // A 10-pixel row at column -3 of a 13-wide record gives end 10, skip 3 and count 7; at column
    // 8 it gives end 5, skip 0 and count 5. A row wholly outside gives a count of 0 or less.
    int skip = state.xOrigin < 0 ? -state.xOrigin : 0;
    int count = end - skip;

    for (UINT k = 0; k < rowCount; ++k) {
        if (count > 0 && state.rowIndex >= 0 && state.rowIndex < targetHeight)
            CopyRowKeyed(state.targetBits + state.rowAddress + skip, rows + k * width + skip,
                         static_cast<UINT>(count), state.transparentKey);
        // Index and address advance for skipped rows too, so rows above the record are passed over
        // until rowIndex reaches 0.
        ++state.rowIndex;
        state.rowAddress -= state.stride;
    }
    return 0;
}

// Only a block made by BeginImage is unlocked, and it is not freed: its handle stays available
// through CreatedImageBlock until the state is next replaced. The block is moveable, so
// targetHeader and targetBits must not be used for it afterwards.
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

// Brings back the row position, key and block handle together, so the waiting decode resumes at
// its next row. Only pointers and handles are restored, not the pixels they lead to.
void RestoreImageTarget(const ImageTargetState& saved) { state = saved; }

}  // namespace mirelbok
