// Checks of the test writer against codes worked out by hand from the format's tables, so
// that the decoder's tests can lean on it.
#include "tests/support/pi_stream_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mirelbok::testing {
namespace {

std::string BitString(const BitWriter& out) {
    std::string bits;
    // Stops at the bit count, so the padding of a last partial byte is not shown.
    for (std::size_t i = 0; i < out.BitCount(); ++i)
        bits += ((out.bytes()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

TEST(BitWriterTest, FirstBitIsTheTopBitOfTheFirstByte) {
    BitWriter out;
    out.Bits(0xA5, 8);
    // The bits 110 start a second byte whose five unused places stay 0, which makes 0xC0.
    out.Bit(1);
    out.Bit(1);
    out.Bit(0);
    ASSERT_EQ(out.BitCount(), 11u);
    EXPECT_EQ(out.bytes(), (Bytes{0xA5, 0xC0}));
}

TEST(BitWriterTest, CountsAbove64WriteLeadingZeros) {
    BitWriter out;
    // 66 places are two leading zeros and the 64 bits of the value, whose end bits are set so that
    // a shift by one place would show.
    out.Bits(0x8000000000000001ull, 66);
    EXPECT_EQ(BitString(out), "00" + std::string("1") + Repeat('0', 62) + "1");
}

enum class Code { Position, Length, RawLength, Rank16, Rank256 };

struct CodeCase {
    const char* name;
    Code code;
    std::uint64_t value;  // the position code, the pairs, the ones, or the rank
    std::uint64_t field;  // a raw length's value bits
    std::string bits;
};

std::string Written(const CodeCase& c) {
    BitWriter out;
    switch (c.code) {
        case Code::Position:
            WritePositionCode(out, static_cast<PositionCode>(c.value));
            break;
        case Code::Length:
            WriteLengthCode(out, c.value);
            break;
        case Code::RawLength:
            WriteLengthCodeRaw(out, static_cast<unsigned>(c.value), c.field);
            break;
        case Code::Rank16:
            WriteRankCode(out, static_cast<int>(c.value), 4);
            break;
        case Code::Rank256:
            WriteRankCode(out, static_cast<int>(c.value), 8);
            break;
    }
    return BitString(out);
}

// Many cases sit at the edges of a form. Rank 127 of 256 colours has n = 6, so five ones and a
// closing 0 stand before 111111; rank 128 has n = 7, where six ones are the limit and no 0 closes
// them. Length 262143 is 2^18 - 1, so 17 ones, a 0 and 17 more ones.
const CodeCase kCodeCases[] = {
    {"FourBack", Code::Position, static_cast<int>(PositionCode::FourBack), 0, "00"},
    {"Up", Code::Position, static_cast<int>(PositionCode::Up), 0, "01"},
    {"TwoUp", Code::Position, static_cast<int>(PositionCode::TwoUp), 0, "10"},
    {"UpRight", Code::Position, static_cast<int>(PositionCode::UpRight), 0, "110"},
    {"UpLeft", Code::Position, static_cast<int>(PositionCode::UpLeft), 0, "111"},
    {"Length1", Code::Length, 1, 0, "0"},
    {"Length2", Code::Length, 2, 0, "100"},
    {"Length3", Code::Length, 3, 0, "101"},
    {"Length6", Code::Length, 6, 0, "11010"},
    {"Length15", Code::Length, 15, 0, "1110111"},
    {"Length65536", Code::Length, 65536, 0, Repeat('1', 16) + "0" + Repeat('0', 16)},
    {"Length262143", Code::Length, 262143, 0, Repeat('1', 17) + "0" + Repeat('1', 17)},
    {"RawNull32", Code::RawLength, 32, 0, Repeat('1', 32) + "0" + Repeat('0', 32)},
    {"RawOnePair", Code::RawLength, 0, 0, "0"},
    {"RawOverlong", Code::RawLength, 3, 9, "1110001"},
    {"Rank16_0", Code::Rank16, 0, 0, "10"},
    {"Rank16_1", Code::Rank16, 1, 0, "11"},
    {"Rank16_3", Code::Rank16, 3, 0, "001"},
    {"Rank16_5", Code::Rank16, 5, 0, "01001"},
    {"Rank16_13", Code::Rank16, 13, 0, "011101"},
    {"Rank16_15", Code::Rank16, 15, 0, "011111"},
    {"Rank256_2", Code::Rank256, 2, 0, "000"},
    {"Rank256_13", Code::Rank256, 13, 0, "0110101"},
    {"Rank256_16", Code::Rank256, 16, 0, "011100000"},
    {"Rank256_64", Code::Rank256, 64, 0, "0111110000000"},
    {"Rank256_127", Code::Rank256, 127, 0, "0111110111111"},
    {"Rank256_128", Code::Rank256, 128, 0, "0111111" + Repeat('0', 7)},
    {"Rank256_255", Code::Rank256, 255, 0, "0111111" + Repeat('1', 7)},
};

class CodeBitsTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeBitsTest, WritesTheCodeOfTheTables) {
    EXPECT_EQ(Written(GetParam()), GetParam().bits);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, CodeBitsTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColourOrderMirrorTest, MovesTheTakenColourToTheFront) {
    ColourOrderMirror small(4);
    EXPECT_EQ(small.Row(3),
              (std::vector<std::uint8_t>{3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}));
    // In an untouched row the rank is context minus colour, wrapped at the table size: 3 - 6 + 16
    // = 13.
    EXPECT_EQ(small.TakeRank(3, 6), 13);
    EXPECT_EQ(small.Row(3),
              (std::vector<std::uint8_t>{6, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 5, 4}));
    EXPECT_EQ(small.TakeRank(0, 15), 1);
    EXPECT_EQ(small.Row(0),
              (std::vector<std::uint8_t>{15, 0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

    ColourOrderMirror large(8);
    EXPECT_EQ(large.TakeRank(200, 136), 64);
    // Colour 8 is last in row 7, so taking it shifts the other 255 colours back one place.
    EXPECT_EQ(large.TakeRank(7, 8), 255);
    std::vector<std::uint8_t> row7 = {8};
    for (int c = 7; c >= 0; --c) row7.push_back(static_cast<std::uint8_t>(c));
    for (int c = 255; c >= 9; --c) row7.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(large.Row(7), row7);
}

TEST(PiHeaderWriterTest, LaysOutEveryFieldInFileOrder) {
    PiHeaderFields fields;
    fields.width = 0x0123;
    fields.height = 0x0045;
    // Bit 7 leaves the palette out, so the expected bytes end with the height.
    fields.mode = 0x80;
    fields.aspect[0] = 2;
    fields.aspect[1] = 1;
    fields.text = "ab";
    fields.reserved[0] = 9;
    fields.reserved[3] = 7;
    // Gives an extension length of 5: the tag 1 and two words. The high and low bytes of both
    // words differ, so a swapped order would show.
    AppendPositionBlock(fields.extension, 0x1234, 0xFFFE);
    EXPECT_EQ(WritePiHeader(fields),
              (Bytes{'P', 'i', 'a', 'b', 0,    0x80, 2,    1,    4,    9,    0,    0,
                     7,   0,   5,   1,   0x12, 0x34, 0xFF, 0xFE, 0x01, 0x23, 0x00, 0x45}));
}

TEST(PiHeaderWriterTest, HeaderOfSizeSetsTheSizeAndPlanesOnly) {
    PiHeaderFields byHand;
    byHand.width = 0x0123;
    byHand.height = 0x0045;
    byHand.planes = 8;
    EXPECT_EQ(WritePiHeader(PiHeaderOfSize(0x0123, 0x0045, 8)), WritePiHeader(byHand));
    const Bytes sixteen = WritePiHeader(PiHeaderOfSize(5, 6));
    EXPECT_EQ(sixteen[6], 4) << "16 colours unless asked";
    // The 17 bytes are the two letters, the comment's zero, mode, two aspect bytes, planes, four
    // reserved bytes, the extension length and the two size words. The 48 are 16 entries of three
    // bytes.
    ASSERT_EQ(sixteen.size(), 17u + 48) << "no comment, no extension, 16 colours";
    EXPECT_EQ(Bytes(sixteen.begin() + 17, sixteen.end()), TestPalette(4));
}

TEST(PiHeaderWriterTest, StoresThePaletteAndTheDmyBlock) {
    PiHeaderFields fields;
    // These two bytes lead to 146 zero bytes, so the letters and the block take 2 + 3 + 2 + 146 =
    // 153 bytes and the text starts at index 153.
    fields.dmy = std::pair<std::uint8_t, std::uint8_t>{0x21, 0x30};
    fields.text = "T";
    fields.palette.assign(48, 0x11);
    const Bytes header = WritePiHeader(fields);
    // text and its zero, mode aspect planes, 4 passed over, extension length, size, palette
    ASSERT_EQ(header.size(), 153u + 2 + 4 + 4 + 2 + 4 + 48);
    EXPECT_EQ(header[153], 'T');
    EXPECT_EQ(header[154], 0);
    EXPECT_EQ(header[header.size() - 49], 4);  // the low byte of the height
    EXPECT_EQ(header.back(), 0x11);
}

TEST(PiStreamWriterTest, WritesTheCodesOfEachOperation) {
    PiStreamWriter writer(4, 4);
    writer.Fill(0, 15);                                   // ranks 0 in row 0, then 1 in row 0
    writer.Copy(PositionCode::TwoUp, 1);                  // 10 0
    writer.Run(PositionCode::TwoUp, {{15, 14}, {0, 0}});  // row 15: 15 is rank 0, 14 rank 1
    // Row 15 is fresh: 15 is rank 0, 14 rank 1. Row 14 holds 0 at rank 14; row 0, moved by
    // the fill, holds 0 at rank 1.
    EXPECT_EQ(BitString(writer.bits()),
              std::string("1011") + "100" + "10" + "1011" + "1" + "011110" + "11" + "0");
    EXPECT_EQ(writer.pixels(), (std::vector<std::uint8_t>{0, 15, 15, 14, 0, 0}));
    EXPECT_EQ(writer.LastOffset(), 0);
    // The copied pair is in after 4 fill bits and 3 copy bits. The first run pair adds 2 position
    // bits and 4 colour bits, 13 in all. The bit that continues the run and 8 colour bits make 22
    // for the third pair, which holds the fifth pixel; the closing 0 is not counted.
    EXPECT_EQ(writer.BitsForPixels(2), 7u);
    EXPECT_EQ(writer.BitsForPixels(4), 13u);
    EXPECT_EQ(writer.BitsForPixels(5), 22u);
}

TEST(PiStreamWriterTest, FollowsTheCopyPlaces) {
    // Width 5: fill rows a b a b a / b a b a b; two rows up copies them.
    PiStreamWriter writer(5, 4);
    writer.Fill(1, 2);
    // The offset is -10 and the fill has 10 pixels, so the copy starts at place 0 and its five
    // pairs use up the fill.
    writer.Copy(PositionCode::TwoUp, 5);
    EXPECT_EQ(writer.pixels(), (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));

    // Equal pixels before the write position make 0 0 read two back, unequal ones four.
    PiStreamWriter same(4, 4);
    same.Fill(1, 2);
    same.Copy(PositionCode::TwoUp, 1);
    same.Run(PositionCode::TwoUp, {{4, 4}});
    // The two 4s just written make the distance -2, so this copy repeats them twice.
    same.Copy(PositionCode::FourBack, 2);
    // The last offset is -4 although the copy read two back, so FourBack starts a run here.
    same.Run(PositionCode::FourBack, {{6, 5}});
    // 6 and 5 differ, so the copy reads four places back and brings 4, 4.
    same.Copy(PositionCode::FourBack, 1);
    EXPECT_EQ(same.pixels(), (std::vector<std::uint8_t>{1, 2, 4, 4, 4, 4, 4, 4, 6, 5, 4, 4}));
}

TEST(PiStreamWriterTest, RefusesARunWithoutTheLastOffset) {
    PiStreamWriter writer(4, 4);
    writer.Fill(1, 2);
    // After the fill the last offset is 0, which no code names, so a run cannot start.
    EXPECT_THROW(writer.Run(PositionCode::Up, {{1, 1}}), std::logic_error);
    writer.Copy(PositionCode::FourBack, 1);
    EXPECT_THROW(writer.Copy(PositionCode::Up, 1), std::logic_error);  // -4 at width 4
}

TEST(PiStreamWriterTest, WidthTwoDistanceMinusOneReadsTheRingAhead) {
    PiStreamWriter writer(2, 4);
    writer.Fill(5, 7);
    // The offset is -2 + 1 = -1. The first pair reads the last fill pixel 7 and then its own first
    // place, which counts as 0 in the first group; later pairs read that 0 and again their own
    // place. Four pairs make 8 pixels, just the first group, so no read looks one group back.
    writer.Copy(PositionCode::UpRight, 4);
    EXPECT_EQ(writer.pixels(), (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace mirelbok::testing
