// Pixel streams cut off inside the picture, from sources that end exactly: every row the data
// completed is delivered, those of the group under way too, rows below stay colour 0, and the
// report says how many rows came. A file of the same bytes reads on into zero bytes and drops
// the group under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

Pairs RandomPairs(std::mt19937& random, std::size_t count, int colours) {
    std::uniform_int_distribution<int> colour(0, colours - 1);
    Pairs pairs(count);
    for (auto& [a, b] : pairs) {
        a = colour(random);
        b = colour(random);
    }
    return pairs;
}

// After a copy from `code`'s place: a colour run from there to the end of the picture's last
// group.
void RunToTheEnd(PiStreamWriter& writer, PositionCode code, int height, std::mt19937& random,
                 int colours) {
    const std::size_t end = PaddedPixels(writer.width(), height);
    writer.Run(code, RandomPairs(random, (end - writer.pixels().size()) / 2, colours));
}

// The fill pair, a copy of it and one run of random pairs: WritePiFile's kind of stream.
void OneRun(PiStreamWriter& writer, int height, std::mt19937& random, int colours) {
    writer.Fill(static_cast<int>(random() % colours), static_cast<int>(random() % colours));
    writer.Copy(PositionCode::TwoUp, 1);
    RunToTheEnd(writer, PositionCode::TwoUp, height, random, colours);
}

// At width 8: a run up to pixel 20, the middle of row 2, then a copy of 30 pairs from one
// row up that crosses the ring's end twice and ends with row 9, inside the third group.
void LongCopy(PiStreamWriter& writer, int height, std::mt19937& random, int colours) {
    writer.Fill(static_cast<int>(random() % colours), static_cast<int>(random() % colours));
    writer.Copy(PositionCode::TwoUp, 1);
    writer.Run(PositionCode::TwoUp, RandomPairs(random, 9, colours));
    writer.Copy(PositionCode::Up, 30);
    RunToTheEnd(writer, PositionCode::Up, height, random, colours);
}

// At width 8: a run up to pixel 20, then a copy that ends on the first group's last pixel,
// where the group is delivered.
void CopyToTheGroupsEnd(PiStreamWriter& writer, int height, std::mt19937& random, int colours) {
    writer.Fill(static_cast<int>(random() % colours), static_cast<int>(random() % colours));
    writer.Copy(PositionCode::TwoUp, 1);
    writer.Run(PositionCode::TwoUp, RandomPairs(random, 9, colours));
    writer.Copy(PositionCode::Up, 6);
    RunToTheEnd(writer, PositionCode::Up, height, random, colours);
}

struct CutCase {
    const char* name;
    int width;
    int height;
    int planes;
    bool doubled;
    void (*write)(PiStreamWriter&, int height, std::mt19937&, int colours);
    // The data ends with the byte that holds the last bit of this many rows...
    unsigned rows;
    // ... and one byte earlier this many rows are complete.
    unsigned rowsOneByteShort;
    // The stream is tuned so that those rows end on the last bit of a byte: the data then
    // holds nothing of what follows them.
    bool endsOnAByte;
};

const CutCase kCutCases[] = {
    {"FirstRowOfWidth2", 2, 6, 4, false, OneRun, 1, 0, false},
    {"InsideAColourRun", 8, 10, 4, false, OneRun, 6, 5, false},
    {"InsideTheFirstGroup", 8, 12, 4, false, OneRun, 2, 1, false},
    {"LastRowOfAHeightOf10", 8, 10, 4, false, OneRun, 10, 9, false},
    {"LastRowOfAHeightOf3", 8, 3, 4, false, OneRun, 3, 2, false},
    {"DoubledInsideTheSecondGroup", 7, 7, 4, true, OneRun, 6, 5, false},
    {"DoubledLastRow", 7, 7, 4, true, OneRun, 7, 6, false},
    {"RightAfterAFlushRows", 8, 12, 4, false, OneRun, 4, 3, true},
    {"RightAfterTheSecondFlushRows", 8, 12, 8, false, OneRun, 8, 7, true},
    {"RightAfterACopyToTheGroupsEnd", 8, 12, 4, false, CopyToTheGroupsEnd, 4, 2, true},
    {"LongCopyAcrossTheRingsEnd", 8, 16, 4, false, LongCopy, 10, 2, false},
    {"OddWidth256", 5, 9, 8, false, OneRun, 7, 6, false},
    {"Widest", 4096, 5, 4, false, OneRun, 3, 2, false},
};

class CutOffStreamTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutOffStreamTest, DeliversTheRowsTheDataCompleted) {
    const CutCase& c = GetParam();
    PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
    if (c.doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    const Bytes header = WritePiHeader(fields);
    const std::size_t rowPixels = static_cast<std::size_t>(c.width) * c.rows;

    // A stream whose rows end where the case wants them.
    PiStreamWriter writer(c.width, c.planes);
    for (unsigned seed = 1;; ++seed) {
        ASSERT_LT(seed, 2000u) << "no stream ends those rows on a byte's last bit";
        std::mt19937 random(seed);
        writer = PiStreamWriter(c.width, c.planes);
        c.write(writer, c.height, random, 1 << c.planes);
        if (!c.endsOnAByte || writer.BitsForPixels(rowPixels) % 8 == 0) break;
    }
    const std::size_t bytes = (writer.BitsForPixels(rowPixels) + 7) / 8;
    ASSERT_LT(bytes + 1, writer.bits().bytes().size()) << "the stream must go on past the cut";

    const struct {
        const char* name;
        std::size_t bytes;
        unsigned rows;
    } cuts[] = {
        {"one byte short", bytes - 1, c.rowsOneByteShort},
        {"at the byte of the last bit", bytes, c.rows},
        {"one byte more", bytes + 1, c.rows},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // The fixture's premise, by the writer's count of the bits each pixel needs.
        ASSERT_EQ(RowsDecodedWithin(writer, c.height, 8 * cut.bytes), cut.rows);
        Bytes data = header;
        data.insert(data.end(), writer.bits().bytes().begin(),
                    writer.bits().bytes().begin() + static_cast<std::ptrdiff_t>(cut.bytes));

        const DecodedPicture picture = DecodeInMemory(data);
        ASSERT_TRUE(picture.created);
        EXPECT_EQ(picture.report.status, kPiOk);
        EXPECT_EQ(picture.report.rowsDelivered, cut.rows);
        EXPECT_EQ(picture.report.complete, cut.rows == static_cast<unsigned>(c.height));
        std::vector<std::uint8_t> expected;
        for (unsigned r = 0; r < static_cast<unsigned>(c.height); ++r)
            for (int twice = 0; twice < (c.doubled ? 2 : 1); ++twice)
                for (int column = 0; column < c.width; ++column)
                    expected.push_back(r < cut.rows ? writer.pixels()[r * c.width + column] : 0);
        EXPECT_TRUE(SamePixels(picture.pixels, expected, c.width));

        for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandom})
            EXPECT_TRUE(SameDecode(DecodeInPieces(data, pieces), picture)) << PiecesName(pieces);
        // The file's data ends where its bytes do, as memory's does.
        EXPECT_TRUE(SameDecode(DecodeAsFile(data), picture)) << "from the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutOffStreamTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The data ends inside the fill pair, or with the byte that completes it: no row is decoded,
// and the ring's rows, filled from nothing yet, are not delivered.
TEST(CutOffFillPairTest, NoRowFromAnUnfinishedFillPair) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE("planes " + std::to_string(planes));
        const int width = 8, height = 4;
        const PiHeaderFields fields = PiHeaderOfSize(width, height, planes);
        PiStreamWriter writer(width, planes);
        // Colours of high rank, so that the fill pair is longer than one byte.
        writer.Fill(8, 0);
        const std::size_t fillBits = writer.bits().BitCount();
        ASSERT_GT(fillBits, 8u);
        writer.Copy(PositionCode::TwoUp, 1);
        writer.Run(PositionCode::TwoUp, {{1, 2}, {3, 4}, {5, 6}});
        for (std::size_t bytes : {std::size_t{1}, (fillBits + 7) / 8}) {
            SCOPED_TRACE(std::to_string(bytes) + " stream bytes");
            ASSERT_EQ(RowsDecodedWithin(writer, height, 8 * bytes), 0u);
            Bytes data = WritePiHeader(fields);
            data.insert(data.end(), writer.bits().bytes().begin(),
                        writer.bits().bytes().begin() + static_cast<std::ptrdiff_t>(bytes));
            const DecodedPicture picture = DecodeInMemory(data);
            ASSERT_TRUE(picture.created);
            EXPECT_EQ(picture.report.status, kPiOk);
            EXPECT_EQ(picture.report.rowsDelivered, 0u);
            EXPECT_FALSE(picture.report.complete);
            EXPECT_EQ(picture.pixels, std::vector<std::uint8_t>(width * height, 0));
        }
    }
}

}  // namespace
}  // namespace mirelbok::testing
