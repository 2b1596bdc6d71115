// Reading BMP files into packed DIBs, from a path (the viewer) or from a read function (tools
// that hold an open file or a pipe).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace mirelbok {

// Loads the BMP file at `path` into a new, unlocked global block holding a packed DIB:
// the 40-byte header, the colour table and the rows, as painting takes them. Files of the
// standard layout are loaded as they lie; other sound files (core, V4 and V5 headers, gaps
// before the rows) are converted to that layout. Anything that does not hold the picture
// its header promises gives 0.
HGLOBAL ReadBmpFile(const char* path);

// Reads up to `max` bytes into `into` and returns how many it read; 0 only at the end of the
// data. A short count is not the end: the reader asks again. Returning more than `max` counts
// as a failed read, which ends the data there.
using BmpReadFunction = std::size_t (*)(void* user, std::uint8_t* into, std::size_t max);

// Why ReadBmpSource gave no block.
enum class BmpFailure : std::uint8_t {
    kNone,
    kNotBmp,          // shorter than the 14-byte file header, or not beginning with "BM"
    kCutShort,        // the data ends inside the headers, the masks or the colour table
    kUnknownHeader,   // an info header size that is none of the known kinds
    kUnsupported,     // planes, bit count, compression or masks that cannot be painted
    kTooLarge,        // wider than 16384 pixels, taller than 32767, or rows of more than 1 GiB
    kDamaged,         // a width or height below 1, rows that begin inside the headers, or
                      // indices with no colour at all
    kRefused,         // the caller's check refused the header
    kNoMemory,        // the block cannot be allocated
    kNoRows,          // the data ends where the rows begin
};

// What the headers say, as far as the reader got: the width, the height made positive, the
// bit count and compression, and the bytes of rows the block is to hold (for run-length data
// the most it will hold).
struct BmpHeaderInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;
    WORD bitCount = 0;
    DWORD compression = 0;
    DWORD rowBytes = 0;
};

// Asked once the headers are read and checked, before any block is allocated and before any
// row is read: false refuses the file.
using BmpHeaderCheck = bool (*)(void* user, const BmpHeaderInfo& header);

struct BmpSourceReport {
    BmpFailure failure = BmpFailure::kNone;
    bool sizeKnown = false;      // the width and height below are the header's
    BmpHeaderInfo header;
    DWORD missingRowBytes = 0;   // uncompressed rows the data did not hold, given as zeros
};

// Loads a BMP file from `read` (with `user`) into a block just as ReadBmpFile does from a
// file: the same checks, the same conversions and the same block, byte for byte; rows the data
// does not hold are zeros, as for a file cut short. `check` (with `checkUser`), when not null,
// sees the header before anything is allocated. `report`, when not null, tells why no block
// was given, and how many row bytes were missing from one that was.
HGLOBAL ReadBmpSource(BmpReadFunction read, void* user, BmpHeaderCheck check = nullptr,
                      void* checkUser = nullptr, BmpSourceReport* report = nullptr);

}  // namespace mirelbok
