// Taking the pixel stream's bits, most significant first, out of the refilled input buffer.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"

namespace mirelbok {

// Reads the next part of the file into the input buffer and returns where taking goes on: the
// buffer's start after a read that delivered anything (a short read leaves the previous fill's
// bytes in place after it, and they are taken as data). After a read that delivers nothing the
// byte already held is still used up, and the next take ends the data: the file is closed and
// the decode abandoned. A read that fails ends the data in the same way.
const BYTE* RefillInput(DecoderState& decoder);

// The first fill, before the header is parsed: the bytes delivered (0: the file is empty;
// a failed read counts as a full buffer of whatever it holds).
std::size_t FirstFill(DecoderState& decoder);

// Sets the reader to the first byte of the pixel stream, holding no bits.
void StartBitReader(DecoderState& decoder, std::size_t pixelStart);

[[gnu::always_inline]] inline unsigned ReadBit(BitReader& reader) {
    if (reader.unread == 0) {
        reader.current = *reader.fetch++;
        reader.unread = 8;
        // The refill follows at once when the buffer's last byte is taken; the byte just
        // taken is held and unaffected.
        if (reader.fetch == reader.end) reader.fetch = RefillInput(*reader.decoder);
    }
    unsigned bit = reader.current >> 7;
    reader.current = static_cast<BYTE>(reader.current << 1);
    --reader.unread;
    return bit;
}

// `count` bits, first bit most significant; of longer fields only the low 32 bits are kept.
[[gnu::always_inline]] inline std::uint32_t ReadBits(BitReader& reader, std::uint64_t count) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < count; ++i) value = (value << 1) | ReadBit(reader);
    return value;
}

}  // namespace mirelbok
