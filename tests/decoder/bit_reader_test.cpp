// The bit reader's window near the input buffer's end: however many bits were read and however
// few bytes the fill still holds, a top-up leaves 56 to 63 bits in the window, takes no byte it
// does not need, and refills only once the fill's last byte is taken.
#include "decoder/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/pi_header.h"

namespace mirelbok::testing {
namespace {

// Two fills of bytes that differ from their neighbours, so that a byte taken twice or passed
// over shows in the bits read.
std::vector<BYTE> TwoFills() {
    std::vector<BYTE> data(2 * kInputBufferSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>((i * 73 + 41) ^ (i >> 8));
    return data;
}

// Bit `at` of `data`, first bit most significant.
unsigned BitAt(const std::vector<BYTE>& data, std::size_t at) { return (data[at / 8] >> (7 - at % 8)) & 1u; }

struct Reading {
    std::vector<BYTE> buffer = std::vector<BYTE>(kInputBufferSize);
    DecoderState decoder{};

    Reading(const std::vector<BYTE>& data, std::size_t pixelStart) {
        decoder.file = HFILE_ERROR;
        decoder.inputBuffer = buffer.data();
        decoder.source = MemorySource(data.data(), data.size());
        FirstFill(decoder);
        StartBitReader(decoder, pixelStart);
    }
    // Bytes the reader has taken from the data, across the refill.
    std::size_t Taken(const BitReader& reader) const {
        const std::size_t inFill = static_cast<std::size_t>(reader.fetch - buffer.data());
        return decoder.source.position == kInputBufferSize ? inFill : kInputBufferSize + inFill;
    }
};

TEST(BitReaderTest, TopUpNearTheBuffersEndHoldsFiftySixToSixtyThreeBits) {
    const std::vector<BYTE> data = TwoFills();
    // Streams that start 1 to 16 bytes before the first fill's end: the near-end top-ups take
    // byte by byte, the others eight bytes at a look.
    for (std::size_t left = 1; left <= 16; ++left) {
        const std::size_t start = kInputBufferSize - left;
        for (unsigned read = 0; read <= 120; ++read) {
            SCOPED_TRACE("stream " + std::to_string(left) + " bytes before the end, " +
                         std::to_string(read) + " bits read");
            Reading reading(data, start);
            BitReader reader = reading.decoder.bits;
            for (unsigned done = 0; done < read;) {
                const unsigned now = std::min(24u, read - done);
                ReadBits(reader, now);
                done += now;
            }
            FillWindow(reader);

            const std::size_t taken = reading.Taken(reader) - start;
            EXPECT_GE(reader.count, 56u);
            EXPECT_LE(reader.count, 63u);
            // The window holds exactly the bits of the bytes taken that were not read yet.
            EXPECT_EQ(8 * taken - read, reader.count);
            // The next fill is read when, and only when, the first fill's last byte is taken.
            EXPECT_EQ(reading.decoder.source.position > kInputBufferSize, start + taken >= kInputBufferSize);
            const std::size_t first = 8 * start + read;
            std::uint64_t expected = 0;
            for (unsigned i = 0; i < reader.count; ++i)
                expected |= std::uint64_t{BitAt(data, first + i)} << (63 - i);
            EXPECT_EQ(reader.window >> (64 - reader.count), expected >> (64 - reader.count));
        }
    }
}

}  // namespace
}  // namespace mirelbok::testing
