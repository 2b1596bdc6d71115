// The bit writer: bits most significant first, the last byte padded with 0 bits, counting
// without a vector, and the limit past which it stops writing but goes on counting.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/bit_writer.h"

namespace mirelbok::testing {
namespace {

TEST(BitWriter, WritesMostSignificantBitsFirst) {
    std::vector<std::uint8_t> out{0xAA};  // bytes already there stay in front
    encoder::BitWriter bits(&out, 100);
    bits.Put(0b101, 3);
    bits.Put(0b11111, 5);
    bits.PutBit(1);
    bits.Put(0, 0);
    bits.Put(0x80000001u, 32);
    bits.Finish();
    EXPECT_EQ(bits.bits(), 41u);
    EXPECT_TRUE(bits.written());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0b10111111, 0b11000000, 0, 0, 0b00000000, 0b10000000}));
}

TEST(BitWriter, CountsWithoutAVector) {
    encoder::BitWriter bits;
    bits.Put(0x12345, 17);
    bits.PutBit(0);
    bits.Finish();
    EXPECT_EQ(bits.bits(), 18u);
    EXPECT_FALSE(bits.written());
}

// Three bytes of stream after one byte already there: a limit of four bytes takes them all,
// a limit of three stops before the last and goes on counting.
TEST(BitWriter, StopsWritingAtItsLimit) {
    for (std::size_t limit : {4u, 3u}) {
        SCOPED_TRACE(limit);
        std::vector<std::uint8_t> out{0xAA};
        encoder::BitWriter bits(&out, limit);
        bits.Put(0xFFFF, 16);
        bits.Put(0b1, 1);
        bits.Finish();
        EXPECT_EQ(bits.bits(), 17u);
        EXPECT_EQ(bits.written(), limit == 4);
        EXPECT_EQ(out.size(), limit);
    }
}

}  // namespace
}  // namespace mirelbok::testing
