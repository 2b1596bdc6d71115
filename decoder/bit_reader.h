// Taking the pixel stream's bits, most significant first, out of the refilled input buffer.
//
// Bytes are taken from the buffer ahead of need into a 64-bit window, so that a code is read
// with one look at the window instead of bit by bit. The bytes the window receives are
// exactly the bytes the buffer holds at the moment they are taken, fill after fill, and the
// refill still follows at once when the buffer's last byte is taken: taking ahead changes
// when a read happens, never which bytes form the stream. Where the data ends is kept exact
// as well: a code whose bits reach past the stream's last bit ends the decode, and a code
// that fits is read in full.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder/decoder_state.h"

namespace mirelbok {

// Reads the next part of the data into the input buffer. True when the read delivered
// anything; the reader then takes on from the buffer's start up to `fillEnd`, the last byte
// the source gave. False when the read delivered nothing, or failed: the data has ended, and
// the bits already taken are the last.
bool RefillInput(DecoderState& decoder);

// The end of the data: the file is closed and the decode abandoned.
[[noreturn]] void EndOfData(DecoderState& decoder);

// The first fill, before the header is parsed: the bytes delivered (0: the data is empty, or
// its first read failed, which `source.failed` tells).
std::size_t FirstFill(DecoderState& decoder);

// Sets the reader to the first byte of the pixel stream, holding no bits. When the first fill
// ended right before it, the next fill follows at once.
void StartBitReader(DecoderState& decoder, std::size_t pixelStart);

// Takes bytes one at a time up to the buffer's end, refilling there. Only the last few bytes
// before each refill, and every take after the data has ended, come here. It is expanded in
// place like the rest, so that no call ever sees the reader and the decode loop can keep it
// in registers; only the refill itself is a call.
[[gnu::always_inline]] inline void FillNearBufferEnd(BitReader& reader) {
    DecoderState& decoder = *reader.decoder;
    while (reader.count <= 55 && !decoder.dataEnded) {
        reader.window |= std::uint64_t{*reader.fetch++} << (56 - reader.count);
        reader.count += 8;
        // The refill follows at once when the buffer's last byte is taken; the bytes already
        // in the window are unaffected.
        if (reader.fetch == reader.end && RefillInput(decoder)) {
            reader.fetch = decoder.inputBuffer;
            reader.end = decoder.fillEnd;
        }
    }
}

// Tops the window up to at least 56 bits, unless the data has ended. Never ends the decode
// itself: only a code that needs more bits than the window holds does. Eight bytes are looked
// at and the whole ones that fit are taken; the bits of the next byte that also land in the
// window, below `count`, are the ones that byte brings when it is taken.
[[gnu::always_inline]] inline void FillWindow(BitReader& reader) {
    if (reader.end - reader.fetch >= 8) [[likely]] {
        std::uint64_t next;
        std::memcpy(&next, reader.fetch, 8);
        if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
        reader.window |= next >> reader.count;
        reader.fetch += (63 - reader.count) >> 3;
        reader.count |= 56;
    } else {
        FillNearBufferEnd(reader);
    }
}

// Makes sure the window holds at least `bits` bits (at most 56) when the stream has them.
// The decode loop tops the window up once per code or pair instead, where a code never needs
// more than the 56 bits a fill leaves.
[[gnu::always_inline]] inline void EnsureBits(BitReader& reader, unsigned bits) {
    if (reader.count < bits) [[unlikely]]
        FillWindow(reader);
}

// A code of `length` bits has been looked at in the window: it is used up, or, when its bits
// reach past the last bit of the stream, the data has ended. The window is topped up before
// every code, so it is short of a code's bits only when the stream has no more.
[[gnu::always_inline]] inline void Consume(BitReader& reader, unsigned length) {
    if (length > reader.count) [[unlikely]]
        EndOfData(*reader.decoder);
    reader.window <<= length;
    reader.count -= length;
}

// How many 1 bits stand at the top of `bits`: written out so that it is always expanded in
// place, also deep inside the large decode loop.
[[gnu::always_inline]] inline unsigned LeadingOnes(std::uint64_t bits) {
    const std::uint64_t zeros = ~bits;
    return zeros == 0 ? 64u : static_cast<unsigned>(__builtin_clzll(zeros));
}

[[gnu::always_inline]] inline unsigned ReadBit(BitReader& reader) {
    EnsureBits(reader, 1);
    const unsigned bit = static_cast<unsigned>(reader.window >> 63);
    Consume(reader, 1);
    return bit;
}

// `count` bits, first bit most significant; of longer fields only the low 32 bits are kept.
[[gnu::always_inline]] inline std::uint32_t ReadBits(BitReader& reader, std::uint64_t count) {
    std::uint32_t value = 0;
    for (; count > 24; count -= 24) {
        EnsureBits(reader, 24);
        value = (value << 24) | static_cast<std::uint32_t>(reader.window >> 40);
        Consume(reader, 24);
    }
    if (count == 0) return value;
    const unsigned n = static_cast<unsigned>(count);
    EnsureBits(reader, n);
    value = static_cast<std::uint32_t>((std::uint64_t{value} << n) | (reader.window >> (64 - n)));
    Consume(reader, n);
    return value;
}

}  // namespace mirelbok
