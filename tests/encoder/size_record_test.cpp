// Recorded sizes of fixed drawn pictures, with their own numbering and renumbered: a change
// that makes the encoder's files larger shows here. Smaller files pass; record the new sizes
// then, so that the bar moves with them.
#include <gtest/gtest.h>

#include "encoder/pi_encoder.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/encoder/picture_maker.h"

namespace mirelbok::testing {
namespace {

// Growth allowed over a recorded size before the test fails.
constexpr double kTolerance = 0.02;

struct Recorded {
    Drawing drawing;
    int planes;
    std::size_t bytes;        // at the default effort, 160 x 100, seed 11; palette included
    std::size_t renumbered;   // the same, with the colours renumbered
};

const Recorded kRecorded[] = {
    {Drawing::Noise, 4, 10724, 10725},         {Drawing::Noise, 8, 26840, 26357},
    {Drawing::Flat, 4, 71, 70},                {Drawing::Flat, 8, 792, 790},
    {Drawing::Gradient, 4, 143, 143},          {Drawing::Gradient, 8, 1294, 1031},
    {Drawing::Pattern, 4, 5103, 5100},         {Drawing::Pattern, 8, 5837, 5828},
    {Drawing::FourBack, 4, 73, 73},            {Drawing::FourBack, 8, 795, 793},
    {Drawing::Above, 4, 1740, 1740},           {Drawing::Above, 8, 4728, 4358},
    {Drawing::TwoAbove, 4, 284, 282},          {Drawing::TwoAbove, 8, 1308, 1127},
    {Drawing::RightDiagonal, 4, 495, 491},     {Drawing::RightDiagonal, 8, 1346, 1225},
    {Drawing::LeftDiagonal, 4, 484, 479},      {Drawing::LeftDiagonal, 8, 1355, 1237},
    {Drawing::Blocks, 4, 6639, 6639},          {Drawing::Blocks, 8, 15110, 14602},
};

TEST(EncoderSize, NoLargerThanRecorded) {
    for (const Recorded& r : kRecorded) {
        SCOPED_TRACE(std::string(DrawingName(r.drawing)) + " planes " + std::to_string(r.planes));
        const PiPicture picture = Draw(r.drawing, 160, 100, r.planes, 11);
        Bytes file;
        std::string error;
        ASSERT_TRUE(EncodePi(picture, {}, file, error)) << error;
        EXPECT_LE(static_cast<double>(file.size()), r.bytes * (1 + kTolerance))
            << "recorded " << r.bytes << " bytes, now " << file.size();
        const DecodedPicture decoded = DecodeBytes(file);
        EXPECT_TRUE(decoded.report.complete);
        EXPECT_EQ(decoded.pixels, picture.pixels);

        PiEncodeOptions renumber;
        renumber.renumber = true;
        ASSERT_TRUE(EncodePi(picture, renumber, file, error)) << error;
        EXPECT_LE(static_cast<double>(file.size()), r.renumbered * (1 + kTolerance))
            << "recorded " << r.renumbered << " bytes renumbered, now " << file.size();
    }
}

// Searching harder never gives a larger file than the default, which never gives a larger
// one than the fastest: each tries what the one before tries, and more.
TEST(EncoderSize, HarderSearchIsNeverLarger) {
    for (const Recorded& r : kRecorded) {
        SCOPED_TRACE(std::string(DrawingName(r.drawing)) + " planes " + std::to_string(r.planes));
        const PiPicture picture = Draw(r.drawing, 97, 61, r.planes, 12);
        std::size_t previous = SIZE_MAX;
        for (int effort = 0; effort <= 2; ++effort) {
            PiEncodeOptions options;
            options.effort = effort;
            Bytes file;
            std::string error;
            ASSERT_TRUE(EncodePi(picture, options, file, error)) << error;
            EXPECT_LE(file.size(), previous) << "effort " << effort;
            previous = file.size();
        }
    }
}

// The parse beats the simplest valid stream by far on pictures made for copies: a flat
// picture is one copy, whatever its size.
TEST(EncoderSize, FlatPicturesAreAFewBytesAtAnySize) {
    for (auto [w, h] : {std::pair{2, 1}, {640, 400}, {4096, 1000}, {33, 32767}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        PiEncodeStats stats;
        Bytes file;
        std::string error;
        ASSERT_TRUE(EncodePi(Draw(Drawing::Flat, w, h, 4, 3), {}, file, error, &stats)) << error;
        EXPECT_LE(stats.streamBits, 4 + 3 + 2 * 26u + 1);
    }
}

}  // namespace
}  // namespace mirelbok::testing
