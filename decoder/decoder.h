// The PI decoder's public face: decode a PI file into a new or an existing packed DIB.
#pragma once

#include "decoder/byte_source.h"
#include "decoder/pi_header.h"
#include "platform/windows_types.h"

namespace mirelbok {

// Decodes the PI file at `path`. Without a target (both addresses null) the result is the
// handle of a new 8-bit packed DIB of the picture's size (height doubled for 2:1 files),
// owned by the caller from then on; 0 when no picture was begun. With a target, the
// picture goes into that 8-bit record at (x, y) with the transparent colour left unwritten,
// and the result is 0. x or y below 0, and transparent of exactly -1, take the file's values.
HGLOBAL DecodePiFile(const char* path, BITMAPINFOHEADER* targetHeader, BYTE* targetBits,
                     std::int16_t x, std::int16_t y, std::int16_t transparent);

// How a decode went, for callers that explain failures. MIRELBOK_READ_FAILED when a read
// failed: the data ended there, and the rows before it were delivered.
struct PiDecodeReport {
    PiStatus status;
    bool begun;                 // the image target was begun: a picture exists
    bool complete;              // every row was delivered
    unsigned rowsDelivered;     // rows of the file delivered (each counted once when doubled)
    PiHeader header;            // valid when begun
};

// DecodePiFile with its report in `report`, for callers that tell why a file gave no picture.
HGLOBAL DecodePiFile(const char* path, BITMAPINFOHEADER* targetHeader, BYTE* targetBits,
                     std::int16_t x, std::int16_t y, std::int16_t transparent,
                     PiDecodeReport& report);

// DecodePiFile's decode from bytes in memory (MemorySource) or a read function
// (FunctionSource), into the same targets, with the report in `report`. Every source ends
// exactly: no byte past the data is decoded, and when the data ends inside a group, the rows
// of it that the data completed are delivered too; rows below them are colour 0 in a new
// record and keep what they held in a caller's.
HGLOBAL DecodePiSource(const ByteSource& source, BITMAPINFOHEADER* targetHeader, BYTE* targetBits,
                       std::int16_t x, std::int16_t y, std::int16_t transparent,
                       PiDecodeReport& report);

}  // namespace mirelbok
