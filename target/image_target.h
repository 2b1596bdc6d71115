// The image target: creates or addresses a packed DIB and places decoded rows into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace mirelbok {

// Where delivered rows go: a new packed DIB, the caller's packed DIB, or the caller's own
// buffer of top-down rows (indices, or red-green-blue-alpha made from them on the way).
enum class TargetKind : std::uint8_t { kPackedDib, kCallerPixels, kCallerRgba };

// The caller's buffer of top-down rows, and where the picture's colours go.
struct CallerPixels {
    BYTE* pixels;
    std::size_t stride;      // bytes from one row's start to the next
    std::size_t size;        // bytes the buffer holds
    BYTE* palette;           // 256 red-green-blue triples, or null
    bool rgba;               // four bytes a pixel, coloured from the palette
    bool transparentAlpha;   // rgba: the transparent colour gets alpha 0
    // Set instead of a buffer: each delivered row, `pictureWidth` indices, is handed to it with
    // its index from the top, so that the caller never holds the whole picture.
    void (*rowSink)(void* user, const BYTE* row, std::uint32_t index) = nullptr;
    void* rowUser = nullptr;
};

// One per thread, so that decodes on different threads never meet; valid during one decode.
struct ImageTargetState {
    TargetKind kind;
    HGLOBAL createdBlock;            // the record BeginImage created in this decode, or 0
    BITMAPINFOHEADER* targetHeader;  // the record being written; null until one is begun
    BYTE* targetBits;                // its pixel rows
    // Where the next delivered row's first pixel goes, as a byte position from targetBits.
    // Kept as a number rather than an address because it lies outside the record while
    // rows above or below it are being skipped.
    std::ptrdiff_t rowAddress;
    int rowIndex;                    // record row, from the top, of the next delivered row
    int stride;
    WORD transparentKey;             // 0xFFFF: every pixel is written
    int xOrigin;                     // record column where delivered rows begin
    bool writable;                   // BeginImage found or made a record to write into

    // Caller's pixels: top-down rows at `rowAddress` from `targetBits`, moving on by
    // `pixelStride`; the picture's own size bounds every row.
    CallerPixels caller;
    std::size_t pixelStride;
    int pictureWidth;
    int pictureHeight;
    std::uint32_t rgbaColours[256];  // rgba: each index's four bytes as they are stored
};

// Before each decode: no record created yet, and the caller's record (or none).
void PrepareImageTarget(BITMAPINFOHEADER* targetHeader, BYTE* targetBits);

// Before a decode into the caller's own buffer of rows. BeginImage then checks that the
// picture fits it and places the top row at its start; SetTargetPalette fills the caller's
// 256 triples (entries past the picture's colours become black).
void PrepareImageTarget(const CallerPixels& pixels);

// The bytes a caller's buffer needs for a picture: `height` rows of `width` pixels at
// `stride`, the last row only as long as its pixels. 0 when that does not fit a size_t.
std::size_t CallerPixelsBytes(std::size_t width, std::size_t height, std::size_t stride,
                              std::size_t bytesPerPixel);

// Fixes the placement of the picture and, without a caller's record, creates a new one.
// False when there is nothing to write into: the new record's block could not be had, the
// caller's record does not hold one byte per pixel, or the caller's buffer is too small for
// the picture. Nothing is written then.
bool BeginImage(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::int16_t bitsPerPixel, std::int16_t transparent);

// Red-green-blue triples into the first `count` colour-table entries.
void SetTargetPalette(std::int16_t count, const BYTE* triples);

// `rowCount` source rows, `width` bytes apart, to the next rows of the record.
UINT PutRows(UINT width, UINT rowCount, const BYTE* rows);

// Unlocks the record created in this decode, if any.
void FinishImage();

// The record created in the current or last decode on this thread, or 0.
HGLOBAL CreatedImageBlock();

// Copies `count` bytes, leaving destination bytes alone where the source byte equals the
// key's low 8 bits; key 0xFFFF copies every byte.
void CopyRowKeyed(BYTE* destination, const BYTE* source, UINT count, WORD key);

// The state itself, for tests of the placement rules, and for a decode that runs while
// another one on the same thread waits (from inside its read function): the one saves the
// state before it starts and puts it back when it ends.
const ImageTargetState& ImageTarget();
void RestoreImageTarget(const ImageTargetState& saved);

}  // namespace mirelbok
