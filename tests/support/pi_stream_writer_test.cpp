// Checks of the test writer against codes worked out by hand from the format's tables, so
// that the decoder's tests can lean on it.
#include "tests/support/pi_stream_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelbok::testing {
namespace {

std::string BitString(const BitWriter& out) {
    std::string bits;
    for (std::size_t i = 0; i < out.BitCount(); ++i)
        bits += ((out.bytes()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(BitWriterTest, FirstBitIsTheTopBitOfTheFirstByte) {
    BitWriter out;
    out.Bits(0xA5, 8);
    out.Bit(1);
    out.Bit(1);
    out.Bit(0);
    ASSERT_EQ(out.BitCount(), 11u);
    EXPECT_EQ(out.bytes(), (Bytes{0xA5, 0xC0}));
}

TEST(BitWriterTest, CountsAbove64WriteLeadingZeros) {
    BitWriter out;
    out.Bits(0x8000000000000001ull, 66);
    EXPECT_EQ(BitString(out), "00" + std::string("1") + Repeat('0', 62) + "1");
}

struct CodeCase {
    const char* name;
    std::string (*write)();
    std::string bits;
};

std::string Written(void (*write)(BitWriter&)) {
    BitWriter out;
    write(out);
    return BitString(out);
}

const CodeCase kCodeCases[] = {
    {"FourBack", [] { return Written([](BitWriter& o) { WritePositionCode(o, PositionCode::FourBack); }); }, "00"},
    {"Up", [] { return Written([](BitWriter& o) { WritePositionCode(o, PositionCode::Up); }); }, "01"},
    {"TwoUp", [] { return Written([](BitWriter& o) { WritePositionCode(o, PositionCode::TwoUp); }); }, "10"},
    {"UpRight", [] { return Written([](BitWriter& o) { WritePositionCode(o, PositionCode::UpRight); }); }, "110"},
    {"UpLeft", [] { return Written([](BitWriter& o) { WritePositionCode(o, PositionCode::UpLeft); }); }, "111"},
    {"Length1", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 1); }); }, "0"},
    {"Length2", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 2); }); }, "100"},
    {"Length3", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 3); }); }, "101"},
    {"Length6", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 6); }); }, "11010"},
    {"Length15", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 15); }); }, "1110111"},
    {"Length65536", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 65536); }); },
     Repeat('1', 16) + "0" + Repeat('0', 16)},
    {"Length262143", [] { return Written([](BitWriter& o) { WriteLengthCode(o, 262143); }); },
     Repeat('1', 17) + "0" + Repeat('1', 17)},
    {"RawNull32", [] { return Written([](BitWriter& o) { WriteLengthCodeRaw(o, 32, 0); }); },
     Repeat('1', 32) + "0" + Repeat('0', 32)},
    {"RawOnePair", [] { return Written([](BitWriter& o) { WriteLengthCodeRaw(o, 0, 0); }); }, "0"},
    {"Rank16_0", [] { return Written([](BitWriter& o) { WriteRankCode(o, 0, 4); }); }, "10"},
    {"Rank16_1", [] { return Written([](BitWriter& o) { WriteRankCode(o, 1, 4); }); }, "11"},
    {"Rank16_3", [] { return Written([](BitWriter& o) { WriteRankCode(o, 3, 4); }); }, "001"},
    {"Rank16_5", [] { return Written([](BitWriter& o) { WriteRankCode(o, 5, 4); }); }, "01001"},
    {"Rank16_13", [] { return Written([](BitWriter& o) { WriteRankCode(o, 13, 4); }); }, "011101"},
    {"Rank16_15", [] { return Written([](BitWriter& o) { WriteRankCode(o, 15, 4); }); }, "011111"},
    {"Rank256_2", [] { return Written([](BitWriter& o) { WriteRankCode(o, 2, 8); }); }, "000"},
    {"Rank256_13", [] { return Written([](BitWriter& o) { WriteRankCode(o, 13, 8); }); }, "0110101"},
    {"Rank256_16", [] { return Written([](BitWriter& o) { WriteRankCode(o, 16, 8); }); }, "011100000"},
    {"Rank256_64", [] { return Written([](BitWriter& o) { WriteRankCode(o, 64, 8); }); }, "0111110000000"},
    {"Rank256_127", [] { return Written([](BitWriter& o) { WriteRankCode(o, 127, 8); }); }, "0111110111111"},
    {"Rank256_255", [] { return Written([](BitWriter& o) { WriteRankCode(o, 255, 8); }); },
     "0111111" + Repeat('1', 7)},
    {"Rank256_128", [] { return Written([](BitWriter& o) { WriteRankCode(o, 128, 8); }); },
     "0111111" + Repeat('0', 7)},
};

class CodeBitsTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeBitsTest, WritesTheCodeOfTheTables) { EXPECT_EQ(GetParam().write(), GetParam().bits); }

INSTANTIATE_TEST_SUITE_P(Codes, CodeBitsTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColourOrderMirrorTest, MovesTheTakenColourToTheFront) {
    ColourOrderMirror small(4);
    EXPECT_EQ(small.Row(3), (std::vector<std::uint8_t>{3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9,
                                                       8, 7, 6, 5, 4}));
    EXPECT_EQ(small.TakeRank(3, 6), 13);
    EXPECT_EQ(small.Row(3), (std::vector<std::uint8_t>{6, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                                       9, 8, 7, 5, 4}));
    EXPECT_EQ(small.TakeRank(0, 15), 1);
    EXPECT_EQ(small.Row(0), (std::vector<std::uint8_t>{15, 0, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                                       5, 4, 3, 2, 1}));

    ColourOrderMirror large(8);
    EXPECT_EQ(large.TakeRank(200, 136), 64);
    EXPECT_EQ(large.TakeRank(7, 8), 255);
    std::vector<std::uint8_t> row7 = {8};
    for (int c = 7; c >= 0; --c) row7.push_back(static_cast<std::uint8_t>(c));
    for (int c = 255; c >= 9; --c) row7.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(large.Row(7), row7);
}

TEST(PiHeaderWriterTest, LaysOutEveryFieldInFileOrder) {
    PiHeaderSpec spec;
    spec.width = 0x0123;
    spec.height = 0x0045;
    spec.mode = 0x80;
    spec.aspect[0] = 2;
    spec.aspect[1] = 1;
    spec.text = "ab";
    spec.reserved[0] = 9;
    spec.reserved[3] = 7;
    AppendPositionBlock(spec.extension, 0x1234, 0xFFFE);
    EXPECT_EQ(WritePiHeader(spec),
              (Bytes{'P', 'i', 'a', 'b', 0, 0x80, 2, 1, 4, 9, 0, 0, 7, 0, 5, 1, 0x12, 0x34, 0xFF,
                     0xFE, 0x01, 0x23, 0x00, 0x45}));
}

TEST(PiHeaderWriterTest, StoresThePaletteAndTheDmyBlock) {
    PiHeaderSpec spec;
    spec.dmy = std::pair<std::uint8_t, std::uint8_t>{0x21, 0x30};
    spec.text = "T";
    spec.palette.assign(48, 0x11);
    const Bytes header = WritePiHeader(spec);
    // text and its zero, mode aspect planes, 4 passed over, extension length, size, palette
    ASSERT_EQ(header.size(), 153u + 2 + 4 + 4 + 2 + 4 + 48);
    EXPECT_EQ(header[153], 'T');
    EXPECT_EQ(header[154], 0);
    EXPECT_EQ(header[header.size() - 49], 4);  // the low byte of the height
    EXPECT_EQ(header.back(), 0x11);
}

TEST(PiStreamWriterTest, WritesTheCodesOfEachOperation) {
    PiStreamWriter writer(4, 4);
    writer.Fill(0, 15);                          // ranks 0 in row 0, then 1 in row 0
    writer.Copy(PositionCode::TwoUp, 1);         // 10 0
    writer.Run(PositionCode::TwoUp, {{15, 14}, {0, 0}});  // row 15: 15 is rank 0, 14 rank 1
    // Row 15 is fresh: 15 is rank 0, 14 rank 1. Row 14 holds 0 at rank 14; row 0, moved by
    // the fill, holds 0 at rank 1.
    EXPECT_EQ(BitString(writer.bits()), std::string("1011") + "100" + "10" + "1011" + "1" +
                                            "011110" + "11" + "0");
    EXPECT_EQ(writer.pixels(), (std::vector<std::uint8_t>{0, 15, 15, 14, 0, 0}));
    EXPECT_EQ(writer.LastOffset(), 0);
    EXPECT_EQ(writer.BitsForPixels(2), 7u);
    EXPECT_EQ(writer.BitsForPixels(4), 13u);
    EXPECT_EQ(writer.BitsForPixels(5), 22u);
}

TEST(PiStreamWriterTest, FollowsTheCopyPlaces) {
    // Width 5: fill rows a b a b a / b a b a b; two rows up copies them.
    PiStreamWriter writer(5, 4);
    writer.Fill(1, 2);
    writer.Copy(PositionCode::TwoUp, 5);
    EXPECT_EQ(writer.pixels(), (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));

    // Equal pixels before the write position make 0 0 read two back, unequal ones four.
    PiStreamWriter same(4, 4);
    same.Fill(1, 2);
    same.Copy(PositionCode::TwoUp, 1);
    same.Run(PositionCode::TwoUp, {{4, 4}});
    same.Copy(PositionCode::FourBack, 2);
    same.Run(PositionCode::FourBack, {{6, 5}});
    same.Copy(PositionCode::FourBack, 1);
    EXPECT_EQ(same.pixels(),
              (std::vector<std::uint8_t>{1, 2, 4, 4, 4, 4, 4, 4, 6, 5, 4, 4}));
}

TEST(PiStreamWriterTest, RefusesARunWithoutTheLastOffset) {
    PiStreamWriter writer(4, 4);
    writer.Fill(1, 2);
    EXPECT_THROW(writer.Run(PositionCode::Up, {{1, 1}}), std::logic_error);
    writer.Copy(PositionCode::FourBack, 1);
    EXPECT_THROW(writer.Copy(PositionCode::Up, 1), std::logic_error);  // -4 at width 4
}

TEST(PiStreamWriterTest, WidthTwoDistanceMinusOneReadsTheRingAhead) {
    PiStreamWriter writer(2, 4);
    writer.Fill(5, 7);
    writer.Copy(PositionCode::UpRight, 4);
    EXPECT_EQ(writer.pixels(), (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace mirelbok::testing
