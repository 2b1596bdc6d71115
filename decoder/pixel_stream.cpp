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

// Pairs of a copy, moved forward. Pair by pair, a source overlapping the pixels being written
// reads the copy's own output (distance -2 repeats the last pair, -4 the last two), and both
// pixels of a pair are read before either is written. For every distance of two or more that
// is the same as copying byte by byte, so the copy is done in blocks: one block when source
// and destination do not overlap, otherwise the source's `gap` bytes repeated, each block
// twice as long as the one before, since everything written so far repeats with that period.
// Only distance -1 (width 2, one row up and one to the right) is moved pair by pair.
[[gnu::always_inline]] inline void CopyPairs(BYTE* destination, const BYTE* source,
                                             std::size_t pairs) {
    const std::size_t gap = static_cast<std::size_t>(destination - source);
    std::size_t bytes = 2 * pairs;
    if (gap >= bytes) {
        std::memcpy(destination, source, bytes);
        return;
    }
    if (gap == 1) {
        for (std::size_t i = 0; i < pairs; ++i) {
            std::uint16_t pair;
            std::memcpy(&pair, source + 2 * i, 2);
            std::memcpy(destination + 2 * i, &pair, 2);
        }
        return;
    }
    std::size_t block = gap;
    while (bytes != 0) {
        const std::size_t now = std::min(bytes, block);
        std::memcpy(destination, source, now);
        destination += now;
        bytes -= now;
        block += now;
    }
}

// Pairs of a copy: 1 for "0", else n ones closed by a 0, then n bits added to 2^n. Only the
// low 32 bits of the length count. Lengths of up to 2^24 - 1 pairs are read from the window at
// once; longer ones bit field by bit field.
[[gnu::always_inline]] inline std::uint32_t ReadLength(BitReader& reader) {
    const std::uint64_t bits = reader.window;
    if (!(bits >> 63)) {
        Consume(reader, 1);
        return 1;
    }
    // The window was topped up for this code, so a count of ones below 24 lies inside it.
    const unsigned n = LeadingOnes(bits);
    if (n < 24) {
        const std::uint32_t length =
            (std::uint32_t{1} << n) + static_cast<std::uint32_t>((bits << (n + 1)) >> (64 - n));
        Consume(reader, 2 * n + 1);
        return length;
    }
    std::uint64_t ones = 0;
    while (ReadBit(reader)) ++ones;
    const std::uint32_t base = ones < 32 ? std::uint32_t{1} << ones : 0;
    return base + ReadBits(reader, ones);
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
    FillWindow(reader);
    auto [a, b] = ReadColourPair<Colours>(reader, table, 0);
    for (std::ptrdiff_t i = 0; i < w; ++i) {
        ring[2 * i] = a;
        ring[2 * i + 1] = b;
    }
    std::size_t writePos = groupStart;
    std::ptrdiff_t lastOffset = 0;

    for (;;) {
        // One top-up serves the position code (3 bits at most) and a length code of up to 47
        // bits.
        FillWindow(reader);
        // Position codes 0 0, 0 1 and 1 0 are two bits long, 1 1 0 and 1 1 1 three.
        const unsigned code = static_cast<unsigned>(reader.window >> 61);
        std::ptrdiff_t offset;
        std::ptrdiff_t distance;
        switch (code) {
            case 0b000:
            case 0b001:
                Consume(reader, 2);
                offset = -4;
                distance = ring[writePos - 2] == ring[writePos - 1] ? -2 : -4;
                break;
            case 0b010:
            case 0b011:
                Consume(reader, 2);
                offset = distance = -w;
                break;
            case 0b100:
            case 0b101:
                Consume(reader, 2);
                offset = distance = -2 * w;
                break;
            case 0b110:
                Consume(reader, 3);
                offset = distance = -w + 1;
                break;
            default:
                Consume(reader, 3);
                offset = distance = -w - 1;
                break;
        }

        if (offset == lastOffset) {
            // The same place twice: a colour run, each pair in the context of the pixel
            // before it, each followed by a bit that says whether the run goes on.
            unsigned previous = ring[writePos - 1];
            for (;;) {
                // A pair and its continuation bit take at most 29 bits.
                FillWindow(reader);
                auto [first, second] = ReadColourPair<Colours>(reader, table, previous);
                ring[writePos] = first;
                ring[writePos + 1] = second;
                writePos += 2;
                if (writePos == ringEnd) {
                    FlushRows(decoder);
                    writePos = groupStart;
                }
                previous = second;
                const bool more = (reader.window >> 63) != 0;
                Consume(reader, 1);
                if (!more) break;
            }
            lastOffset = 0;
            continue;
        }

        lastOffset = offset;
        std::uint32_t pairs = ReadLength(reader);
        // A copy that ends before the ring's end is one block move after one comparison;
        // a longer one moves up to the ring's end, delivers the group and goes on. The source
        // stays at writePos + distance, which names the same pixel of the sequence after the
        // ring has moved on.
        BYTE* const source = ring + writePos + distance;
        if (pairs <= 8 && distance <= -16 && writePos + 16 <= ringEnd) {
            // A short copy from at least 16 pixels back, as one 16-byte move. Its last bytes
            // land on pixels after the copy, which no copy reads before they are written
            // again (only width 2 reads ahead of writePos, and then no distance reaches 16).
            BYTE block[16];
            std::memcpy(block, source, 16);
            std::memcpy(ring + writePos, block, 16);
            writePos += 2 * std::size_t{pairs};
            if (writePos == ringEnd) {
                FlushRows(decoder);
                writePos = groupStart;
            }
            continue;
        }
        while (pairs != 0) {
            const std::size_t room = (ringEnd - writePos) / 2;
            if (pairs < room) {
                CopyPairs(ring + writePos, ring + writePos + distance, pairs);
                writePos += 2 * std::size_t{pairs};
                break;
            }
            CopyPairs(ring + writePos, ring + writePos + distance, room);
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
