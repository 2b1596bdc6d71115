// Bits across the 40176-byte input buffer: refills while a byte is held, streams longer
// than one fill, files that end at a fill's end, and the end of the data after a short read,
// whatever the buffer's rest holds. Each file is decoded from memory too, which fills the same
// buffer and ends at the same byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoder/pi_header.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

void ExpectRows(const DecodedPicture& picture, const std::vector<std::uint8_t>& sequence, int width,
                int height, unsigned rows) {
    ASSERT_TRUE(picture.created);
    EXPECT_EQ(picture.report.rowsDelivered, rows);
    EXPECT_EQ(picture.report.complete, rows == static_cast<unsigned>(height));
    // Rows never delivered stay as the cleared record holds them: colour 0.
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * height, 0);
    std::copy_n(sequence.begin(), static_cast<std::size_t>(width) * rows, expected.begin());
    EXPECT_TRUE(SamePixels(picture.pixels, expected, width));
}

TEST(InputBufferTest, WriterStreamMatchesTheFileWriter) {
    const PiHeaderFields fields = PiHeaderOfSize(9, 7, 4);
    const auto pixels = RandomPixels(9, 7, 4, 1);
    EXPECT_EQ(JoinFile(WritePiHeader(fields), StreamOf(fields, pixels)),
              WritePiFile(fields, pixels));
}

// The stream starts close to the buffer's end, so that its bits run across the refill.
TEST(InputBufferTest, StreamCrossesTheFirstFillsEnd) {
    for (int planes : {4, 8}) {
        for (std::size_t pixelStart : {40175u, 40174u, 40173u, 40170u, 40100u, 39000u}) {
            SCOPED_TRACE("planes " + std::to_string(planes) + ", stream at " +
                         std::to_string(pixelStart));
            PiHeaderFields fields = PiHeaderOfSize(48, 40, planes);
            PlaceStreamAt(fields, pixelStart);
            const auto pixels = RandomPixels(48, 40, planes, static_cast<unsigned>(pixelStart));
            const Bytes file = WritePiFile(fields, pixels);
            ASSERT_GT(file.size(), kInputBufferSize + 100);
            for (Source source : kBothSources) {
                SCOPED_TRACE(SourceName(source));
                ExpectRows(DecodeFrom(source, file), pixels, 48, 40, 40);
            }
        }
    }
}

TEST(InputBufferTest, StreamOverSeveralFills) {
    const struct {
        int width, height, planes;
    } cases[] = {{400, 300, 8}, {640, 400, 4}, {4096, 40, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
        const auto pixels = RandomPixels(c.width, c.height, c.planes, 77);
        const Bytes file = WritePiFile(fields, pixels);
        ASSERT_GT(file.size(), 3 * kInputBufferSize);
        for (Source source : kBothSources) {
            SCOPED_TRACE(SourceName(source));
            ExpectRows(DecodeFrom(source, file), pixels, c.width, c.height,
                       static_cast<unsigned>(c.height));
        }
    }
}

// Files of exactly one or two fills. The refill after the last byte finds nothing, and the
// byte already held is used up before the data ends. When the stream is one byte short, the
// rows of the group under way that the data completed are delivered too.
TEST(InputBufferTest, FileOfWholeFillsUsesItsLastByte) {
    const struct {
        const char* name;
        int width, height, planes;
        std::size_t length;
    } cases[] = {{"OneFill16", 64, 48, 4, kInputBufferSize},
                 {"OneFill256", 200, 120, 8, kInputBufferSize},
                 {"TwoFills", 320, 200, 4, 2 * kInputBufferSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
        const auto pixels = RandomPixels(c.width, c.height, c.planes, 5);
        const PiStreamWriter writer = StreamOf(fields, pixels);
        const std::size_t bits = writer.BitsForPixels(PaddedPixels(c.width, c.height));
        const std::size_t bytes = (bits + 7) / 8;
        ASSERT_GE(c.length - bytes, WritePiHeader(fields).size());
        ASSERT_LE(c.length - bytes, kInputBufferSize - 1);
        {
            SCOPED_TRACE("the stream's last needed bit is in the file's last byte");
            PlaceStreamAt(fields, c.length - bytes);
            Bytes file = WritePiHeader(fields);
            file.insert(file.end(), writer.bits().bytes().begin(),
                        writer.bits().bytes().begin() + static_cast<std::ptrdiff_t>(bytes));
            ASSERT_EQ(file.size(), c.length);
            for (Source source : kBothSources) {
                SCOPED_TRACE(SourceName(source));
                ExpectRows(DecodeFrom(source, file), pixels, c.width, c.height,
                           static_cast<unsigned>(c.height));
            }
        }
        {
            SCOPED_TRACE("one stream byte fewer: the data ends inside the last group");
            PlaceStreamAt(fields, c.length - bytes + 1);
            Bytes file = WritePiHeader(fields);
            file.insert(file.end(), writer.bits().bytes().begin(),
                        writer.bits().bytes().begin() + static_cast<std::ptrdiff_t>(bytes - 1));
            ASSERT_EQ(file.size(), c.length);
            const unsigned rows = GroupRowsWithin(writer, c.height, 8 * (bytes - 1));
            ASSERT_LT(rows, static_cast<unsigned>(c.height));
            const unsigned exactRows = RowsDecodedWithin(writer, c.height, 8 * (bytes - 1));
            ASSERT_GT(exactRows, rows) << "the last group must have rows the data completed";
            for (Source source : kBothSources) {
                SCOPED_TRACE(SourceName(source));
                ExpectRows(DecodeFrom(source, file), pixels, c.width, c.height, exactRows);
            }
        }
    }
}

// The picture's last pair ends on the last bit of a 40176-byte file. Reading anything
// more (a run's continuation bit, the rest of a copy) would end the data first.
TEST(InputBufferTest, PictureCompleteOnTheFilesLastBit) {
    enum class End { Run, InsideACopy, WithACopy };
    for (End how : {End::Run, End::InsideACopy, End::WithACopy}) {
        const bool endsInCopy = how != End::Run;
        SCOPED_TRACE(how == End::Run           ? "the last group ends in a colour run"
                     : how == End::InsideACopy ? "inside a copy"
                                               : "with the last pair of a copy");
        const int width = 100, height = 60;
        PiHeaderFields fields = PiHeaderOfSize(width, height, 8);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> colour(0, 255);
        Pairs pairs(endsInCopy ? 2000 : 2999);
        for (auto& [a, b] : pairs) {
            a = colour(random);
            b = colour(random);
        }
        // Tune the last pair written by a run until the needed bits fill whole bytes.
        bool found = false;
        for (int tune = 0; tune < 65536; ++tune) {
            pairs.back() = {tune % 256, tune / 256};
            PiStreamWriter writer(width, 8);
            writer.Fill(1, 2);
            writer.Copy(PositionCode::TwoUp, 1);
            writer.Run(PositionCode::TwoUp, pairs);
            if (how == End::InsideACopy) writer.Copy(PositionCode::Up, 100000);
            if (how == End::WithACopy)
                writer.Copy(PositionCode::Up,
                            (PaddedPixels(width, height) - writer.pixels().size()) / 2);
            const std::size_t bits = writer.BitsForPixels(PaddedPixels(width, height));
            if (bits % 8 != 0) continue;
            PlaceStreamAt(fields, kInputBufferSize - bits / 8);
            Bytes file = WritePiHeader(fields);
            file.insert(file.end(), writer.bits().bytes().begin(),
                        writer.bits().bytes().begin() + static_cast<std::ptrdiff_t>(bits / 8));
            ASSERT_EQ(file.size(), kInputBufferSize);
            for (Source source : kBothSources) {
                SCOPED_TRACE(SourceName(source));
                ExpectRows(DecodeFrom(source, file), writer.pixels(), width, height, height);
            }
            found = true;
            break;
        }
        EXPECT_TRUE(found) << "no pair gave whole bytes";
    }
}

// At width 4096 the ring ends where the input buffer begins. Here the refill has just put the
// second fill there, none of it taken yet, when a copy of 9 or 15 pairs ends 16 to 2 bytes
// before the ring's end: the copy's 16-byte stores may run past its end only while they stay
// inside the ring, or the second fill's first bytes are overwritten before they are read.
TEST(InputBufferTest, CopyAtTheRingsEndRightAfterARefill) {
    const int width = 4096, height = 8;
    const std::size_t groupPixels = 4 * width;
    std::mt19937 random(29);
    std::uniform_int_distribution<int> colour(0, 15);
    auto randomPairs = [&](std::size_t count) {
        Pairs pairs(count);
        for (auto& [a, b] : pairs) {
            a = colour(random);
            b = colour(random);
        }
        return pairs;
    };
    for (std::size_t copyPairs : {9u, 15u}) {
        for (std::size_t beforeEnd : {16u, 14u, 12u, 10u, 2u}) {
            SCOPED_TRACE(std::to_string(copyPairs) + " pairs ending " + std::to_string(beforeEnd) +
                         " bytes before the ring's end");
            PiStreamWriter writer(width, 4);
            writer.Fill(1, 2);
            writer.Copy(PositionCode::TwoUp, 1);
            const std::size_t copyStart = groupPixels - beforeEnd - 2 * copyPairs;
            writer.Run(PositionCode::TwoUp, randomPairs((copyStart - 2) / 2));
            // The top-up before the copy's position code takes the first fill's last byte and
            // leaves 56 to 63 bits in the window: the stream's first fill ends right there.
            const std::size_t copyAt = writer.bits().BitCount();
            const std::size_t firstFillBytes = (copyAt + 63) / 8;
            writer.Copy(PositionCode::Up, copyPairs);
            writer.Run(PositionCode::Up,
                       randomPairs((PaddedPixels(width, height) - writer.pixels().size()) / 2));
            ASSERT_EQ(writer.pixels().size(), PaddedPixels(width, height));

            PiHeaderFields fields = PiHeaderOfSize(width, height, 4);
            PlaceStreamAt(fields, kInputBufferSize - firstFillBytes);
            const Bytes file = JoinFile(WritePiHeader(fields), writer);
            ASSERT_GT(file.size(), kInputBufferSize + 100);
            for (Source source : kBothSources) {
                SCOPED_TRACE(SourceName(source));
                ExpectRows(DecodeFrom(source, file), writer.pixels(), width, height, height);
            }
        }
    }
}

// A 50000-byte file: the second read gives 9824 bytes, and buffer positions 9824 to 40175
// still hold the file's bytes 9824 to 40175 from the first fill. Here those are part of the
// comment, all 1 bits, and a reader that took them as data would complete the picture's last
// rows from them as a run of rank-1 codes: rows that are not in the file. The data ends at
// byte 50000 instead, from the file as from memory, with the rows the file's bytes complete.
TEST(InputBufferTest, ShortSecondReadEndsTheData) {
    const int width = 200, height = 200;
    const std::size_t fileLength = 50000;
    const std::size_t pixelStart = 40170;
    PiHeaderFields fields = PiHeaderOfSize(width, height, 4);
    PlaceStreamAt(fields, pixelStart, static_cast<char>(0xFF));

    std::mt19937 random(11);
    std::uniform_int_distribution<int> colour(0, 15);
    Pairs randomPairs(12000);
    for (auto& [a, b] : randomPairs) {
        a = colour(random);
        b = colour(random);
    }
    // How many random pairs fit well inside the file's own bytes.
    const std::size_t ownBits = 8 * (fileLength - pixelStart);
    PiStreamWriter trial(width, 4);
    trial.Fill(3, 4);
    trial.Copy(PositionCode::TwoUp, 1);
    trial.Run(PositionCode::TwoUp, randomPairs);
    std::size_t count = 0;
    while (count < randomPairs.size() && trial.BitsForPixels(2 + 2 * (count + 1)) + 64 < ownBits)
        ++count;
    randomPairs.resize(count);

    PiStreamWriter writer(width, 4);
    writer.Fill(3, 4);
    writer.Copy(PositionCode::TwoUp, 1);
    writer.Run(PositionCode::TwoUp, randomPairs);
    writer.Copy(PositionCode::UpLeft, 1);  // 111 0
    const std::size_t onesFrom = writer.bits().BitCount();
    const std::size_t rest = (PaddedPixels(width, height) - writer.pixels().size()) / 2;
    writer.Run(PositionCode::UpLeft, PairsOfRank(writer, 1, rest));  // 111, then 11 11 1 ...
    const std::size_t needed = writer.BitsForPixels(PaddedPixels(width, height));
    ASSERT_LT(onesFrom, ownBits);
    ASSERT_GT(needed, ownBits) << "the picture must need the stale bytes";
    ASSERT_LT(needed - ownBits, 8 * (30000u)) << "the stale comment bytes must be enough";

    Bytes file = JoinFile(WritePiHeader(fields), writer);
    file.resize(fileLength, 0xFF);
    ASSERT_EQ(file[9824], 0xFF);
    ASSERT_EQ(file[40000], 0xFF);
    // The stale bytes would make a whole picture of it.
    ExpectRows(DecodeInMemory(AsTheFileIsRead(file)), writer.pixels(), width, height, height);
    const unsigned exactRows = RowsDecodedWithin(writer, height, ownBits);
    ASSERT_LT(exactRows, static_cast<unsigned>(height));
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        ExpectRows(DecodeFrom(source, file), writer.pixels(), width, height, exactRows);
    }
}

// After a short first fill the rest of the buffer holds zero bytes, and a stream of 0 bits
// would be a one-pair copy four back (0 0, 0), then a run at the same place of two rank-2
// codes (0 0, 0 0 0, 0 0 0, 0), and so on, to the picture's end. None of it is data: the file
// ends where its bytes do, as memory does.
void WriteZeroTail(PiStreamWriter& writer, std::size_t untilPixels, std::size_t untilBits) {
    while (writer.pixels().size() < untilPixels || writer.bits().BitCount() < untilBits) {
        writer.Copy(PositionCode::FourBack, 1);
        writer.Run(PositionCode::FourBack, PairsOfRank(writer, 2, 1));
    }
}

TEST(InputBufferTest, RestOfAShortFirstFillIsNoData) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE("planes " + std::to_string(planes));
        const int width = 16, height = 20;
        const PiHeaderFields fields = PiHeaderOfSize(width, height, planes);
        std::mt19937 random(static_cast<unsigned>(planes));
        std::uniform_int_distribution<int> colour(1, (1 << planes) - 1);
        Pairs pairs(21);
        for (auto& [a, b] : pairs) {
            a = colour(random);
            b = colour(random);
        }
        PiStreamWriter writer(width, planes);
        writer.Fill(5, 6);
        writer.Copy(PositionCode::TwoUp, 1);
        writer.Run(PositionCode::TwoUp, pairs);
        ASSERT_EQ(writer.bits().bytes().back() & 1, 0);  // the run's closing 0
        const std::size_t explicitBytes = (writer.bits().BitCount() + 7) / 8;
        WriteZeroTail(writer, PaddedPixels(width, height), 0);
        const Bytes& stream = writer.bits().bytes();
        ASSERT_TRUE(std::all_of(stream.begin() + static_cast<std::ptrdiff_t>(explicitBytes),
                                stream.end(), [](std::uint8_t b) { return b == 0; }));
        Bytes file = WritePiHeader(fields);
        file.insert(file.end(), stream.begin(),
                    stream.begin() + static_cast<std::ptrdiff_t>(explicitBytes));
        ExpectRows(DecodeInMemory(AsTheFileIsRead(file)), writer.pixels(), width, height, height);
        const unsigned exactRows = RowsDecodedWithin(writer, height, 8 * explicitBytes);
        ASSERT_LT(exactRows, static_cast<unsigned>(height));
        for (Source source : kBothSources) {
            SCOPED_TRACE(SourceName(source));
            ExpectRows(DecodeFrom(source, file), writer.pixels(), width, height, exactRows);
        }
    }
}

// A wide picture whose zero bytes behind a short first fill would run out at the buffer's end,
// inside the picture: the data ends after the file's own bytes instead, from both sources.
TEST(InputBufferTest, DataEndsAfterTheFirstFill) {
    const int width = 4096, height = 64;
    const PiHeaderFields fields = PiHeaderOfSize(width, height, 4);
    PiStreamWriter writer(width, 4);
    writer.Fill(9, 9);
    writer.Copy(PositionCode::TwoUp, 1);
    writer.Run(PositionCode::TwoUp, {{1, 2}, {3, 4}});
    const std::size_t explicitBytes = (writer.bits().BitCount() + 7) / 8;
    const Bytes header = WritePiHeader(fields);
    const std::size_t available = 8 * (kInputBufferSize - header.size());
    WriteZeroTail(writer, 0, available + 64);
    Bytes file = header;
    file.insert(file.end(), writer.bits().bytes().begin(),
                writer.bits().bytes().begin() + static_cast<std::ptrdiff_t>(explicitBytes));
    // The rows a reader taking the zero bytes as data would show.
    const unsigned rows = RowsDecodedWithin(writer, height, available);
    ASSERT_GT(rows, 0u);
    ASSERT_LT(rows, static_cast<unsigned>(height));
    ExpectRows(DecodeInMemory(AsTheFileIsRead(file)), writer.pixels(), width, height, rows);

    const unsigned exactRows = RowsDecodedWithin(writer, height, 8 * explicitBytes);
    ASSERT_LT(exactRows, rows);
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        const DecodedPicture exact = DecodeFrom(source, file);
        ExpectRows(exact, writer.pixels(), width, height, exactRows);
        EXPECT_EQ(exact.report.status, kPiOk);
    }
}

// A stream that ends inside the last fill of a long file: the rows of the groups completed,
// and the rows of the group under way that the data completed, from the file as from memory.
// (After the last, short, read the buffer's rest still holds the previous fill: the stream's
// own earlier bytes, which are not its continuation and never become rows.)
TEST(InputBufferTest, TruncatedLongFileDeliversTheRowsItsBytesComplete) {
    const int width = 640, height = 400;
    const PiHeaderFields fields = PiHeaderOfSize(width, height, 8);
    const auto pixels = RandomPixels(width, height, 8, 21);
    const PiStreamWriter writer = StreamOf(fields, pixels);
    const Bytes header = WritePiHeader(fields);
    int endingInsideAGroup = 0;
    for (std::size_t length :
         {kInputBufferSize + 1, 2 * kInputBufferSize + 7, std::size_t{100000}}) {
        SCOPED_TRACE("file of " + std::to_string(length) + " bytes");
        Bytes file = JoinFile(header, writer);
        ASSERT_GT(file.size(), length);
        file.resize(length);
        const std::size_t ownBits = 8 * (length - header.size());
        const unsigned exactRows = RowsDecodedWithin(writer, height, ownBits);
        if (exactRows % 4 != 0) ++endingInsideAGroup;
        for (Source source : kBothSources) {
            SCOPED_TRACE(SourceName(source));
            const DecodedPicture picture = DecodeFrom(source, file);
            EXPECT_FALSE(picture.report.complete);
            ExpectRows(picture, pixels, width, height, exactRows);
        }
    }
    EXPECT_GT(endingInsideAGroup, 0) << "no length ends the data inside a group";
}

}  // namespace
}  // namespace mirelbok::testing
