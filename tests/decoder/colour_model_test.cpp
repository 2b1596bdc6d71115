// Rank codes and the move-to-front colour tables, seen through the pictures that crafted
// streams give. Expected colours are worked out by hand from the tables' initial order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 4;

void WriteBitString(BitWriter& out, const std::string& bits) {
    for (char c : bits) out.Bit(c == '1');
}

// Ends a colour run and copies the row above up to the picture's end.
void FinishWithCopy(BitWriter& out) {
    out.Bit(0);
    WritePositionCode(out, PositionCode::Up);
    WriteLengthCode(out, 64);
}

// Fill pair (context, context), then a copy of it, so that a run starts in its row.
void StartRunAfter(BitWriter& out, ColourOrderMirror& mirror, int context, int planes) {
    WriteRankCode(out, mirror.TakeRank(0, context), planes);
    WriteRankCode(out, mirror.TakeRank(context, context), planes);
    WritePositionCode(out, PositionCode::TwoUp);
    WriteLengthCode(out, 1);
    WritePositionCode(out, PositionCode::TwoUp);  // the same place: a colour run
}

struct RankCase {
    const char* name;
    int planes;
    int context;
    std::string code;                           // the colour code read in the context's row
    int colour;                                 // what it gives
    std::vector<std::pair<int, int>> rowAfter;  // rank, colour of the row after the move
};

const RankCase kRankCases[] = {
    {"Ctx0Rank0", 4, 0, "10", 0, {{0, 0}, {1, 15}, {15, 1}}},
    {"Ctx0Rank1", 4, 0, "11", 15, {{0, 15}, {1, 0}, {2, 14}, {15, 1}}},
    {"Ctx3Rank13", 4, 3, "011101", 6, {{0, 6}, {1, 3}, {4, 0}, {5, 15}, {13, 7}, {14, 5}, {15, 4}}},
    {"Ctx5Rank3", 4, 5, "001", 2, {{0, 2}, {1, 5}, {2, 4}, {3, 3}, {4, 1}}},
    {"Ctx9Rank7", 4, 9, "01011", 2, {{0, 2}, {1, 9}, {7, 3}, {8, 1}}},
    {"Ctx0SixBits16", 4, 0, "011101", 3, {{0, 3}, {1, 0}}},
    {"Ctx0SixBits256", 8, 0, "011101101", 227, {{0, 227}, {1, 0}, {29, 228}, {30, 226}}},
    {"Ctx1Rank1_256", 8, 1, "11", 0, {{0, 0}, {1, 1}, {2, 255}}},
    {"Ctx1Rank2_256", 8, 1, "000", 255, {{0, 255}, {1, 1}, {2, 0}, {3, 254}}},
    {"Ctx0Rank13_256",
     8,
     0,
     "0110101",
     243,
     {{0, 243}, {1, 0}, {2, 255}, {13, 244}, {14, 242}, {255, 1}}},
    {"Ctx50Rank8_256", 8, 50, "0110000", 42, {{0, 42}, {1, 50}, {8, 43}, {9, 41}}},
    {"Ctx50Rank9_256", 8, 50, "0110001", 41, {{0, 41}, {1, 50}, {2, 49}, {9, 42}, {10, 40}}},
    {"Ctx50Rank10_256", 8, 50, "0110010", 40, {{0, 40}, {1, 50}, {10, 41}, {11, 39}}},
    {"Ctx200Rank64_256", 8, 200, "0111110000000", 136, {{0, 136}, {1, 200}, {64, 137}, {65, 135}}},
    {"Ctx7Rank255_256", 8, 7, "01111111111111", 8, {{0, 8}, {1, 7}, {8, 0}, {9, 255}, {255, 9}}},
    {"Ctx128Rank128_256", 8, 128, "01111110000000", 0, {{0, 0}, {1, 128}, {128, 1}, {129, 255}}},
};

class RankCodeTest : public ::testing::TestWithParam<RankCase> {};

// The code under test is the first colour of a run pair; the pair's second colour brings
// the context back, and the next pair's first code reads the moved row at one rank.
TEST_P(RankCodeTest, GivesTheColourAndMovesItToTheFront) {
    const RankCase& c = GetParam();
    for (const auto& [rank, colourAfter] : c.rowAfter) {
        SCOPED_TRACE("rank after the move: " + std::to_string(rank));
        BitWriter out;
        ColourOrderMirror mirror(c.planes);
        StartRunAfter(out, mirror, c.context, c.planes);
        WriteBitString(out, c.code);
        mirror.TakeRank(c.context, c.colour);
        WriteRankCode(out, mirror.TakeRank(c.colour, c.context), c.planes);
        out.Bit(1);
        WriteRankCode(out, rank, c.planes);
        WriteRankCode(out, 0, c.planes);
        FinishWithCopy(out);

        Bytes file = WritePiHeader(PiHeaderOfSize(kWidth, kHeight, c.planes));
        file.insert(file.end(), out.bytes().begin(), out.bytes().end());
        const DecodedPicture picture = DecodeInMemory(file);
        ASSERT_TRUE(picture.created);
        ASSERT_EQ(picture.pixels.size(), std::size_t{kWidth * kHeight});
        EXPECT_EQ(picture.pixels[0], c.context);
        EXPECT_EQ(picture.pixels[1], c.context);
        EXPECT_EQ(picture.pixels[2], c.colour);
        EXPECT_EQ(picture.pixels[3], c.context);
        EXPECT_EQ(picture.pixels[4], colourAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranks, RankCodeTest, ::testing::ValuesIn(kRankCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PairCase {
    const char* name;
    int planes;
    int previous;  // -1: the fill pair itself, read with previous colour 0
    std::string codes;
    int first;
    int second;
};

const PairCase kPairCases[] = {
    {"Fill16SecondInTheFirstsRow", 4, -1, "1111", 15, 14},
    {"Fill256SecondInTheFirstsRow", 8, -1, "1111", 255, 254},
    {"Fill16Zeros", 4, -1, "1010", 0, 0},
    {"Fill256Zeros", 8, -1, "1010", 0, 0},
    {"Fill16RankThreeTwice", 4, -1, "001001", 13, 10},
    {"Run16BothInTheSameRow", 4, 3, "1011", 3, 2},
    {"Run256BothInTheSameRow", 8, 3, "1011", 3, 2},
    {"Run16SecondRowIsTheFirstColour", 4, 3, "1111", 2, 1},
};

class ColourPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(ColourPairTest, ReadsTheSecondColourInTheFirstColoursRow) {
    const PairCase& c = GetParam();
    BitWriter out;
    std::size_t at = 0;
    if (c.previous < 0) {
        WriteBitString(out, c.codes);
        WritePositionCode(out, PositionCode::TwoUp);
        WriteLengthCode(out, 1);
        WritePositionCode(out, PositionCode::TwoUp);  // a run, then the end of the picture
        WriteRankCode(out, 0, c.planes);
        WriteRankCode(out, 0, c.planes);
    } else {
        ColourOrderMirror mirror(c.planes);
        StartRunAfter(out, mirror, c.previous, c.planes);
        WriteBitString(out, c.codes);
        at = 2;
    }
    FinishWithCopy(out);
    Bytes file = WritePiHeader(PiHeaderOfSize(kWidth, kHeight, c.planes));
    file.insert(file.end(), out.bytes().begin(), out.bytes().end());
    const DecodedPicture picture = DecodeInMemory(file);
    ASSERT_TRUE(picture.created);
    EXPECT_EQ(picture.pixels[at], c.first);
    EXPECT_EQ(picture.pixels[at + 1], c.second);
}

INSTANTIATE_TEST_SUITE_P(Pairs, ColourPairTest, ::testing::ValuesIn(kPairCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColourTablesTest, EachDecodeStartsFromTheInitialOrder) {
    // Fill (3, 3) moves row 0 and the run's code moves row 3; a second decode of the same
    // file must read both codes in fresh rows again.
    BitWriter out;
    ColourOrderMirror mirror(4);
    StartRunAfter(out, mirror, 3, 4);
    WriteBitString(out, "011101");  // rank 13 in row 3: colour 6
    WriteRankCode(out, 0, 4);
    FinishWithCopy(out);
    Bytes file = WritePiHeader(PiHeaderOfSize(kWidth, kHeight, 4));
    file.insert(file.end(), out.bytes().begin(), out.bytes().end());
    for (int round = 0; round < 3; ++round) {
        const DecodedPicture picture = DecodeInMemory(file);
        ASSERT_TRUE(picture.created);
        EXPECT_EQ(picture.pixels[0], 3) << "round " << round;
        EXPECT_EQ(picture.pixels[2], 6) << "round " << round;
        EXPECT_EQ(picture.pixels[3], 6) << "round " << round;
    }
}

// Every rank of the table, in orders that move entries from every place: the colours are
// chosen by rank with a mirror of the tables, and the decoder must give them back.
TEST(ColourTablesTest, EveryRankMovesAsTheTableSays) {
    for (int planes : {4, 8}) {
        const int colours = 1 << planes;
        const int width = 16;
        const int height = 2 * colours / width * 4;  // four sweeps of every rank
        ColourOrderMirror mirror(planes);
        std::vector<std::uint8_t> pixels;
        // WritePiFile's stream reads every pixel in the row of the pixel before it (the
        // first in row 0): the fill pair, a copy of it, then one run.
        for (int i = 0; i < width * height; ++i) {
            const int sweep = i / colours;
            const int k = i % colours;
            const int rank = sweep % 2 == 0 ? k : colours - 1 - k;
            const int context = i == 0 ? 0 : pixels.back();
            const int colour = mirror.Row(context)[rank];
            EXPECT_EQ(mirror.TakeRank(context, colour), rank);
            pixels.push_back(static_cast<std::uint8_t>(colour));
        }
        ASSERT_EQ(pixels.size(), std::size_t(width * height));
        PiHeaderFields fields = PiHeaderOfSize(width, height, planes);
        const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
        ASSERT_TRUE(picture.created);
        EXPECT_TRUE(SamePixels(picture.pixels, pixels, width)) << planes << " planes";
    }
}

}  // namespace
}  // namespace mirelbok::testing
