// The working record of one decode and the layout of the work area it runs in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/byte_source.h"
#include "decoder/pi_header.h"
#include "platform/windows_types.h"
#include "image_target/image_target.h"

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
    const BYTE* end;     // where the current fill ends: the buffer's end, or before it
                         // when a source that ends exactly gave fewer bytes
    DecoderState* decoder;
};

// Everything one decode touches, from the open file to the record its rows go to: decodes that
// run at the same time, or one inside another's read function, share nothing.
struct DecoderState {
    HFILE file;
    ByteSource source;
    BYTE* workArea;
    BYTE* paletteArea;
    BYTE* colourOrder16;
    BYTE* pixelRing;
    BYTE* inputBuffer;
    BYTE* colourOrder256;
    BYTE* fillEnd;    // the end of the bytes of the last fill that count as data

    PiHeader header;
    std::uint16_t rowsToDeliver;
    bool emptyData;   // the first fill delivered nothing
    bool begun;       // BeginImage has run
    bool dataEnded;   // a read returned nothing: the bits already taken are the stream's last
    // Where the group under way stood when the data ended: ring pixels before this index
    // are decoded from real data.
    std::size_t writePosAtEnd;

    BitReader bits;
    ImageTargetState target;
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

// The two halves of a decode, for sources other than a path: RunPiDecoder is the one, then
// the other. First the decoder's regions in the work area; then the first fill from
// `decoder.source` and the header (kPiOk with `decoder.emptyData` set when the data is empty).
void AttachWorkArea(DecoderState& decoder, BYTE* workArea);
PiStatus ReadPiHeader(DecoderState& decoder, std::int16_t x, std::int16_t y,
                      std::int16_t transparent);

// After the header: begins the image, hands it the palette, sets up the colour tables,
// decodes the pixel stream until the picture is complete or the data ends, and finishes the
// image. From a source that ends exactly, the rows of the group under way that the data
// completed are delivered too.
PiStatus DecodePiPicture(DecoderState& decoder);

}  // namespace mirelbok
