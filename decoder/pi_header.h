// The PI file header: magic, optional "DMY" block, comment, mode, planes, extension blocks,
// size and palette, parsed straight out of the first fill of the input buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mirelbok/pi.h"
#include "platform/windows_types.h"

namespace mirelbok {

// Results of a decode: the face's statuses, one vocabulary for both entries. The older names
// below are the same values, for the callers that still spell them so.
using PiStatus = mirelbok_status;
constexpr PiStatus kPiOk = MIRELBOK_OK;                        // the picture is complete, or the data ended
constexpr PiStatus kPiCannotOpen = MIRELBOK_CANNOT_OPEN;       // the file cannot be opened
constexpr PiStatus kPiNotPi = MIRELBOK_NOT_PI;                 // the first two bytes are not "Pi"
constexpr PiStatus kPiBadPlanes = MIRELBOK_BAD_PLANES;         // the plane count is neither 4 nor 8
constexpr PiStatus kPiHeaderTruncated = MIRELBOK_TRUNCATED;    // the data ends inside the header
constexpr PiStatus kPiWidthOutOfRange = MIRELBOK_WIDTH_OUT_OF_RANGE;    // width 0, 1 or above 4096
constexpr PiStatus kPiHeightOutOfRange = MIRELBOK_HEIGHT_OUT_OF_RANGE;  // above 32767 rows, or 16383 doubled
constexpr PiStatus kPiNoImageRecord = MIRELBOK_BUFFER_TOO_SMALL;  // the caller's buffer cannot hold the picture
constexpr PiStatus kPiNoWorkArea = MIRELBOK_NO_MEMORY;         // the work area or the new record could not be had

constexpr std::size_t kInputBufferSize = 40176;
constexpr int kMaxPiWidth = 4096;      // six rows of the pixel ring fit in 24576 bytes
constexpr int kMaxPiHeight = 32767;    // the image target's heights are 16-bit signed
constexpr int kMaxDoubledPiHeight = 16383;

struct PiHeader {
    // As the decode uses them, after the caller's x, y and transparent value are applied.
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;        // rows stored in the file, not doubled
    int planes;                  // 4 or 8
    bool defaultPalette;         // mode bit 7: no palette stored
    BYTE aspect[2];
    bool doubleRows;             // the aspect pair is 2, 1
    std::int16_t transparent;    // -1: none

    // What the file itself says, for tools that show the header.
    BYTE mode;
    std::int16_t fileX;          // the last type-1 block's values, 0 without one
    std::int16_t fileY;
    std::int16_t fileTransparent;  // from the first type-2 block that sets it, -1 without
    bool hasDmy;
    BYTE dmyC1;
    BYTE dmyC2;
    std::uint32_t dmySkip;       // n: bytes of the "DMY" block passed over besides its 9
    BYTE reserved[4];            // the four bytes a reader passes over (a writer's tag)

    // Byte positions from the start of the file.
    std::size_t textStart;
    std::size_t textLength;      // without the terminating zero byte
    std::size_t extensionStart;
    std::size_t extensionLength;
    std::size_t paletteStart;    // meaningful when defaultPalette is false
    std::size_t pixelStart;      // first byte of the pixel stream
};

// Parses a header out of `bytes`, of which `available` hold file data (the first fill:
// at most kInputBufferSize). The header must lie inside those bytes and end before the
// buffer's last byte, so that the pixel stream starts inside the first fill. Caller values
// x or y below 0, and transparent of exactly -1, take the file's values.
PiStatus ParsePiHeader(const BYTE* bytes, std::size_t available, std::int16_t callerX,
                       std::int16_t callerY, std::int16_t callerTransparent, PiHeader& header);

struct PiExtensionBlock {
    BYTE type;
    bool complete;     // false: the block runs past the area's end and is ignored
    std::int16_t x;    // type 1
    std::int16_t y;
    WORD value;        // type 2: the transparent value
};

// The block at `position` of an extension area ending at `areaEnd`; returns the position
// after it, never past `areaEnd`.
std::size_t ReadExtensionBlock(const BYTE* bytes, std::size_t position, std::size_t areaEnd,
                               PiExtensionBlock& block);

// The 256 colours used when a file stores no palette: index bits GGGRRRBB.
void BuildDefaultPalette(BYTE* triples);

// The same 256 triples, for reading in place.
const BYTE* DefaultPaletteTriples();

}  // namespace mirelbok
