// Position codes, length codes, colour runs, copies and row delivery.
//
// The ring holds six rows: two of history above the group of four being decoded. A pixel of
// the joined sequence of rows is always read at ring index writePos + distance, because the
// history rows reach back 2w pixels, as far as the furthest place (two rows up) needs.
#include "decoder/pixel_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/colour_model.h"
#include "platform/file_io.h"
#include "image_target/image_target.h"

namespace mirelbok {

namespace {

// The group is full: the last two rows become the history, and up to four rows go to the
// image target straight from the ring (twice each with row doubling). True when that was the
// picture's last row: the file is closed, and the caller ends the decode at once, reading
// nothing more.
// Up to `rows` rows of the group, top first, but never more than the picture still lacks.
void DeliverGroupRows(DecoderState& decoder, unsigned rows) {
    const unsigned w = decoder.header.width;
    const unsigned n = std::min<unsigned>(decoder.rowsToDeliver, rows);
    BYTE* group = decoder.pixelRing + 2 * w;
    if (!decoder.header.doubleRows) {
        if (n != 0) PutRows(decoder.target, w, n, group);
    } else {
        for (unsigned row = 0; row < n; ++row) {
            PutRows(decoder.target, w, 1, group + row * w);
            PutRows(decoder.target, w, 1, group + row * w);
        }
    }
    decoder.rowsToDeliver = static_cast<std::uint16_t>(decoder.rowsToDeliver - n);
}

bool FlushRows(DecoderState& decoder) {
    const unsigned w = decoder.header.width;
    BYTE* ring = decoder.pixelRing;
    std::memcpy(ring, ring + 4 * w, 2 * w);

    DeliverGroupRows(decoder, 4);
    if (decoder.rowsToDeliver != 0) return false;
    _lclose(decoder.file);
    decoder.file = HFILE_ERROR;
    return true;
}

// Pairs of a copy, moved forward. Pair by pair, a source overlapping the pixels being written
// reads the copy's own output (distance -2 repeats the last pair, -4 the last two), and both
// pixels of a pair are read before either is written. For every distance of two or more that
// is the same as copying byte by byte, so the copy is done in blocks:
// - from 16 or more pixels back, 16-byte blocks one after another: each block's source is
//   complete before the block is read;
// - from 2 or 4 back, the repeating pattern stored 16 bytes at a time;
// - otherwise one block when source and destination do not overlap, or the source's `gap`
//   bytes repeated, each block twice as long as the one before, since everything written so
//   far repeats with that period.
// The 16-byte stores may run up to 15 bytes past the copy's end when `overshoot` allows it:
// those pixels are written again before anything reads them, since no copy reads ahead of
// writePos (only width 2 does, where the stores never fit in the ring), and the stores stay
// inside the ring. Only distance -1 (width 2, one row up and one to the right) is moved pair by
// pair.
[[gnu::always_inline]] inline void CopyPairs(BYTE* destination, const BYTE* source,
                                             std::size_t pairs, bool overshoot) {
    const std::size_t gap = static_cast<std::size_t>(destination - source);
    std::size_t bytes = 2 * pairs;
    if (overshoot && (gap >= 16 || gap == 2 || gap == 4)) [[likely]] {
        // Both kinds of block are made and one is chosen by a mask: which kind a copy needs
        // follows the position codes, which branch prediction cannot foresee.
        std::uint32_t unit;
        std::memcpy(&unit, source, 4);
        const std::uint32_t pair =
            std::endian::native == std::endian::little ? unit & 0xFFFFu : unit >> 16;
        const std::uint32_t twoBack = 0u - static_cast<std::uint32_t>(gap == 2);
        unit = (pair * 0x00010001u & twoBack) | (unit & ~twoBack);
        const std::uint64_t pattern = std::uint64_t{unit} * 0x0000000100000001u;
        const std::uint64_t fromSource = gap >= 16 ? ~std::uint64_t{0} : 0;
        for (std::size_t at = 0; at < bytes; at += 16) {
            std::uint64_t low, high;
            std::memcpy(&low, source + at, 8);
            std::memcpy(&high, source + at + 8, 8);
            low = (low & fromSource) | (pattern & ~fromSource);
            high = (high & fromSource) | (pattern & ~fromSource);
            std::memcpy(destination + at, &low, 8);
            std::memcpy(destination + at + 8, &high, 8);
        }
        return;
    }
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
    // The window was topped up for this code, so a count of ones below 24 lies inside it.
    // The code "0" is the case n = 0 of the same formula, which needs no branch.
    const unsigned n = LeadingOnes(bits);
    if (n < 24) [[likely]] {
        const std::uint64_t field = ((bits << (n + 1)) >> (63 - n)) >> 1;
        Consume(reader, 2 * n + 1);
        return (std::uint32_t{1} << n) + static_cast<std::uint32_t>(field);
    }
    std::uint64_t ones = 0;
    while (ReadBit(reader)) ++ones;
    const std::uint32_t base = ones < 32 ? std::uint32_t{1} << ones : 0;
    return base + ReadBits(reader, ones);
}

constexpr unsigned kPositionCodeLength[8] = {2, 2, 2, 2, 2, 2, 3, 3};

// Most copies are short: for each value of the first 8 bits of a position code and what
// follows it, the pairs of a length code "0", "1 0 b" or "1 1 0 b b" that follows the position
// code within those bits (low four bits) and that length code's bits (above them), or 0 when
// a longer length code follows.
constexpr std::array<BYTE, 256> kShortLengths = [] {
    std::array<BYTE, 256> lengths{};
    for (unsigned top = 0; top < 256; ++top) {
        const unsigned position = kPositionCodeLength[top >> 5];
        const unsigned rest = (top << position) & 0xFFu;  // the bits after it, at the top
        unsigned pairs = 0, bits = 0;
        if (!(rest & 0x80)) {
            pairs = 1, bits = 1;
        } else if (!(rest & 0x40)) {
            pairs = 2 + ((rest >> 5) & 1), bits = 3;
        } else if (!(rest & 0x20)) {
            pairs = 4 + ((rest >> 3) & 3), bits = 5;
        }
        lengths[top] = static_cast<BYTE>(pairs | bits << 4);
    }
    return lengths;
}();

template <class Colours>
void DecodeWith(DecoderState& decoder, BYTE* table) {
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
    decoder.writePosAtEnd = groupStart;
    std::ptrdiff_t lastOffset = 0;
    // Above width 16 the places that code 0 0 names are 2 or 4 pixels back and all others at
    // least 17: short copies then take the quick way below.
    const bool wide = w > 16;
    // The offset each position code records, by the code's first three bits.
    const std::ptrdiff_t offsets[8] = {-4, -4, -w, -w, -2 * w, -2 * w, -w + 1, -w - 1};

    for (;;) {
        // Where the group stands, for the rows a cut-off source still delivers. The data can
        // end at any code that follows.
        decoder.writePosAtEnd = writePos;
        // One top-up serves the position code (3 bits at most) and a length code of up to 47
        // bits.
        FillWindow(reader);
        // Position codes 0 0, 0 1 and 1 0 are two bits long, 1 1 0 and 1 1 1 three. They are
        // looked up by the window's top three bits rather than branched on, since the places
        // follow one another unpredictably.
        const std::uint64_t codeBits = reader.window;
        const unsigned code = static_cast<unsigned>(codeBits >> 61);
        Consume(reader, kPositionCodeLength[code]);
        const std::ptrdiff_t offset = offsets[code];
        // Code 0 0 reads two back instead of four when the last pair's pixels are equal.
        // Both tests are made and the distance chosen by a mask, without a branch (writePos
        // is at least 4).
        const bool twoBack = (code < 2) & (ring[writePos - 2] == ring[writePos - 1]);
        const std::ptrdiff_t chosen = -static_cast<std::ptrdiff_t>(twoBack);
        const std::ptrdiff_t distance = (offset & ~chosen) | (std::ptrdiff_t{-2} & chosen);

        if (offset == lastOffset) {
            // The same place twice: a colour run, each pair in the context of the pixel
            // before it, each followed by a bit that says whether the run goes on.
            unsigned previous = ring[writePos - 1];
            for (;;) {
                // A pair and its continuation bit take at most kPairBits bits: for 16 colours
                // 13, so that one top-up serves several pairs.
                if (reader.count < Colours::kPairBits) FillWindow(reader);
                auto [first, second] = ReadColourPair<Colours>(reader, table, previous);
                const std::uint16_t pair = static_cast<std::uint16_t>(
                    std::endian::native == std::endian::little ? first | second << 8
                                                               : first << 8 | second);
                std::memcpy(ring + writePos, &pair, 2);
                writePos += 2;
                if (writePos == ringEnd) {
                    if (FlushRows(decoder)) return;
                    writePos = groupStart;
                }
                decoder.writePosAtEnd = writePos;
                previous = second;
                const bool more = (reader.window >> 63) != 0;
                Consume(reader, 1);
                if (!more) break;
            }
            lastOffset = 0;
            continue;
        }

        lastOffset = offset;
        const BYTE shortLength = kShortLengths[codeBits >> 56];
        std::uint32_t pairs;
        if (shortLength != 0) {
            Consume(reader, shortLength >> 4);
            pairs = shortLength & 15u;
        } else {
            pairs = ReadLength(reader);
        }
        if (wide && pairs < 8 && writePos + 16 <= ringEnd) [[likely]] {
            // Most copies: fewer than 8 pairs, ending before the ring's end, at a width where
            // code 0 0 reads two or four pixels back and every other code 16 or more. One
            // 16-byte store covers them, running past the copy's end inside the ring.
            BYTE* const destination = ring + writePos;
            // Both blocks are made and one is chosen without a branch: which one a copy needs
            // follows the position codes, which branch prediction cannot foresee.
            std::uint64_t low, high;
            std::memcpy(&low, destination + distance, 8);
            std::memcpy(&high, destination + distance + 8, 8);
            std::uint32_t unit;
            std::memcpy(&unit, destination - 4, 4);
            std::uint16_t last;
            std::memcpy(&last, destination - 2, 2);
            const std::uint32_t lastTwice = 0u - static_cast<std::uint32_t>(twoBack);
            unit = (last * 0x00010001u & lastTwice) | (unit & ~lastTwice);
            const std::uint64_t pattern = unit * std::uint64_t{0x0000000100000001};
            const std::uint64_t fromSource = 0 - static_cast<std::uint64_t>(code >= 2);
            low = (low & fromSource) | (pattern & ~fromSource);
            high = (high & fromSource) | (pattern & ~fromSource);
            std::memcpy(destination, &low, 8);
            std::memcpy(destination + 8, &high, 8);
            writePos += 2 * std::size_t{pairs};
            continue;
        }
        // A copy that ends before the ring's end is one block move after one comparison;
        // a longer one moves up to the ring's end, delivers the group and goes on. The source
        // stays at writePos + distance, which names the same pixel of the sequence after the
        // ring has moved on.
        while (pairs != 0) {
            const std::size_t room = (ringEnd - writePos) / 2;
            if (pairs < room) {
                // Stores may run 15 bytes past the copy's end while that stays in the ring, which
                // at widths below 5 it never does.
                const bool overshoot = writePos + 2 * std::size_t{pairs} + 15 <= ringEnd;
                CopyPairs(ring + writePos, ring + writePos + distance, pairs, overshoot);
                writePos += 2 * std::size_t{pairs};
                break;
            }
            CopyPairs(ring + writePos, ring + writePos + distance, room, false);
            pairs -= static_cast<std::uint32_t>(room);
            if (FlushRows(decoder)) return;
            writePos = groupStart;
        }
    }
}

}  // namespace

void DeliverFinishedRows(DecoderState& decoder) {
    const std::size_t w = decoder.header.width;
    const std::size_t written = decoder.writePosAtEnd;
    if (written <= 2 * w) return;
    DeliverGroupRows(decoder, static_cast<unsigned>((written - 2 * w) / w));
}

void DecodePixelStream(DecoderState& decoder) {
    if (decoder.header.planes == 4)
        DecodeWith<Colours16>(decoder, decoder.colourOrder16);
    else
        DecodeWith<Colours256>(decoder, decoder.colourOrder256);
}

}  // namespace mirelbok
