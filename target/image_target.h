// The image target: creates or addresses a packed DIB and places decoded rows into it.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace mirelbok {

// One per thread, so that decodes on different threads never meet; valid during one decode.
struct ImageTargetState {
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
};

// Before each decode: no record created yet, and the caller's record (or none).
void PrepareImageTarget(BITMAPINFOHEADER* targetHeader, BYTE* targetBits);

// Fixes the placement of the picture and, without a caller's record, creates a new one.
// False when there is nothing to write into: the new record's block could not be had, or
// the caller's record does not hold one byte per pixel. Nothing is written then.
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

// The state itself, for tests of the placement rules.
const ImageTargetState& ImageTarget();

}  // namespace mirelbok
