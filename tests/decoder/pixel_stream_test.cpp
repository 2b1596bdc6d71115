// The pixel stream: fill rows, the five copy places, colour runs, length codes, the ring of
// six rows and the delivery of rows. Streams are made with the stream writer and decoded
// from memory; where a rule is under test the expected pixels are also worked out by hand or
// by the rule itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

// A copy long enough to reach the end of the last group.
void FinishPicture(PiStreamWriter& writer, int height) {
    const std::size_t need = PaddedPixels(writer.width(), height);
    const std::size_t have = writer.pixels().size();
    if (have >= need) return;
    const PositionCode code = writer.LastOffset() == writer.OffsetOf(PositionCode::Up)
                                  ? PositionCode::TwoUp
                                  : PositionCode::Up;
    writer.Copy(code, (need - have) / 2 + 3);
}

DecodedPicture Decode(const PiHeaderFields& fields, const PiStreamWriter& writer) {
    return DecodeInMemory(JoinFile(WritePiHeader(fields), writer));
}

// The decoded picture must be the writer's sequence, every row of it delivered.
void ExpectWriterPicture(const DecodedPicture& picture, const PiStreamWriter& writer,
                         const PiHeaderFields& fields) {
    ASSERT_TRUE(picture.created);
    EXPECT_EQ(picture.width, fields.width);
    const std::size_t count = static_cast<std::size_t>(fields.width) * fields.height;
    EXPECT_TRUE(SamePixels(picture.pixels, FirstPixels(writer.pixels(), count), fields.width));
    EXPECT_TRUE(picture.report.complete);
    EXPECT_EQ(picture.report.rowsDelivered, static_cast<unsigned>(fields.height));
}

Pairs RandomPairs(std::mt19937& random, std::size_t count, int colours) {
    std::uniform_int_distribution<int> colour(0, colours - 1);
    Pairs pairs(count);
    for (auto& [a, b] : pairs) {
        a = colour(random);
        b = colour(random);
    }
    return pairs;
}

// The fill rows in front of the decoded picture, so that offsets can be checked on it.
std::vector<int> Joined(int a, int b, int width, const std::vector<std::uint8_t>& pixels) {
    std::vector<int> joined;
    for (int i = 0; i < 2 * width; ++i) joined.push_back(i % 2 == 0 ? a : b);
    joined.insert(joined.end(), pixels.begin(), pixels.end());
    return joined;
}

// ---- Fill rows -----------------------------------------------------------------------

TEST(FillRowsTest, PairRepeatedOverTwoRows) {
    for (int width : {2, 3, 4, 5, 8, 9}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const PiHeaderFields fields = PiHeaderOfSize(width, 4);
        PiStreamWriter writer(width, 4);
        writer.Fill(6, 9);
        writer.Copy(PositionCode::TwoUp, static_cast<std::uint64_t>(width));
        FinishPicture(writer, 4);
        const DecodedPicture picture = Decode(fields, writer);
        ASSERT_TRUE(picture.created);
        // Rows 0 and 1 are the two fill rows: 6 at every even place of the pair of rows.
        for (int i = 0; i < 2 * width; ++i)
            EXPECT_EQ(picture.pixels[i], i % 2 == 0 ? 6 : 9) << "pixel " << i;
        ExpectWriterPicture(picture, writer, fields);
    }
}

TEST(FillRowsTest, WidthFiveRowsAreABABAandBABAB) {
    const PiHeaderFields fields = PiHeaderOfSize(5, 4);
    PiStreamWriter writer(5, 4);
    writer.Fill(1, 2);
    writer.Copy(PositionCode::Up, 5);  // one row up from ring row 2 is fill row 1, then row 0
    FinishPicture(writer, 4);
    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    const std::vector<std::uint8_t> rows = {2, 1, 2, 1, 2, 2, 1, 2, 1, 2};
    EXPECT_EQ(std::vector<std::uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 10), rows);
}

// ---- The first code after the fill ---------------------------------------------------

TEST(FourBackTest, AfterTheFillReadsTwoOrFourBack) {
    struct Case {
        const char* name;
        int width, a, b;
    };
    const Case cases[] = {{"EqualWidth8", 8, 4, 4},
                          {"UnequalWidth8", 8, 4, 11},
                          {"EqualWidth5", 5, 7, 7},
                          {"UnequalWidth5", 5, 7, 3},
                          {"UnequalWidth2", 2, 1, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PiHeaderFields fields = PiHeaderOfSize(c.width, 4);
        PiStreamWriter writer(c.width, 4);
        writer.Fill(c.a, c.b);
        writer.Copy(PositionCode::FourBack, static_cast<std::uint64_t>(2 * c.width));
        const DecodedPicture picture = Decode(fields, writer);
        ASSERT_TRUE(picture.created);
        std::vector<std::uint8_t> expected(4 * c.width);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<std::uint8_t>(i % 2 == 0 ? c.a : c.b);
        EXPECT_TRUE(SamePixels(picture.pixels, expected, c.width));
    }
}

TEST(FourBackTest, TwoBackRepeatsTheLastPairAndFourBackTheLastTwo) {
    const PiHeaderFields fields = PiHeaderOfSize(8, 4);
    PiStreamWriter writer(8, 4);
    writer.Fill(1, 2);
    writer.Copy(PositionCode::TwoUp, 1);        // 1 2
    writer.Run(PositionCode::TwoUp, {{5, 5}});  // 5 5
    writer.Copy(PositionCode::FourBack, 3);     // equal pair before: 5 5 5 5 5 5
    writer.Run(PositionCode::FourBack, {{9, 3}});
    writer.Copy(PositionCode::FourBack, 3);  // unequal: 5 5 9 3 5 5
    writer.Run(PositionCode::FourBack, {{0, 1}, {2, 3}});
    FinishPicture(writer, 4);
    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    const std::vector<std::uint8_t> expected = {1, 2, 5, 5, 5, 5, 5, 5, 5, 5, 9,
                                                3, 5, 5, 9, 3, 5, 5, 0, 1, 2, 3};
    EXPECT_EQ(FirstPixels(picture.pixels, expected.size()), expected);
    ExpectWriterPicture(picture, writer, fields);
}

// ---- Which codes are copies and which start runs ---------------------------------------

TEST(RunOrCopyTest, SequencesOfCodes) {
    const PiHeaderFields fields = PiHeaderOfSize(8, 4);
    {
        SCOPED_TRACE("00 reading two back, then 00 is a run");
        PiStreamWriter writer(8, 4);
        writer.Fill(3, 3);
        writer.Copy(PositionCode::FourBack, 2);
        writer.Run(PositionCode::FourBack, {{10, 11}});
        FinishPicture(writer, 4);
        const DecodedPicture picture = Decode(fields, writer);
        ASSERT_TRUE(picture.created);
        EXPECT_EQ(FirstPixels(picture.pixels, 6), (std::vector<std::uint8_t>{3, 3, 3, 3, 10, 11}));
        ExpectWriterPicture(picture, writer, fields);
    }
    {
        SCOPED_TRACE("01 10 01 are copies; then 01 is a run; after it 01 is a copy again");
        PiStreamWriter writer(8, 4);
        writer.Fill(1, 2);
        writer.Copy(PositionCode::TwoUp, 1);
        writer.Run(PositionCode::TwoUp,
                   {{3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 0}});
        writer.Copy(PositionCode::Up, 1);
        writer.Copy(PositionCode::TwoUp, 1);
        writer.Copy(PositionCode::Up, 1);
        writer.Run(PositionCode::Up, {{1, 1}});
        writer.Copy(PositionCode::Up, 2);
        FinishPicture(writer, 4);
        const DecodedPicture picture = Decode(fields, writer);
        ASSERT_TRUE(picture.created);
        const std::vector<std::uint8_t> expected = {1,  2,  3,  4,  5,  6,  7, 8,  9, 10,
                                                    11, 12, 13, 14, 15, 0,  9, 10, 3, 4,
                                                    13, 14, 1,  1,  9,  10, 3, 4};
        EXPECT_EQ(FirstPixels(picture.pixels, expected.size()), expected);
        ExpectWriterPicture(picture, writer, fields);
    }
}

struct SamePlaceCase {
    const char* name;
    int width;
    PositionCode code;
    bool run;  // the code's offset equals -4 at this width
};

const SamePlaceCase kSamePlaceCases[] = {
    {"Width2TwoUp", 2, PositionCode::TwoUp, true},
    {"Width3UpLeft", 3, PositionCode::UpLeft, true},
    {"Width4Up", 4, PositionCode::Up, true},
    {"Width5UpRight", 5, PositionCode::UpRight, true},
    {"Width2Up", 2, PositionCode::Up, false},
    {"Width3Up", 3, PositionCode::Up, false},
    {"Width3TwoUp", 3, PositionCode::TwoUp, false},
    {"Width4UpLeft", 4, PositionCode::UpLeft, false},
    {"Width5Up", 5, PositionCode::Up, false},
    {"Width6UpRight", 6, PositionCode::UpRight, false},
    {"Width8FourBack", 8, PositionCode::FourBack, true},
};

class SamePlaceTest : public ::testing::TestWithParam<SamePlaceCase> {};

TEST_P(SamePlaceTest, OffsetsNotCodesDecideARun) {
    const SamePlaceCase& c = GetParam();
    const int height = 8;
    const PiHeaderFields fields = PiHeaderOfSize(c.width, height);
    PiStreamWriter writer(c.width, 4);
    writer.Fill(1, 2);
    writer.Copy(PositionCode::FourBack, 2);
    if (c.run)
        writer.Run(c.code, {{9, 10}, {11, 12}});
    else
        writer.Copy(c.code, 2);
    FinishPicture(writer, height);
    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    if (c.run) {
        EXPECT_EQ(std::vector<int>(picture.pixels.begin() + 4, picture.pixels.begin() + 8),
                  (std::vector<int>{9, 10, 11, 12}));
    } else {
        const int w = c.width;
        const int offset = c.code == PositionCode::Up        ? -w
                           : c.code == PositionCode::TwoUp   ? -2 * w
                           : c.code == PositionCode::UpRight ? -w + 1
                                                             : -w - 1;
        const std::vector<int> joined = Joined(1, 2, w, picture.pixels);
        for (int i = 4; i < 8; ++i)
            EXPECT_EQ(joined[2 * w + i], joined[2 * w + i + offset]) << "pixel " << i;
    }
    ExpectWriterPicture(picture, writer, fields);
}

INSTANTIATE_TEST_SUITE_P(Widths, SamePlaceTest, ::testing::ValuesIn(kSamePlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Each copy place at many widths ---------------------------------------------------

struct PlaceCase {
    PositionCode code;
    int width;
};

std::string PlaceName(const ::testing::TestParamInfo<PlaceCase>& info) {
    static const char* const names[] = {"FourBack", "Up", "TwoUp", "UpRight", "UpLeft"};
    return std::string(names[static_cast<int>(info.param.code)]) + "Width" +
           std::to_string(info.param.width);
}

std::vector<PlaceCase> AllPlaces() {
    std::vector<PlaceCase> cases;
    for (PositionCode code : {PositionCode::FourBack, PositionCode::Up, PositionCode::TwoUp,
                              PositionCode::UpRight, PositionCode::UpLeft})
        for (int width : {2, 3, 4, 5, 6, 7, 8, 16, 33}) cases.push_back({code, width});
    return cases;
}

class CopyPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// A copy that starts in the group's last row and runs into the next group.
TEST_P(CopyPlaceTest, CopiesFromItsOffsetAcrossTheRingsEnd) {
    const auto [code, w] = GetParam();
    const int height = 12;
    const PiHeaderFields fields = PiHeaderOfSize(w, height);
    std::mt19937 random(static_cast<unsigned>(w * 10 + static_cast<int>(code)));
    PiStreamWriter writer(w, 4);
    writer.Fill(1, 2);
    writer.Copy(PositionCode::TwoUp, 1);
    // The copy starts in the first group's last row.
    const std::size_t before = static_cast<std::size_t>(std::max(1, (3 * w - 3) / 2));
    writer.Run(PositionCode::TwoUp, RandomPairs(random, before, 16));
    const std::size_t start = writer.pixels().size();
    const std::uint64_t pairs = static_cast<std::uint64_t>(w + 3);
    writer.Copy(code, pairs);
    writer.Run(code, RandomPairs(random, 3, 16));
    writer.Copy(code, pairs);  // a copy of the same place once more, after the run
    FinishPicture(writer, height);

    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    ASSERT_LT(start, 4u * w);
    ASSERT_GT(start + 2 * pairs, 4u * w) << "the copy must cross the group's end";
    const bool readsAhead = code == PositionCode::UpRight && w == 2;
    if (!readsAhead) {
        const std::vector<int> joined = Joined(1, 2, w, picture.pixels);
        const std::size_t at = 2 * w + start;
        int offset = code == PositionCode::Up           ? -w
                     : code == PositionCode::TwoUp      ? -2 * w
                     : code == PositionCode::UpRight    ? -w + 1
                     : code == PositionCode::UpLeft     ? -w - 1
                     : joined[at - 1] == joined[at - 2] ? -2
                                                        : -4;
        for (std::size_t i = 0; i < 2 * pairs; ++i)
            EXPECT_EQ(joined[at + i], joined[at + i + offset]) << "copied pixel " << i;
    }
    ExpectWriterPicture(picture, writer, fields);
}

INSTANTIATE_TEST_SUITE_P(Places, CopyPlaceTest, ::testing::ValuesIn(AllPlaces()), PlaceName);

// ---- Short copies at the widths where the quick copy begins -----------------------------

// Pairs of colours 1 to 15, so that a pixel a copy should have taken never reads as the ring's
// zeros.
Pairs NonZeroPairs(std::mt19937& random, std::size_t count) {
    std::uniform_int_distribution<int> colour(1, 15);
    Pairs pairs(count);
    for (auto& [a, b] : pairs) {
        a = colour(random);
        b = colour(random);
    }
    return pairs;
}

std::vector<PlaceCase> PlacesAroundTheQuickCopy() {
    std::vector<PlaceCase> cases;
    for (PositionCode code : {PositionCode::FourBack, PositionCode::Up, PositionCode::TwoUp,
                              PositionCode::UpRight, PositionCode::UpLeft})
        for (int width = 12; width <= 18; ++width) cases.push_back({code, width});
    return cases;
}

class ShortCopyTest : public ::testing::TestWithParam<PlaceCase> {};

// 1 to 9 pairs from each place, in the middle of the first group. Short copies that may be
// moved as one 16-byte block read their whole source before writing; that is right only while
// every source pixel lies before the copy. A copy of 7 pairs reaches 14 pixels on, further
// than one row up and one to the right lies back at width 14 (13) and than that place and one
// row up lie back at width 13 (12 and 13).
TEST_P(ShortCopyTest, CopiesEveryPairFromItsPlace) {
    const auto [code, w] = GetParam();
    for (std::uint64_t pairs = 1; pairs <= 9; ++pairs) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs");
        const int height = 8;
        const PiHeaderFields fields = PiHeaderOfSize(w, height);
        std::mt19937 random(static_cast<unsigned>(w * 100 + static_cast<int>(code) * 10) +
                            static_cast<unsigned>(pairs));
        PiStreamWriter writer(w, 4);
        writer.Fill(1, 2);
        writer.Copy(PositionCode::TwoUp, 1);
        writer.Run(PositionCode::TwoUp, NonZeroPairs(random, static_cast<std::size_t>(w)));
        writer.Copy(code, pairs);
        writer.Run(code, NonZeroPairs(random, 2));
        FinishPicture(writer, height);
        ExpectWriterPicture(Decode(fields, writer), writer, fields);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ShortCopyTest, ::testing::ValuesIn(PlacesAroundTheQuickCopy()),
                         PlaceName);

// ---- Operations that end exactly at a group's end -----------------------------------------

TEST(GroupEndTest, CopiesAndRunsEndingOnTheLastPlaceOfAGroup) {
    for (int width : {2, 3, 5, 8, 13}) {
        for (int groups : {1, 2}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", copy over " +
                         std::to_string(groups) + " group(s)");
            const int height = 16;
            const PiHeaderFields fields = PiHeaderOfSize(width, height);
            std::mt19937 random(static_cast<unsigned>(width * 3 + groups));
            PiStreamWriter writer(width, 4);
            writer.Fill(1, 2);
            writer.Copy(PositionCode::TwoUp, 1);
            writer.Run(PositionCode::TwoUp,
                       RandomPairs(random, static_cast<std::size_t>(width), 16));
            // A copy whose last pair is the last place of a group, then a run: the group is
            // delivered before the run's first pair goes to the next group's first place.
            std::size_t end = 4u * width * groups;
            writer.Copy(PositionCode::Up, (end - writer.pixels().size()) / 2);
            ASSERT_EQ(writer.pixels().size(), end);
            writer.Run(PositionCode::Up,
                       RandomPairs(random, static_cast<std::size_t>(2 * width), 16));
            // A run whose last pair is a group's last place, then a copy.
            end = 4u * width * (groups + 2);
            writer.Copy(PositionCode::FourBack, 1);
            writer.Run(PositionCode::FourBack,
                       RandomPairs(random, (end - writer.pixels().size()) / 2, 16));
            ASSERT_EQ(writer.pixels().size(), end);
            writer.Copy(PositionCode::UpLeft, 3);
            FinishPicture(writer, height);
            // From a file too: from memory, rows written on past the ring's end would still
            // lie one after another there and come out right when the data ends.
            const Bytes file = JoinFile(WritePiHeader(fields), writer);
            for (Source source : kBothSources) {
                SCOPED_TRACE(SourceName(source));
                ExpectWriterPicture(DecodeFrom(source, file), writer, fields);
            }
        }
    }
}

// Short copies ending from 16 pixels before the group's last place to 4 past it, each followed
// by a run: the 16-byte store of a short copy must stay inside the ring, and a copy that ends
// on the group's last place delivers the group before the run's first pair. From a file too:
// from memory, rows written on past the ring's end would still lie one after another there and
// come out right when the data ends, while a file delivers only whole groups.
TEST(GroupEndTest, ShortCopiesEndingNearTheGroupsEnd) {
    for (int width : {13, 14, 17, 18, 33}) {
        for (PositionCode code : {PositionCode::Up, PositionCode::FourBack}) {
            for (std::uint64_t pairs = 1; pairs <= 8; ++pairs) {
                for (int beforeEnd = -4; beforeEnd <= 16; beforeEnd += 2) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(pairs) +
                                 " pairs ending " + std::to_string(beforeEnd) +
                                 " pixels before the group's end, code " +
                                 std::to_string(static_cast<int>(code)));
                    const int height = 12;
                    const PiHeaderFields fields = PiHeaderOfSize(width, height);
                    std::mt19937 random(static_cast<unsigned>(width * 1000 + beforeEnd * 10) +
                                        static_cast<unsigned>(pairs));
                    PiStreamWriter writer(width, 4);
                    writer.Fill(1, 2);
                    writer.Copy(PositionCode::TwoUp, 1);
                    const std::size_t start = 4u * width - beforeEnd - 2 * pairs;
                    writer.Run(PositionCode::TwoUp, NonZeroPairs(random, (start - 2) / 2));
                    ASSERT_EQ(writer.pixels().size(), start);
                    writer.Copy(code, pairs);
                    writer.Run(code, NonZeroPairs(random, 3));
                    FinishPicture(writer, height);
                    const Bytes file = JoinFile(WritePiHeader(fields), writer);
                    for (Source source : kBothSources) {
                        SCOPED_TRACE(SourceName(source));
                        ExpectWriterPicture(DecodeFrom(source, file), writer, fields);
                    }
                }
            }
        }
    }
}

// ---- Width 2, one up and one to the right: distance -1 --------------------------------

TEST(DistanceMinusOneTest, FirstGroupReadsTheClearedRing) {
    const PiHeaderFields fields = PiHeaderOfSize(2, 4);
    PiStreamWriter writer(2, 4);
    writer.Fill(5, 7);
    writer.Copy(PositionCode::UpRight, 4);
    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    // (the pixel before, the ring pixel the pair's first pixel replaces): (7, 0), then 0s.
    EXPECT_EQ(picture.pixels, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DistanceMinusOneTest, LaterGroupsReadWhatTheGroupBeforeLeft) {
    const PiHeaderFields fields = PiHeaderOfSize(2, 8);
    PiStreamWriter writer(2, 4);
    writer.Fill(5, 7);
    writer.Copy(PositionCode::TwoUp, 1);
    writer.Run(PositionCode::TwoUp, {{1, 2}, {3, 4}, {6, 8}});
    writer.Copy(PositionCode::UpRight, 4);
    writer.Run(PositionCode::UpRight, {{9, 9}});
    FinishPicture(writer, 8);
    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    EXPECT_EQ(picture.pixels, (std::vector<std::uint8_t>{5, 7, 1, 2, 3, 4, 6, 8,  //
                                                         8, 5, 5, 1, 1, 3, 3, 6}));
    ExpectWriterPicture(picture, writer, fields);
}

// ---- Length codes -------------------------------------------------------------------

constexpr int kLengthWidth = 32;

// Two rows of colours 0 to 13, a copy from one row up, then a run of the marker pair
// (14, 15) that shows where the copy ended.
struct LengthLayout {
    PiHeaderFields fields;
    PiStreamWriter writer{kLengthWidth, 4};
    std::size_t start = 0;
};

void BeginLengthLayout(LengthLayout& layout, std::uint64_t pairs) {
    layout.writer.Fill(1, 2);
    layout.writer.Copy(PositionCode::TwoUp, 1);
    Pairs rows;
    for (int i = 0; i < kLengthWidth; ++i) rows.emplace_back(i % 14, (i * 5 + 3) % 14);
    layout.writer.Run(PositionCode::TwoUp, rows);
    layout.start = layout.writer.pixels().size();
    const std::size_t total = layout.start + 2 * pairs + 2;
    layout.fields = PiHeaderOfSize(kLengthWidth, static_cast<int>(total / kLengthWidth + 2));
}

void EndLengthLayout(LengthLayout& layout) {
    layout.writer.Run(PositionCode::Up, {{14, 15}});
    FinishPicture(layout.writer, layout.fields.height);
}

void ExpectLength(const LengthLayout& layout, std::uint64_t pairs) {
    const DecodedPicture picture = Decode(layout.fields, layout.writer);
    ASSERT_TRUE(picture.created);
    const std::size_t end = layout.start + 2 * pairs;
    ASSERT_LT(end + 1, picture.pixels.size());
    for (std::size_t i = layout.start; i < end; ++i)
        if (picture.pixels[i] != picture.pixels[i - kLengthWidth]) {
            ADD_FAILURE() << "copied pixel " << i - layout.start << " differs from the row above";
            break;
        }
    EXPECT_EQ(picture.pixels[end], 14) << "the copy did not end after " << pairs << " pairs";
    EXPECT_EQ(picture.pixels[end + 1], 15);
    ExpectWriterPicture(picture, layout.writer, layout.fields);
}

class LengthCodeTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LengthCodeTest, CopiesThatManyPairs) {
    LengthLayout layout;
    BeginLengthLayout(layout, GetParam());
    layout.writer.Copy(PositionCode::Up, GetParam());
    EndLengthLayout(layout);
    ExpectLength(layout, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LengthCodeTest,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 255, 256, 1000,
                                           4095, 65535, 65536, 65537, 131071, 131072, 200003,
                                           262143),
                         [](const auto& info) { return std::to_string(info.param); });

struct RawLengthCase {
    const char* name;
    unsigned ones;
    std::uint64_t value;
    std::uint64_t pairs;  // the 32-bit length
};

const RawLengthCase kRawLengthCases[] = {
    {"OneBitCode", 0, 0, 1},
    {"TwoToThree", 1, 1, 3},
    {"EightExactly", 3, 0, 8},
    {"SixteenOnes", 16, 0, 65536},
    {"SeventeenOnesAndOnes", 17, 0x1FFFF, 262143},
    {"NullAt32Ones", 32, 0, 0},
    {"NullAt33Ones", 33, 0, 0},
    {"NullAt40Ones", 40, 0, 0},
    {"ThirtyTwoOnesPlusFive", 32, 5, 5},
    {"HighBitsLost", 36, 0xF00000002ull, 2},
    {"SixtyFourOnes", 64, 7, 7},
    {"SeventyOnes", 70, 3, 3},
    {"ThirtyTwoOnesPlus65536", 32, 0x10000, 65536},
};

class RawLengthCodeTest : public ::testing::TestWithParam<RawLengthCase> {};

TEST_P(RawLengthCodeTest, KeepsTheLow32BitsAndRecordsTheOffset) {
    const RawLengthCase& c = GetParam();
    LengthLayout layout;
    BeginLengthLayout(layout, c.pairs);
    layout.writer.CopyRaw(PositionCode::Up, c.ones, c.value);
    // Even a null copy records its offset, so that the same code starts the run.
    EndLengthLayout(layout);
    ExpectLength(layout, c.pairs);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RawLengthCodeTest, ::testing::ValuesIn(kRawLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Length codes of 23 to 31 ones, far longer than the picture, one row up: the picture ends
// inside the copy. Codes of up to 23 ones are read from the window at once, longer ones bit by
// bit; either way the whole code (up to 63 bits) must be read and the picture completed. Each
// length follows 0 to 7 run pairs of 5 bits, so that the code starts at every bit of a byte
// and the window holds anything from 53 bits on after its position code.
TEST(LongCopyTest, LongLengthCodesAtEveryBitPosition) {
    const int width = 4, height = 8;
    const PiHeaderFields fields = PiHeaderOfSize(width, height);
    for (unsigned ones : {23u, 24u, 25u, 26u, 27u, 28u, 31u}) {
        for (std::size_t lead = 0; lead < 8; ++lead) {
            SCOPED_TRACE(std::to_string(ones) + " ones after " + std::to_string(lead) + " pairs");
            PiStreamWriter writer(width, 4);
            writer.Fill(3, 9);
            writer.Copy(PositionCode::TwoUp, 1);
            writer.Run(PositionCode::TwoUp, PairsOfRank(writer, 0, lead + 1));
            // The copy is written as bits only: the writer would hold all of its pairs.
            WritePositionCode(writer.bits(), PositionCode::Up);
            WriteLengthCodeRaw(writer.bits(), ones, 0);
            std::vector<std::uint8_t> expected = writer.pixels();
            ASSERT_GE(expected.size(), static_cast<std::size_t>(width));
            while (expected.size() < static_cast<std::size_t>(width) * height)
                expected.push_back(expected[expected.size() - width]);
            const DecodedPicture picture = Decode(fields, writer);
            ASSERT_TRUE(picture.created);
            EXPECT_TRUE(picture.report.complete);
            EXPECT_TRUE(SamePixels(picture.pixels, expected, width));
        }
    }
}

TEST(LongCopyTest, SixtyFiveThousandPairsFromAGroupStart) {
    // Width 16: 65536 pairs are 8192 rows, 2048 whole groups; the run after it starts the
    // next group.
    const int width = 16;
    const PiHeaderFields fields = PiHeaderOfSize(width, 8192 + 4);
    PiStreamWriter writer(width, 4);
    writer.Fill(3, 12);
    writer.Copy(PositionCode::TwoUp, 65536);
    Pairs marker;
    for (int i = 0; i < 2 * width; ++i) marker.emplace_back(i % 16, 15 - i % 16);
    writer.Run(PositionCode::TwoUp, marker);
    const DecodedPicture picture = Decode(fields, writer);
    ASSERT_TRUE(picture.created);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * fields.height);
    for (std::size_t i = 0; i < 8192u * width; ++i) expected[i] = i % 2 == 0 ? 3 : 12;
    for (std::size_t i = 0; i < marker.size(); ++i) {
        expected[8192u * width + 2 * i] = static_cast<std::uint8_t>(marker[i].first);
        expected[8192u * width + 2 * i + 1] = static_cast<std::uint8_t>(marker[i].second);
    }
    EXPECT_TRUE(SamePixels(picture.pixels, expected, width));
    EXPECT_TRUE(picture.report.complete);
    EXPECT_EQ(picture.report.rowsDelivered, 8196u);
}

TEST(LongCopyTest, PictureEndsInsideACopy) {
    for (int height : {1, 4, 5, 8}) {
        const PiHeaderFields fields = PiHeaderOfSize(12, height);
        PiStreamWriter writer(12, 4);
        writer.Fill(2, 5);
        writer.Copy(PositionCode::TwoUp, 1);
        writer.Run(PositionCode::TwoUp, {{7, 8}, {9, 10}});
        writer.Copy(PositionCode::FourBack, 1u << 18);  // far beyond the picture's end
        const DecodedPicture picture = Decode(fields, writer);
        ExpectWriterPicture(picture, writer, fields);
        EXPECT_EQ(picture.report.status, kPiOk);
    }
}

// ---- Groups, heights and delivery ----------------------------------------------------------

TEST(DeliveryTest, EveryHeightDeliversItsRows) {
    for (int width : {2, 3, 17, 33}) {
        for (int height = 0; height <= 13; ++height) {
            SCOPED_TRACE("width " + std::to_string(width) + ", height " + std::to_string(height));
            const auto pixels =
                RandomPixels(width, height, 4, static_cast<unsigned>(width * 100 + height));
            const PiHeaderFields fields = PiHeaderOfSize(width, height);
            const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
            ASSERT_TRUE(picture.created);
            EXPECT_EQ(picture.height, height);
            EXPECT_TRUE(SamePixels(picture.pixels, pixels, width));
            EXPECT_TRUE(picture.report.complete);
            EXPECT_EQ(picture.report.rowsDelivered, static_cast<unsigned>(height));
        }
    }
}

TEST(DeliveryTest, DoublingDeliversEveryRowTwice) {
    for (int planes : {4, 8}) {
        for (int height : {1, 2, 3, 4, 5, 6, 7, 9, 40}) {
            SCOPED_TRACE("planes " + std::to_string(planes) + ", height " + std::to_string(height));
            const int width = 7;
            const auto pixels =
                RandomPixels(width, height, planes, static_cast<unsigned>(height * 3 + planes));
            PiHeaderFields fields = PiHeaderOfSize(width, height, planes);
            fields.aspect[0] = 2;
            fields.aspect[1] = 1;
            const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
            ASSERT_TRUE(picture.created);
            ASSERT_EQ(picture.height, 2 * height);
            std::vector<std::uint8_t> expected;
            for (int r = 0; r < height; ++r)
                for (int twice = 0; twice < 2; ++twice)
                    expected.insert(expected.end(), pixels.begin() + r * width,
                                    pixels.begin() + (r + 1) * width);
            EXPECT_TRUE(SamePixels(picture.pixels, expected, width));
            EXPECT_TRUE(picture.report.complete);
            EXPECT_EQ(picture.report.rowsDelivered, static_cast<unsigned>(height));
        }
    }
}

// ---- Many operations at random, against the writer's sequence ----------------------------

TEST(MixedStreamTest, RandomOperationsOverManyGroups) {
    struct Case {
        int width, height, planes;
        unsigned seed;
    };
    const Case cases[] = {{2, 41, 4, 1},  {3, 37, 8, 2},    {4, 30, 4, 3},   {5, 29, 8, 4},
                          {7, 50, 4, 5},  {16, 64, 8, 6},   {31, 33, 4, 7},  {64, 18, 8, 8},
                          {255, 9, 4, 9}, {640, 10, 8, 10}, {4096, 6, 4, 11}};
    const PositionCode codes[] = {PositionCode::FourBack, PositionCode::Up, PositionCode::TwoUp,
                                  PositionCode::UpRight, PositionCode::UpLeft};
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", seed " + std::to_string(c.seed));
        std::mt19937 random(c.seed);
        const PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
        const std::size_t need = PaddedPixels(c.width, c.height);
        PiStreamWriter writer(c.width, c.planes);
        std::uniform_int_distribution<int> colour(0, (1 << c.planes) - 1);
        writer.Fill(colour(random), colour(random));
        std::uniform_int_distribution<int> pick(0, 4);
        std::uniform_int_distribution<int> shortLength(1, 8);
        std::uniform_int_distribution<int> longLength(1, 3 * c.width);
        while (writer.pixels().size() < need) {
            const PositionCode code = codes[pick(random)];
            if (writer.OffsetOf(code) == writer.LastOffset()) {
                writer.Run(code, RandomPairs(random, static_cast<std::size_t>(shortLength(random)),
                                             1 << c.planes));
            } else {
                const int length = pick(random) < 3 ? shortLength(random) : longLength(random);
                writer.Copy(code, static_cast<std::uint64_t>(length));
            }
        }
        const DecodedPicture picture = Decode(fields, writer);
        ExpectWriterPicture(picture, writer, fields);
    }
}

}  // namespace
}  // namespace mirelbok::testing
