// The parse's windows: streams made with bands of a few rows decode to the picture wherever
// copies and colour runs cross a band's edge, at widths and heights that put the edges in
// every place; a copy or run across an edge costs no more than it would inside a band; and
// a stream that is only measured is as long as the one written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "encoder/stream_encoder.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/encoder/picture_maker.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

encoder::PixelSource SourceOf(const PiPicture& picture) {
    encoder::PixelSource source;
    source.rows = picture.pixels.data();
    source.stride = static_cast<std::size_t>(picture.width);
    source.width = picture.width;
    source.height = picture.height;
    return source;
}

// Bands and lookahead counted in rows, as they fall on the picture.
encoder::StreamTuning RowTuning(int width, int bandRows, int lookaheadRows) {
    encoder::StreamTuning tuning;
    tuning.bandPairs = static_cast<std::uint32_t>(std::max(1, bandRows * width / 2));
    tuning.lookaheadPairs = static_cast<std::uint32_t>(lookaheadRows * width / 2);
    return tuning;
}

// One window over the whole picture: the parse as it is without bands.
encoder::StreamTuning WholePicture(const PiPicture& picture) {
    encoder::StreamTuning tuning;
    tuning.bandPairs = static_cast<std::uint32_t>((picture.height + 3) / 4 * 4 * picture.width / 2);
    tuning.lookaheadPairs = 0;
    return tuning;
}

struct Encoded {
    Bytes file;
    encoder::StreamResult stream;
};

// The test header, then the stream.
Encoded Encode(const PiPicture& picture, int effort, const encoder::StreamTuning& tuning) {
    Encoded encoded;
    encoded.file = WritePiHeader(PiHeaderOfSize(picture.width, picture.height, picture.planes));
    const std::size_t header = encoded.file.size();
    encoded.stream = encoder::EncodePixelStream(SourceOf(picture), picture.planes, effort, &encoded.file,
                                                nullptr, tuning);
    EXPECT_EQ(encoded.file.size() - header, (encoded.stream.bits + 7) / 8);
    return encoded;
}

void ExpectPicture(const Bytes& file, const PiPicture& picture) {
    const DecodedPicture decoded = DecodeBytes(file);
    ASSERT_TRUE(decoded.created);
    EXPECT_TRUE(decoded.report.complete);
    EXPECT_TRUE(SamePixels(decoded.pixels, picture.pixels, picture.width));
}

// Bands of six rows and a lookahead of one: heights 4 (a multiple of four, not of the band),
// 5 and 7 (a band and a row less or more), 6 (the band), 8 (a multiple of four, and band and
// lookahead and a row: the first window is not the last), 11 and 13 (two bands and a row
// less or more), 12 (a multiple of both). Widths 2 and 3 give the fewest pairs a row (three
// offset classes, or pairs across rows), 4095 and 4096 the most. Noise is one long colour
// run, flat one long copy, at every effort; the others both, at one effort each in turn.
TEST(StreamWindows, EveryBandEdgeDecodes) {
    const Drawing drawings[] = {Drawing::Noise, Drawing::Flat, Drawing::Above, Drawing::Blocks};
    unsigned seed = 1;
    for (int width : {2, 3, 4095, 4096})
        for (int height : {4, 5, 6, 7, 8, 11, 12, 13})
            for (int planes : {4, 8})
                for (Drawing drawing : drawings)
                    for (int effort = 0; effort <= 2; ++effort) {
                        const bool mixed = drawing == Drawing::Above || drawing == Drawing::Blocks;
                        if (mixed && effort != static_cast<int>(seed % 3)) continue;
                        SCOPED_TRACE(std::string(DrawingName(drawing)) + " " + std::to_string(width) + "x" +
                                     std::to_string(height) + " planes " + std::to_string(planes) +
                                     " effort " + std::to_string(effort));
                        const PiPicture picture = Draw(drawing, width, height, planes, seed++);
                        ExpectPicture(Encode(picture, effort, RowTuning(width, 6, 1)).file, picture);
                        if (::testing::Test::HasFailure()) return;
                    }
}

// One picture of 12 rows under bands of 5, 6 and 7 rows (a row less and more than a half of
// it), with and without lookahead: the edges move by a row each time.
TEST(StreamWindows, BandsOfARowMoreOrLessDecode) {
    unsigned seed = 20;
    for (int width : {3, 4096})
        for (int planes : {4, 8})
            for (Drawing drawing : {Drawing::Noise, Drawing::Flat, Drawing::Blocks, Drawing::TwoAbove}) {
                const PiPicture picture = Draw(drawing, width, 12, planes, seed++);
                for (int bandRows : {5, 6, 7})
                    for (int lookaheadRows : {0, 1}) {
                        SCOPED_TRACE(std::string(DrawingName(drawing)) + " width " + std::to_string(width) +
                                     " planes " + std::to_string(planes) + " band " + std::to_string(bandRows) +
                                     " lookahead " + std::to_string(lookaheadRows));
                        ExpectPicture(Encode(picture, 1, RowTuning(width, bandRows, lookaheadRows)).file, picture);
                        if (::testing::Test::HasFailure()) return;
                    }
            }
}

struct TuningCase {
    const char* name;
    std::uint32_t bandPairs;
    std::uint32_t lookaheadPairs;
};

// The smallest windows there are: every pair settled on its own, with and without a pair to
// look ahead, and bands of two pairs.
TEST(StreamWindows, TheSmallestWindowsDecode) {
    const TuningCase cases[] = {{"band 1", 1, 0}, {"band 1, lookahead 1", 1, 1}, {"band 2", 2, 0},
                                {"band 2, lookahead 3", 2, 3}};
    unsigned seed = 40;
    for (const TuningCase& c : cases)
        for (int width : {2, 3, 7, 16})
            for (int planes : {4, 8})
                for (Drawing drawing : kAllDrawings) {
                    SCOPED_TRACE(std::string(c.name) + " " + DrawingName(drawing) + " width " +
                                 std::to_string(width) + " planes " + std::to_string(planes));
                    const PiPicture picture = Draw(drawing, width, 9, planes, seed++);
                    encoder::StreamTuning tuning;
                    tuning.bandPairs = c.bandPairs;
                    tuning.lookaheadPairs = c.lookaheadPairs;
                    ExpectPicture(Encode(picture, static_cast<int>(seed % 3), tuning).file, picture);
                    if (::testing::Test::HasFailure()) return;
                }
}

// A flat picture is one copy over every band, made longer across each edge; noise is one colour
// run that goes on over every edge, where it costs its bit a pair as anywhere else. The bands
// are a few rows (at width 3, a few pairs) with a little lookahead.
TEST(StreamWindows, CopiesAndRunsGoOnAcrossEdges) {
    struct Shape {
        int width;
        int height;
        int bandRows;
        int lookaheadRows;
    };
    for (int planes : {4, 8})
        for (const Shape& shape : {Shape{3, 400, 16, 4}, Shape{4096, 40, 2, 1}}) {
            SCOPED_TRACE(std::to_string(shape.width) + " planes " + std::to_string(planes));
            const encoder::StreamTuning bands = RowTuning(shape.width, shape.bandRows, shape.lookaheadRows);
            const PiPicture flat = Draw(Drawing::Flat, shape.width, shape.height, planes, 3);
            const Encoded banded = Encode(flat, 1, bands);
            ExpectPicture(banded.file, flat);
            EXPECT_EQ(banded.stream.copies, 1u);
            EXPECT_EQ(banded.stream.bits, Encode(flat, 1, WholePicture(flat)).stream.bits);

            const PiPicture noise = Draw(Drawing::Noise, shape.width, shape.height, planes, 4);
            const Encoded runs = Encode(noise, 1, bands);
            ExpectPicture(runs.file, noise);
            const Encoded whole = Encode(noise, 1, WholePicture(noise));
            EXPECT_EQ(runs.stream.copies, whole.stream.copies);
            EXPECT_LE(runs.stream.bits, whole.stream.bits + whole.stream.bits / 1000);
        }
}

// Bands of 32 rows with 4 rows of lookahead on pictures of every kind: the files are within
// a thousandth of the one-window parse's.
TEST(StreamWindows, BandsCostLittle) {
    unsigned seed = 70;
    for (int planes : {4, 8})
        for (Drawing drawing : kAllDrawings) {
            SCOPED_TRACE(std::string(DrawingName(drawing)) + " planes " + std::to_string(planes));
            const PiPicture picture = Draw(drawing, 320, 200, planes, seed++);
            const Encoded banded = Encode(picture, 1, RowTuning(320, 32, 4));
            ExpectPicture(banded.file, picture);
            const std::uint64_t whole = Encode(picture, 1, WholePicture(picture)).stream.bits;
            EXPECT_LE(banded.stream.bits, whole + whole / 1000) << "one window: " << whole << " bits";
        }
}

// Measuring and writing run the same parses, so the lengths agree, and the written stream's
// bytes are as many as its bits need.
TEST(StreamWindows, MeasuredStreamsAreAsLongAsWrittenOnes) {
    unsigned seed = 90;
    for (int width : {3, 64})
        for (int effort = 0; effort <= 2; ++effort)
            for (Drawing drawing : {Drawing::Noise, Drawing::Blocks, Drawing::RightDiagonal}) {
                SCOPED_TRACE(std::string(DrawingName(drawing)) + " width " + std::to_string(width) +
                             " effort " + std::to_string(effort));
                const PiPicture picture = Draw(drawing, width, 50, 8, seed++);
                const encoder::StreamTuning tuning = RowTuning(width, 8, 2);
                const Encoded written = Encode(picture, effort, tuning);
                const encoder::StreamResult measured =
                    encoder::EncodePixelStream(SourceOf(picture), 8, effort, nullptr, nullptr, tuning);
                EXPECT_EQ(measured.bits, written.stream.bits);
                EXPECT_EQ(measured.copies, written.stream.copies);
                EXPECT_EQ(measured.runPairs, written.stream.runPairs);
            }
}

}  // namespace
}  // namespace mirelbok::testing
