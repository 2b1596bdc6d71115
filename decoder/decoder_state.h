// The working record of one decode and the layout of the work area it runs in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/pi_header.h"
#include "platform/windows_types.h"

namespace mirelbok {

// The 131072-byte work area: two 64 KB halves, the first holding the palette area, the small
// colour table, the pixel ring and the input buffer, the second the large colour table.
constexpr std::size_t kWorkAreaSize = 131072;
constexpr std::size_t kPaletteAreaOffset = 0;         // 256 triples
constexpr std::size_t kColourOrder16Offset = 512;     // shares the palette area's end
constexpr std::size_t kPixelRingOffset = 768;         // six rows of up to 4096 pixels
constexpr std::size_t kPixelRingSize = 0x6000;
constexpr std::size_t kInputBufferOffset = 0x6300;    // kInputBufferSize bytes
constexpr std::size_t kColourOrder256Offset = 65536;  // the whole second half

static_assert(kPixelRingOffset + kPixelRingSize == kInputBufferOffset);
static_assert(kInputBufferOffset + kInputBufferSize + 16 == 65536);
static_assert(6 * kMaxPiWidth == kPixelRingSize);

struct DecoderState;

// Where the next bit comes from. The pixel-stream loop keeps a copy of this in locals; only a
// refill goes back to the DecoderState.
struct BitReader {
    // The bits taken from the input buffer and not yet returned, the next one in the most
    // significant place. Below the first `count` bits the window holds zeros, or the first
    // bits of the byte that is taken next.
    std::uint64_t window;
    unsigned count;      // bits of `window` not yet returned, 0 to 63
    const BYTE* fetch;   // the next byte to take
    const BYTE* end;     // the input buffer's fixed end
    DecoderState* decoder;
};

struct DecoderState {
    HFILE file;
    BYTE* workArea;
    BYTE* paletteArea;
    BYTE* colourOrder16;
    BYTE* pixelRing;
    BYTE* inputBuffer;
    BYTE* colourOrder256;

    PiHeader header;
    std::uint16_t rowsToDeliver;
    bool begun;       // BeginImage has run
    bool dataEnded;   // a read returned nothing: the bits already taken are the stream's last

    BitReader bits;
};

// The decode's one non-local exit: thrown at the end of the data (bit reader), from whatever
// depth the bit was asked for, and caught only in RunPiDecoder. The end of the picture returns
// normally, so that a complete file's decode needs no memory beyond the work area.
struct PiDecodeAbandoned {};

}  // namespace mirelbok

namespace mirelbok {

// Opens the file, parses the header, begins the image and decodes the pixel stream in the
// given work area, leaving the decode's record in `decoder` for the caller's report.
PiStatus RunPiDecoder(const char* path, BYTE* workArea, std::int16_t x, std::int16_t y,
                      std::int16_t transparent, DecoderState& decoder);

}  // namespace mirelbok
