// The image target: creates or addresses the record a decode writes into, and places decoded
// rows into it, clipped at its edges and keyed by the transparent colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mirelbok/pi.h"
#include "platform/platform.h"

namespace mirelbok {

// The caller's buffer of top-down rows, and where the picture's colours go.
struct CallerPixels {
    BYTE* pixels;
    std::size_t stride;      // bytes from one row's start to the next
    std::size_t size;        // bytes the buffer holds
    BYTE* palette;           // 256 red-green-blue triples, or null
    bool rgba;               // four bytes a pixel, coloured from the palette
    bool transparentAlpha;   // rgba: the transparent colour gets alpha 0
    // Set instead of a buffer: each delivered row, the picture's width of indices, is handed to
    // it with its index from the top, so that the caller never holds the whole picture.
    void (*rowSink)(void* user, const BYTE* row, std::uint32_t index) = nullptr;
    void* rowUser = nullptr;
};

// The caller's canvas of top-down index rows that a picture is laid onto at (x, y), leaving
// the pixels of `key` unwritten; palette entries past the picture's colours keep theirs. Its
// position is wider than a file's, so it is given here and BeginImage's x and y are not used.
struct CallerCanvas {
    BYTE* pixels;
    std::size_t stride;
    std::uint32_t width;
    std::uint32_t height;
    BYTE* palette;           // 256 red-green-blue triples, or null
    std::int32_t x;
    std::int32_t y;
    WORD key;                // 0xFFFF: every pixel is written
};

// Where one decode's rows go. Every destination but RGBA is the same thing to PutRows: rows of
// one byte a pixel at `rowAddress` from `targetBits`, `stride` apart (negative for the
// bottom-up packed DIB), the rows from `rowIndex` 0 to `rowLimit` written, the columns from
// `skip` on cut to `count`, and pixels of the key left unwritten. Lives in the decode's record
// and is valid during one decode.
struct ImageTargetState {
    HGLOBAL createdBlock;            // the record BeginImage created in this decode, or 0
    BITMAPINFOHEADER* targetHeader;  // the packed DIB being written; null until one is begun
    BYTE* targetBits;                // the first byte of the destination's rows

    // Where the next delivered row's first pixel goes, as a byte position from targetBits, and
    // the step to the row below. Unsigned so that stepping past the last row, which is never
    // written, is defined for every stride; an address is formed only for rows inside.
    std::size_t rowAddress;
    std::size_t stride;
    // Destination row, from the top, of the next delivered row, and the rows the destination
    // holds: wide enough for any canvas placement plus every row a picture has.
    long long rowIndex;
    long long rowLimit;
    std::size_t column;              // destination column of the first pixel written
    std::size_t skip;                // pixels of each row left of the destination's column 0
    std::size_t count;               // pixels of each row written; 0: none
    WORD transparentKey;             // 0xFFFF: every pixel is written
    WORD alphaKey;                   // RGBA rows: the index that gets alpha 0 when asked
    bool handedRows;                 // the caller's RGBA rows or row sink: the destinations
                                     // PutRows does not copy as index rows
    bool begun;                      // BeginImage found or made something to write into; until
                                     // then rowLimit is 0, so that no row is ever written

    // What the caller lent, as Prepare set it: a packed DIB (targetHeader, or none for a new
    // one), index or RGBA rows, or a canvas.
    enum class Kind : std::uint8_t { kPackedDib, kCallerPixels, kCanvas } kind;
    bool mallocRecord;               // a new packed DIB goes in a block from calloc (the face's),
                                     // owned by the caller from BeginImage on, not a global block
    CallerPixels caller;
    CallerCanvas canvas;
    std::uint32_t rgbaColours[256];  // rgba: each index's four bytes as they are stored
};

// Before each decode: no record created yet, and the caller's packed DIB (or none).
void PrepareImageTarget(ImageTargetState& target, BITMAPINFOHEADER* targetHeader, BYTE* targetBits);

// Before a decode into the caller's own buffer of rows. BeginImage then checks that the
// picture fits it and places the top row at its start; SetTargetPalette fills the caller's
// 256 triples (entries past the picture's colours become black).
void PrepareImageTarget(ImageTargetState& target, const CallerPixels& pixels);

// Before a decode onto the caller's canvas (checked by the caller to hold its rows).
void PrepareImageTarget(ImageTargetState& target, const CallerCanvas& canvas);

// The bytes a caller's buffer needs for a picture: `height` rows of `width` pixels at
// `stride`, the last row only as long as its pixels. 0 when that does not fit a size_t.
std::size_t CallerPixelsBytes(std::size_t width, std::size_t height, std::size_t stride,
                              std::size_t bytesPerPixel);

// The header of the packed DIB a picture becomes: its size, the colour table's entries, and
// x and the transparent value kept in the resolution fields. The one place that layout is
// written, for the records BeginImage creates and for the face's copies of them.
BITMAPINFOHEADER NewDibHeader(std::int16_t x, std::int16_t width, std::int16_t height,
                              std::int16_t bitsPerPixel, std::int16_t transparent);

// The bytes of that record: header, colour table and rows.
DWORD NewDibBytes(const BITMAPINFOHEADER& header);

// Fixes the placement of the picture and, without a caller's record, creates a new one.
// MIRELBOK_OK, or why there is nothing to write into: the new record's block could not be had
// (MIRELBOK_NO_MEMORY), the caller's record does not hold one byte per pixel
// (MIRELBOK_INVALID_ARGUMENT), or the caller's buffer is too small for the picture
// (MIRELBOK_BUFFER_TOO_SMALL). Nothing is written then.
mirelbok_status BeginImage(ImageTargetState& target, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, std::int16_t bitsPerPixel,
                           std::int16_t transparent);

// Red-green-blue triples into the first `count` colour-table entries.
void SetTargetPalette(ImageTargetState& target, std::int16_t count, const BYTE* triples);

// `rowCount` source rows, `width` bytes apart, to the next rows of the destination.
UINT PutRows(ImageTargetState& target, UINT width, UINT rowCount, const BYTE* rows);

// Unlocks the record created in this decode, if any.
void FinishImage(ImageTargetState& target);

// Copies `count` bytes, leaving destination bytes alone where the source byte equals the
// key's low 8 bits; key 0xFFFF copies every byte.
void CopyRowKeyed(BYTE* destination, const BYTE* source, UINT count, WORD key);

}  // namespace mirelbok
