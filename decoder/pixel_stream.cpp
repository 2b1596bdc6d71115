// Position codes, length codes, colour runs, copies and row delivery.
//
// The ring holds six rows: two of history above the group of four being decoded. A pixel of
// the joined sequence of rows is always read at ring index writePos + distance, because the
// history rows reach back 2w pixels, as far as the furthest place (two rows up) needs.
#include "decoder/pixel_stream.h"

#include <algorithm>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/colour_model.h"
#include "platform/file_io.h"
#include "target/image_target.h"

namespace mirelbok {

namespace {

// The group is full: the last two rows become the history, and up to four rows go to the
// image target straight from the ring (twice each with row doubling). The last row of the
// picture ends the decode here.
void FlushRows(DecoderState& decoder) {
    const unsigned w = decoder.header.width;
    BYTE* ring = decoder.pixelRing;
    std::memcpy(ring, ring + 4 * w, 2 * w);

    const unsigned n = std::min<unsigned>(decoder.rowsToDeliver, 4);
    BYTE* group = ring + 2 * w;
    if (!decoder.header.doubleRows) {
        if (n != 0) PutRows(w, n, group);
    } else {
        for (unsigned row = 0; row < n; ++row) {
            PutRows(w, 1, group + row * w);
            PutRows(w, 1, group + row * w);
        }
    }
    decoder.rowsToDeliver = static_cast<std::uint16_t>(decoder.rowsToDeliver - n);
    if (decoder.rowsToDeliver == 0) {
        _lclose(decoder.file);
        decoder.file = HFILE_ERROR;
        throw PiDecodeAbandoned{};
    }
}

// Pairs are moved as 16-bit values, one after another, so that a source overlapping the
// pixels being written reads the copy's own output (distance -2 repeats the last pair).
// Both pixels of a pair are read before either is written.
[[gnu::always_inline]] inline void MovePairs(BYTE* destination, const BYTE* source,
                                             std::size_t pairs) {
    for (std::size_t i = 0; i < pairs; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, source + 2 * i, 2);
        std::memcpy(destination + 2 * i, &pair, 2);
    }
}

// Pairs of a copy: 1 for "0", else n ones closed by a 0, then n bits added to 2^n. Only the
// low 32 bits of the length count.
[[gnu::always_inline]] inline std::uint32_t ReadLength(BitReader& reader) {
    if (!ReadBit(reader)) return 1;
    std::uint64_t n = 1;
    while (ReadBit(reader)) ++n;
    std::uint32_t base = n < 32 ? std::uint32_t{1} << n : 0;
    return base + ReadBits(reader, n);
}

template <class Colours>
[[noreturn]] void DecodeWith(DecoderState& decoder, BYTE* table) {
    const std::ptrdiff_t w = decoder.header.width;
    BYTE* const ring = decoder.pixelRing;
    const std::size_t groupStart = 2 * w;
    const std::size_t ringEnd = 6 * w;
    BitReader reader = decoder.bits;

    // The fill pair repeated over both history rows gives every place something to read
    // from the first pixel on.
    auto [a, b] = ReadColourPair<Colours>(reader, table, 0);
    for (std::ptrdiff_t i = 0; i < w; ++i) {
        ring[2 * i] = a;
        ring[2 * i + 1] = b;
    }
    std::size_t writePos = groupStart;
    std::ptrdiff_t lastOffset = 0;

    for (;;) {
        std::ptrdiff_t offset;
        std::ptrdiff_t distance;
        if (!ReadBit(reader)) {
            if (!ReadBit(reader)) {
                offset = -4;
                distance = ring[writePos - 2] == ring[writePos - 1] ? -2 : -4;
            } else {
                offset = distance = -w;
            }
        } else if (!ReadBit(reader)) {
            offset = distance = -2 * w;
        } else if (!ReadBit(reader)) {
            offset = distance = -w + 1;
        } else {
            offset = distance = -w - 1;
        }

        if (offset == lastOffset) {
            // The same place twice: a colour run, each pair in the context of the pixel
            // before it, each followed by a bit that says whether the run goes on.
            unsigned previous = ring[writePos - 1];
            do {
                auto [first, second] = ReadColourPair<Colours>(reader, table, previous);
                ring[writePos] = first;
                ring[writePos + 1] = second;
                writePos += 2;
                if (writePos == ringEnd) {
                    FlushRows(decoder);
                    writePos = groupStart;
                }
                previous = second;
            } while (ReadBit(reader));
            lastOffset = 0;
            continue;
        }

        lastOffset = offset;
        std::uint32_t pairs = ReadLength(reader);
        // A copy that ends before the ring's end is one block move after one comparison;
        // a longer one moves up to the ring's end, delivers the group and goes on. The source
        // stays at writePos + distance, which names the same pixel of the sequence after the
        // ring has moved on.
        while (pairs != 0) {
            const std::size_t room = (ringEnd - writePos) / 2;
            if (pairs < room) {
                MovePairs(ring + writePos, ring + writePos + distance, pairs);
                writePos += 2 * std::size_t{pairs};
                break;
            }
            MovePairs(ring + writePos, ring + writePos + distance, room);
            pairs -= static_cast<std::uint32_t>(room);
            FlushRows(decoder);
            writePos = groupStart;
        }
    }
}

}  // namespace

void DecodePixelStream(DecoderState& decoder) {
    if (decoder.header.planes == 4)
        DecodeWith<Colours16>(decoder, decoder.colourOrder16);
    else
        DecodeWith<Colours256>(decoder, decoder.colourOrder256);
}

}  // namespace mirelbok
