// Decoding from bytes in memory and from a read function: for data that holds the whole
// picture, the same record, palette and report as the file gives, however the read function
// cuts its data; a read function that says it read more than asked, or nothing at once; and
// data that ends right at the header's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/pi_header.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// ---- Whole pictures from every source ----------------------------------------------------

struct PictureCase {
    const char* name;
    int width = 8;
    int height = 4;
    int planes = 4;
    void (*setup)(PiHeaderFields&) = [](PiHeaderFields&) {};
    std::size_t pixelStart = 0;  // 0: where the header ends; else a comment moves it there
    std::int16_t x = -1;         // the caller's values
    std::int16_t y = -1;
    std::int16_t transparent = -1;
};

const PictureCase kPictureCases[] = {
    {.name = "Small16"},
    {.name = "Small256", .width = 9, .height = 7, .planes = 8},
    {.name = "Width2", .width = 2, .height = 5},
    {.name = "HeightZero", .width = 12, .height = 0},
    {.name = "HeightNotAGroup", .width = 33, .height = 13, .planes = 8},
    {.name = "Doubled",
     .width = 7,
     .height = 9,
     .setup =
         [](PiHeaderFields& s) {
             s.aspect[0] = 2;
             s.aspect[1] = 1;
         }},
    {.name = "DefaultPalette", .width = 16, .height = 16, .planes = 8,
     .setup = [](PiHeaderFields& s) { s.mode = 0x80; }},
    {.name = "EveryHeaderBlock",
     .width = 37,
     .height = 23,
     .setup =
         [](PiHeaderFields& s) {
             s.dmy = std::pair<std::uint8_t, std::uint8_t>{0x21, 0x30};
             s.text = "comment";
             s.reserved[0] = 'M';
             AppendPositionBlock(s.extension, 12, 34);
             AppendTransparentBlock(s.extension, 3);
         }},
    {.name = "CallersValues", .width = 10, .height = 6, .x = 5, .y = 0, .transparent = 2},
    {.name = "StreamFromTheFirstFillsLastByte", .width = 48, .height = 40, .pixelStart = 40175},
    {.name = "StreamFromNearTheFirstFillsEnd", .width = 48, .height = 40, .planes = 8,
     .pixelStart = 40170},
    {.name = "SeveralFills", .width = 640, .height = 400, .planes = 8},
    {.name = "Widest", .width = 4096, .height = 6},
};

class SourceEquivalenceTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SourceEquivalenceTest, EverySourceGivesTheFilesPicture) {
    const PictureCase& c = GetParam();
    PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
    c.setup(fields);
    if (c.pixelStart != 0) PlaceStreamAt(fields, c.pixelStart);
    const auto pixels = RandomPixels(c.width, c.height, c.planes, 41);
    const Bytes file = WritePiFile(fields, pixels);

    const DecodedPicture fromFile = DecodeAsFile(file, c.x, c.y, c.transparent);
    ASSERT_TRUE(fromFile.created);
    ASSERT_TRUE(fromFile.report.complete);
    ASSERT_EQ(fromFile.report.rowsDelivered, static_cast<unsigned>(c.height));
    const bool doubled = fromFile.report.header.doubleRows;
    std::vector<std::uint8_t> expected;
    for (int r = 0; r < c.height; ++r)
        for (int twice = 0; twice < (doubled ? 2 : 1); ++twice)
            expected.insert(expected.end(), pixels.begin() + r * c.width,
                            pixels.begin() + (r + 1) * c.width);
    EXPECT_TRUE(SamePixels(fromFile.pixels, expected, c.width));

    EXPECT_TRUE(SameDecode(DecodeInMemory(file, c.x, c.y, c.transparent), fromFile))
        << "from memory";
    for (Pieces pieces : kAllPieces)
        for (unsigned seed : {1u, 2u}) {
            if (pieces != Pieces::kRandom && seed != 1) continue;
            EXPECT_TRUE(SameDecode(DecodeInPieces(file, pieces, seed, c.x, c.y, c.transparent),
                                   fromFile))
                << PiecesName(pieces) << ", seed " << seed;
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, SourceEquivalenceTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller's record, written at (x, y) with a transparent colour, comes out the same too.
TEST(RecordSourceTest, CallersRecordIsTheFilesRecord) {
    PiHeaderFields fields = PiHeaderOfSize(21, 11, 4);
    const auto pixels = RandomPixels(21, 11, 4, 8);
    const Bytes file = WritePiFile(fields, pixels);
    const int width = 30, height = 16, stride = 32;
    std::vector<BYTE> blank(40 + 1024 + stride * height);
    for (std::size_t i = 0; i < blank.size(); ++i) blank[i] = static_cast<BYTE>(i * 7 + 3);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biClrUsed = 256;
    std::memcpy(blank.data(), &header, sizeof header);
    auto decode = [&](auto&& run) {
        std::vector<BYTE> record = blank;
        auto* target = reinterpret_cast<BITMAPINFOHEADER*>(record.data());
        EXPECT_EQ(run(target, record.data() + 40 + 1024), 0);
        return record;
    };

    TestFolder folder;
    const std::string path = folder.Write("picture.pi", file);
    PiDecodeReport fileReport{};
    const std::vector<BYTE> fromFile = decode([&](BITMAPINFOHEADER* target, BYTE* bits) {
        return DecodePiFile(path.c_str(), target, bits, 12, 3, 5, fileReport);
    });
    ASSERT_NE(fromFile, blank);
    ASSERT_TRUE(fileReport.complete);

    PiDecodeReport memoryReport{};
    EXPECT_EQ(decode([&](BITMAPINFOHEADER* target, BYTE* bits) {
                  return DecodePiSource(MemorySource(file.data(), file.size()), target, bits, 12,
                                        3, 5, memoryReport);
              }),
              fromFile);
    EXPECT_TRUE(SameReport(memoryReport, fileReport));

    for (Pieces pieces : kAllPieces) {
        SCOPED_TRACE(PiecesName(pieces));
        PieceReader reader;
        reader.data = &file;
        reader.pieces = pieces;
        PiDecodeReport report{};
        EXPECT_EQ(decode([&](BITMAPINFOHEADER* target, BYTE* bits) {
                      return DecodePiSource(FunctionSource(&PieceReader::Read, &reader), target,
                                            bits, 12, 3, 5, report);
                  }),
                  fromFile);
        EXPECT_TRUE(SameReport(report, fileReport));
    }
}

// ---- Read functions that end the data -------------------------------------------------

TEST(ReadFunctionTest, NothingAtOnceIsEmptyData) {
    const Bytes nothing;
    const DecodedPicture fromFile = DecodeAsFile(nothing);
    ASSERT_FALSE(fromFile.created);
    ASSERT_EQ(fromFile.report.status, kPiOk);
    for (Pieces pieces : kAllPieces) {
        SCOPED_TRACE(PiecesName(pieces));
        PieceReader reader;
        reader.data = &nothing;
        reader.pieces = pieces;
        const DecodedPicture picture = DecodeThrough(reader);
        EXPECT_TRUE(SameDecode(picture, fromFile));
        EXPECT_FALSE(picture.report.begun);
        EXPECT_EQ(reader.calls, 1u) << "asked again after the data ended";
    }
    EXPECT_TRUE(SameDecode(DecodeInMemory(nothing), fromFile));
}

// A read function that says it read more than it was asked for may have written anywhere:
// nothing of that read is taken, and the data ends with the bytes read before it. The decode
// is then that of those bytes in memory, reported as a failed read (never complete, since the
// data was not all had).
TEST(ReadFunctionTest, MoreThanAskedEndsTheData) {
    PiHeaderFields fields = PiHeaderOfSize(200, 180, 8);
    const auto pixels = RandomPixels(200, 180, 8, 12);
    const Bytes file = WritePiFile(fields, pixels);
    const std::size_t headerEnd = WritePiHeader(fields).size();
    ASSERT_GT(file.size(), kInputBufferSize + 1000);
    const struct {
        const char* name;
        std::size_t at;
    } cases[] = {
        {"AtTheFirstRead", 0},
        {"InsideTheHeader", headerEnd / 2},
        {"OneByteBeforeTheHeadersEnd", headerEnd - 1},
        {"AtTheHeadersEnd", headerEnd},
        {"OneByteIntoTheStream", headerEnd + 1},
        {"InsideTheFirstFill", 20000},
        {"BeforeTheFirstFillsLastByte", kInputBufferSize - 1},
        {"AtTheSecondFill", kInputBufferSize},
        {"OneByteIntoTheSecondFill", kInputBufferSize + 1},
        {"AtTheDatasEnd", file.size()},
    };
    for (const auto& c : cases) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.at));
        const DecodedPicture expected = DecodeInMemory(prefix);
        for (Pieces pieces : kAllPieces) {
            SCOPED_TRACE(std::string(c.name) + ", " + PiecesName(pieces));
            PieceReader reader;
            reader.data = &file;
            reader.pieces = pieces;
            reader.overclaimAt = c.at;
            DecodedPicture picture = DecodeThrough(reader);
            EXPECT_TRUE(reader.ended) << "the read that claimed more was never made";
            EXPECT_EQ(picture.report.status, MIRELBOK_READ_FAILED);
            EXPECT_FALSE(picture.report.complete);
            picture.report.status = expected.report.status;
            picture.report.complete = expected.report.complete;
            EXPECT_TRUE(SameDecode(picture, expected));
        }
        // Claiming more at the data's end changes nothing: every byte was read before it.
        if (c.at == file.size()) {
            EXPECT_TRUE(expected.report.complete);
        }
    }
}

// ---- Data that ends right at the header's end -----------------------------------------

// The first fill ends where the pixel stream would start: the next fill finds nothing, and
// the decode begins the picture and ends without a row, reading nothing past the data. The
// bytes past the end are the rest of a good stream whose first byte alone completes the
// first row, so that reading even one of them would show.
TEST(ExactEndTest, DataEndingAtTheHeadersEndReadsNothingPastIt) {
    const int width = 2, height = 4;
    PiStreamWriter writer(width, 4);
    writer.Fill(0, 0);                    // 1 0, 1 0
    writer.Copy(PositionCode::TwoUp, 1);  // 1 0, 0: the first row, in 7 bits
    writer.Run(PositionCode::TwoUp, {{1, 2}, {3, 4}, {5, 6}});
    ASSERT_EQ(RowsDecodedWithin(writer, height, 8), 1u);
    for (std::size_t pixelStart : {std::size_t{0}, kInputBufferSize - 1}) {
        SCOPED_TRACE(pixelStart == 0 ? "a short header" : "a header up to the fill's last byte");
        PiHeaderFields fields = PiHeaderOfSize(width, height, 4);
        if (pixelStart != 0) PlaceStreamAt(fields, pixelStart);
        const Bytes file = JoinFile(WritePiHeader(fields), writer);
        const std::size_t headerEnd = WritePiHeader(fields).size();

        const struct {
            const char* name;
            std::size_t size;
            bool begun;
            unsigned rows;
        } cases[] = {
            {"OneByteShortOfTheHeader", headerEnd - 1, false, 0},
            {"TheHeaderOnly", headerEnd, true, 0},
            {"OneStreamByte", headerEnd + 1, true, 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const DecodedPicture picture =
                DecodeSourceToNewPicture(MemorySource(file.data(), c.size));
            EXPECT_EQ(picture.report.begun, c.begun);
            EXPECT_EQ(picture.report.status, c.begun ? kPiOk : kPiHeaderTruncated);
            if (!c.begun) continue;
            EXPECT_FALSE(picture.report.complete);
            EXPECT_EQ(picture.report.rowsDelivered, c.rows);
            std::vector<std::uint8_t> expected(width * height, 0);
            std::copy_n(writer.pixels().begin(), width * c.rows, expected.begin());
            EXPECT_TRUE(SamePixels(picture.pixels, expected, width));

            // A read function is asked once more after the data and says it has ended.
            const Bytes data(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.size));
            PieceReader reader;
            reader.data = &data;
            EXPECT_TRUE(SameDecode(DecodeThrough(reader), picture));
            EXPECT_EQ(reader.position, c.size);
            EXPECT_EQ(reader.calls, 2u);
        }
    }
}

// ---- A source that is not bytes -------------------------------------------------------

TEST(DecodePiSourceTest, TheFileSourceNeedsAPath) {
    const DecodedPicture picture = DecodeSourceToNewPicture(FileSource());
    EXPECT_FALSE(picture.created);
    EXPECT_EQ(picture.report.status, kPiCannotOpen);
    EXPECT_FALSE(picture.report.begun);
}

}  // namespace
}  // namespace mirelbok::testing
