// Decoding into a record the caller holds: placement at x and y, cutting at every edge,
// the transparent colour, the colour table, and nothing written outside the record. The
// pictures come from memory; from a file too where data that ends early is under test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// A multiple of four, so the record that starts after the front guard keeps the buffer's alignment
// for the structure casts below.
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xC5;
constexpr std::uint8_t kPaddingByte = 0xEE;

// An 8-bit record with 256 colours, between guard bytes, its pixels a known background.
class CallerRecord {
public:
    // Lays the buffer out as guard, 40-byte header, 256 four-byte colours, pixel rows, guard.
    // table() and bits() repeat these offsets as literals, so a change of layout has to be made in
    // all of them.
    CallerRecord(int width, int height) : width_(width), height_(height) {
        // Rows are padded to a multiple of four bytes, as DIBs need: width 19 gives 20, width 5
        // gives 8, and width 20 stays 20 with no padding.
        stride_ = (width + 3) & ~3;
        const std::size_t size =
            kDibHeaderSize + 4 * 256 + static_cast<std::size_t>(stride_) * height;
        // The whole buffer starts as guard bytes. The writes below cover only the record, which
        // leaves kGuard untouched bytes at each end.
        memory_.assign(size + 2 * kGuard, kGuardByte);
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        // A positive height makes the DIB bottom-up, which Row() relies on.
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = 8;
        h.biSizeImage = static_cast<DWORD>(stride_ * height);
        h.biClrUsed = 256;
        std::memcpy(header(), &h, sizeof h);
        // Each entry is distinct, and its reserved byte is 0x99 rather than 0, so ExpectColours
        // can tell an entry the decoder wrote from one it left alone.
        for (int i = 0; i < 256; ++i)
            table()[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i ^ 0x33), 0x44, 0x99};
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < stride_; ++c)
                Row(r)[c] = c < width ? Background(r, c) : kPaddingByte;
        // The snapshot has to come last, once header, colours, pixels and padding are in place,
        // because the later checks compare against it.
        original_ = memory_;
    }

    // Neighbours differ by 17 along a row and by 31 down a column, modulo 256, so a picture placed
    // one pixel off shows up. Row 1, column 2 gives 31 + 34 + 200 = 265, kept as 9.
    static std::uint8_t Background(int row, int column) {
        return static_cast<std::uint8_t>((row * 31 + column * 17 + 200) & 0xFF);
    }

    BITMAPINFOHEADER* header() {
        return reinterpret_cast<BITMAPINFOHEADER*>(memory_.data() + kGuard);
    }
    RGBQUAD* table() { return reinterpret_cast<RGBQUAD*>(memory_.data() + kGuard + 40); }
    // The lowest row is stored first. In a 12-row record Row(11) is bits() itself and Row(0) lies
    // 11 strides further on.
    BYTE* bits() { return memory_.data() + kGuard + 40 + 4 * 256; }
    // Row `row` counted from the top; the record is bottom-up.
    BYTE* Row(int row) { return bits() + static_cast<std::size_t>(height_ - 1 - row) * stride_; }

    int width() const { return width_; }
    int height() const { return height_; }

    // Everything but the pixels and the colour table is as it was.
    void ExpectFrameUntouched() {
        // Walks both guards at once, the front one forwards and the back one from the buffer's
        // last byte inwards. A failed ASSERT leaves only this method, so the test that called it
        // carries on.
        for (std::size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(memory_[i], kGuardByte) << "written before the record";
            ASSERT_EQ(memory_[memory_.size() - 1 - i], kGuardByte) << "written after the record";
        }
        EXPECT_EQ(std::memcmp(memory_.data() + kGuard, original_.data() + kGuard, 40), 0)
            << "the record's header changed";
        // The inner loop has nothing to check when the width is already a multiple of four.
        for (int r = 0; r < height_; ++r)
            for (int c = width_; c < stride_; ++c)
                ASSERT_EQ(Row(r)[c], kPaddingByte) << "row padding written, row " << r;
    }

    // Colour entries from `count` on keep their colours; those below are the palette's.
    void ExpectColours(const std::vector<std::uint8_t>& palette) {
        // The palette is a flat list of red, green, blue triples. An empty list gives a count of
        // 0, which demands that all 256 entries are unchanged.
        const std::size_t count = palette.size() / 3;
        for (std::size_t i = 0; i < 256; ++i) {
            const RGBQUAD& e = table()[i];
            if (i < count) {
                EXPECT_EQ(e.rgbRed, palette[3 * i]) << i;
                EXPECT_EQ(e.rgbGreen, palette[3 * i + 1]) << i;
                EXPECT_EQ(e.rgbBlue, palette[3 * i + 2]) << i;
                EXPECT_EQ(e.rgbReserved, 0) << i;
            } else {
                const RGBQUAD& was =
                    reinterpret_cast<const RGBQUAD*>(original_.data() + kGuard + 40)[i];
                // Compares all four bytes, so clearing just the reserved byte of an entry past the
                // palette fails as well.
                EXPECT_EQ(std::memcmp(&e, &was, 4), 0) << "entry " << i << " changed";
            }
        }
    }

private:
    int width_;
    int height_;
    int stride_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> original_;
};

// Decodes `file` into the record from `source`, and gives the decode's report.
PiDecodeReport DecodeInto(Source source, const Bytes& file, CallerRecord& record, std::int16_t x,
                          std::int16_t y, std::int16_t transparent) {
    // The folder must outlive the decode, since the file is opened by path. For the memory source
    // nothing is written and the path stays empty and unused.
    TestFolder folder;
    const std::string path = source == Source::kFile ? folder.Write("picture.pi", file) : "";
    // Both baselines are taken after the input file has been written, so a difference afterwards
    // comes from the decode: a file left open or global memory not freed.
    const int filesBefore = OpenFileCount();
    const std::size_t memoryBefore = GlobalMemoryInUse();
    PiDecodeReport report{};
    HGLOBAL result;
    if (source == Source::kFile) {
        result = DecodePiFile(path.c_str(), record.header(), record.bits(), x, y, transparent, report);
    } else {
        result = DecodePiSource(MemorySource(file.data(), file.size()), record.header(),
                                record.bits(), x, y, transparent, report);
    }
    // Zero is expected for refused and cut-off data too, so callers learn how the decode went from
    // the report and not from this value.
    EXPECT_EQ(result, 0) << "a decode into the caller's record returns no handle";
    EXPECT_EQ(OpenFileCount(), filesBefore);
    EXPECT_EQ(GlobalMemoryInUse(), memoryBefore);
    // Checked here so that every test decoding through this helper also proves that guards, header
    // and padding survived.
    record.ExpectFrameUntouched();
    return report;
}

// The record as it must be: the picture's rows (each twice when doubled) from row y and
// column x, cut to the record, pixels of the key's low 8 bits left alone.
void ExpectPlacement(CallerRecord& record, const std::vector<std::uint8_t>& pixels, int width,
                     int height, bool doubled, int x, int y, int key) {
    // Doubling is counted in record rows: a picture of 5 rows covers 10.
    const int rows = doubled ? 2 * height : height;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> actual;
    for (int r = 0; r < record.height(); ++r)
        for (int c = 0; c < record.width(); ++c) {
            // Starts from the background, which stands wherever the picture does not reach or the
            // pixel is keyed.
            std::uint8_t value = CallerRecord::Background(r, c);
            const int pr = r - y;
            const int pc = c - x;
            // This test comes before any pixel is read, so negative offsets never index the
            // vector, and an empty picture of size 0 by 0 may be passed with no pixels.
            if (pr >= 0 && pr < rows && pc >= 0 && pc < width) {
                const std::uint8_t p =
                    pixels[static_cast<std::size_t>(doubled ? pr / 2 : pr) * width + pc];
                // The key is compared with -1 before it is masked; masked first, "no key" would
                // turn into 255. Key 261 masks to 5, and -2 to 254.
                if (key == -1 || p != (key & 0xFF)) value = p;
            }
            expected.push_back(value);
            actual.push_back(record.Row(r)[c]);
        }
    EXPECT_TRUE(SamePixels(actual, expected, record.width()));
}

// One placement of the 7 by 5 test picture. The caller's values and the file's are inputs; x and y
// are the expected result, written out by hand so the test does not repeat the decoder's choice
// between them.
struct PlacementCase {
    const char* name;
    int recordWidth = 20;
    int recordHeight = 12;
    std::int16_t callerX = -1;
    std::int16_t callerY = -1;
    // Since -1 stands for no block, a file position of -1 is given as 0xFFFF, its 16-bit form.
    int fileX = -1;  // -1: no position block
    int fileY = 0;
    int x = 0;  // where the picture lands
    int y = 0;
    bool doubled = false;
};

// The edges follow from the 7 by 5 picture in a 20 by 12 record: x = 13 just fits, and x = 16
// leaves 4 columns. From the file, 0xFFFA is -6 and leaves one column, while 0xFFF9 is -7 and
// leaves none. Doubled at y = 5, 7 of the 10 rows show, so the cut falls between the two copies of
// a row; at y = -3 the first row seen is the second copy of picture row 1.
const PlacementCase kPlacementCases[] = {
    {.name = "Inside", .callerX = 3, .callerY = 4, .x = 3, .y = 4},
    {.name = "TopLeft", .callerX = 0, .callerY = 0},
    {.name = "FromTheFile", .fileX = 5, .fileY = 6, .x = 5, .y = 6},
    {.name = "CallerOverridesTheFile",
     .callerX = 1,
     .callerY = 2,
     .fileX = 5,
     .fileY = 6,
     .x = 1,
     .y = 2},
    {.name = "RightEdgeExact", .callerX = 13, .callerY = 2, .x = 13, .y = 2},
    {.name = "RightEdgeCut", .callerX = 16, .callerY = 2, .x = 16, .y = 2},
    {.name = "LastColumn", .callerX = 19, .callerY = 2, .x = 19, .y = 2},
    {.name = "XAtTheRightEdge", .callerX = 20, .callerY = 1, .x = 20, .y = 1},
    {.name = "XFarRight", .callerX = 3000, .callerY = 1, .x = 3000, .y = 1},
    {.name = "BottomExact", .callerX = 2, .callerY = 7, .x = 2, .y = 7},
    {.name = "BottomCut", .callerX = 2, .callerY = 9, .x = 2, .y = 9},
    {.name = "YAtTheBottom", .callerX = 1, .callerY = 12, .x = 1, .y = 12},
    {.name = "BottomRightCut", .callerX = 17, .callerY = 10, .x = 17, .y = 10},
    {.name = "AboveTheTop", .fileX = 3, .fileY = 0xFFFE, .x = 3, .y = -2},
    {.name = "FarAbove", .fileX = 3, .fileY = 0xFFF6, .x = 3, .y = -10},
    {.name = "LeftCut", .fileX = 0xFFFD, .fileY = 1, .x = -3, .y = 1},
    {.name = "OneColumnLeft", .fileX = 0xFFFA, .fileY = 1, .x = -6, .y = 1},
    {.name = "AllLeftOfTheRecord", .fileX = 0xFFF9, .fileY = 1, .x = -7, .y = 1},
    {.name = "FarLeft", .fileX = 0x8000, .fileY = 1, .x = -32768, .y = 1},
    {.name = "TopLeftCut", .fileX = 0xFFFD, .fileY = 0xFFFE, .x = -3, .y = -2},
    {.name = "LeftAndRightCut", .recordWidth = 5, .fileX = 0xFFFF, .fileY = 0, .x = -1, .y = 0},
    {.name = "OddRecordWidth",
     .recordWidth = 19,
     .recordHeight = 9,
     .callerX = 14,
     .callerY = 5,
     .x = 14,
     .y = 5},
    {.name = "NarrowRecord",
     .recordWidth = 1,
     .recordHeight = 3,
     .callerX = 0,
     .callerY = 1,
     .y = 1},
    {.name = "Doubled", .callerX = 2, .callerY = 1, .x = 2, .y = 1, .doubled = true},
    {.name = "DoubledCutAtTheBottom", .callerX = 2, .callerY = 5, .x = 2, .y = 5, .doubled = true},
    {.name = "DoubledFromAbove", .fileX = 4, .fileY = 0xFFFD, .x = 4, .y = -3, .doubled = true},
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, RowsLandAtTheirPlaceCutToTheRecord) {
    const PlacementCase& c = GetParam();
    const int width = 7, height = 5;
    PiHeaderFields fields;
    fields.width = width;
    fields.height = height;
    if (c.doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    if (c.fileX != -1) AppendPositionBlock(fields.extension, c.fileX, c.fileY);
    const auto pixels = RandomPixels(width, height, 4, 17);
    CallerRecord record(c.recordWidth, c.recordHeight);
    const PiDecodeReport report =
        DecodeInto(Source::kMemory, WritePiFile(fields, pixels), record, c.callerX, c.callerY, -1);
    ExpectPlacement(record, pixels, width, height, c.doubled, c.x, c.y, -1);
    // The palette must arrive even in the cases where no pixel lands in the record.
    record.ExpectColours(TestPalette(4));
    EXPECT_TRUE(report.complete);
    // The report counts the picture's own rows, so it says 5 even when they are doubled or cut
    // away.
    EXPECT_EQ(report.rowsDelivered, static_cast<unsigned>(height));
}

// The name becomes part of the test's name, so each must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Placements, PlacementTest, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
    const char* name;
    int planes;
    int fileTransparent;  // -1: no block
    std::int16_t callerTransparent;
    // The expected key after the caller's value, the file's and the low-byte rule have been
    // applied. ExpectPlacement masks it again, which changes nothing for 0 to 255.
    int key;  // the value the target leaves unwritten, -1: none
};

// Only -1 from the caller defers to the file; -2 is a key of its own, 254. A file value of 0xFFFF
// is -1 in 16 bits and so means no key.
const KeyCase kKeyCases[] = {
    {"CallerKey", 4, -1, 5, 5},
    {"FileKey", 4, 5, -1, 5},
    {"CallerKeyOverridesTheFile", 4, 5, 7, 7},
    {"KeyLowByteOnly", 4, -1, 261, 5},
    {"KeyZero", 4, -1, 0, 0},
    {"NoKey", 4, -1, -1, -1},
    {"FileFFFFIsNoKey", 4, 0xFFFF, -1, -1},
    {"Key255", 8, -1, 255, 255},
    {"FileKey255", 8, 255, -1, 255},
    {"NoKey256", 8, -1, -1, -1},
    {"MinusTwoIs254", 8, -1, -2, 254},
};

class TransparentKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TransparentKeyTest, KeyedPixelsKeepTheRecordsPixels) {
    const KeyCase& c = GetParam();
    // Rows of every length from 1 to 17 pixels, so that every place of a row is examined.
    for (int width = 2; width <= 17; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 6;
        PiHeaderFields fields = PiHeaderOfSize(width, height, c.planes);
        if (c.fileTransparent != -1) AppendTransparentBlock(fields.extension, c.fileTransparent);
        // Pixels of the key at about a third of the places, the last ones of a row too.
        std::mt19937 random(static_cast<unsigned>(width));
        std::uniform_int_distribution<int> colour(0, (1 << c.planes) - 1);
        std::uniform_int_distribution<int> third(0, 2);
        // Without a key, one value is still made frequent. For 8 planes it is 255, the low byte of
        // -1, so a decoder that masked "no key" into a key would leave visible holes.
        const int keyed = c.key == -1 ? (c.planes == 8 ? 255 : 5) : c.key;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
        for (auto& p : pixels)
            p = static_cast<std::uint8_t>(third(random) == 0 ? keyed : colour(random));
        // Even the widest picture, 17 by 6 at (3, 2), ends at column 19 and row 7, inside the
        // record. Nothing is cut, so only the key can leave a pixel unwritten.
        CallerRecord record(24, 10);
        DecodeInto(Source::kMemory, WritePiFile(fields, pixels), record, 3, 2,
                   c.callerTransparent);
        ExpectPlacement(record, pixels, width, height, false, 3, 2, c.key);
        record.ExpectColours(TestPalette(c.planes));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, TransparentKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallerRecordTest, DefaultPaletteReplacesOnlyItsEntries) {
    for (int planes : {4, 8}) {
        PiHeaderFields fields = PiHeaderOfSize(4, 4, planes);
        fields.mode = 0x80;
        const auto pixels = RandomPixels(4, 4, planes, 2);
        CallerRecord record(8, 8);
        DecodeInto(Source::kMemory, WritePiFile(fields, pixels), record, 0, 0, -1);
        if (planes == 4) {
            // The 16 colours, and the record's own colours from entry 16 on.
            record.ExpectColours(DefaultPalette16());
        } else {
            // With 8 planes the default palette fills the whole table, so no entry of the record's
            // own is left to compare.
            ExpectDefaultColours(std::vector<RGBQUAD>(record.table(), record.table() + 256));
        }
        ExpectPlacement(record, pixels, 4, 4, false, 0, 0, -1);
    }
}

// A 40176-byte file whose stream ends long before the picture does. The file delivers the
// groups its data completed and the rows of the group under way, from either source.
TEST(CallerRecordTest, RowsNeverDeliveredKeepTheRecordsPixels) {
    const int width = 100, height = 400;
    PiHeaderFields fields = PiHeaderOfSize(width, height, 8);
    const auto pixels = RandomPixels(width, height, 8, 9);
    Bytes file = WritePiFile(fields, pixels);
    ASSERT_GT(file.size(), kInputBufferSize);
    // Cuts the file to exactly one input buffer, so the data runs out just as the decoder needs a
    // second fill. The assertion above makes sure this really shortens it.
    file.resize(kInputBufferSize);
    const PiStreamWriter stream = StreamOf(fields, pixels);
    // What remains for the pixel stream, in bits: the kept bytes less the header, times eight. The
    // writer then tells how many rows those bits complete.
    const std::size_t bits = 8 * (kInputBufferSize - WritePiHeader(fields).size());
    const unsigned decodedRows = RowsDecodedWithin(stream, height, bits);
    ASSERT_NE(decodedRows % 4, 0u) << "the data must end inside a group";
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        CallerRecord record(104, 400);
        const PiDecodeReport report = DecodeInto(source, file, record, 0, 0, -1);
        EXPECT_FALSE(report.complete);
        EXPECT_TRUE(report.begun);
        ASSERT_GT(report.rowsDelivered, 0u);
        // These bounds also protect the range taken from `pixels` below, which would run past its
        // end if more rows were reported than exist.
        ASSERT_LT(report.rowsDelivered, static_cast<unsigned>(height));
        EXPECT_EQ(report.rowsDelivered, decodedRows);
        std::vector<std::uint8_t> delivered(
            pixels.begin(),
            pixels.begin() + static_cast<std::ptrdiff_t>(width * report.rowsDelivered));
        // The delivered rows are passed as if they were the whole picture, so every record row
        // below them, and the 4 columns to the right, must still be background.
        ExpectPlacement(record, delivered, width, static_cast<int>(report.rowsDelivered), false,
                        0, 0, -1);
    }
}

TEST(CallerRecordTest, RefusedFilesLeaveTheRecordAlone) {
    // In turn: data that stops inside the header, a plane count of 3, a width of 0, and no data at
    // all.
    const Bytes files[] = {
        {'P', 'I', 0, 0, 0, 4},
        [] {
            PiHeaderFields s;
            s.planeCountByte = 3;
            return WritePiHeader(s);
        }(),
        [] {
            PiHeaderFields s;
            s.width = 0;
            return WritePiHeader(s);
        }(),
        {},
    };
    for (const Bytes& file : files) {
        for (Source source : kBothSources) {
            SCOPED_TRACE(SourceName(source));
            CallerRecord record(8, 8);
            const PiDecodeReport report = DecodeInto(source, file, record, 0, 0, -1);
            // An empty palette and a 0 by 0 picture turn both checks into "nothing changed".
            record.ExpectColours({});
            ExpectPlacement(record, {}, 0, 0, false, 0, 0, -1);
            EXPECT_FALSE(report.begun);
        }
    }
}

}  // namespace
}  // namespace mirelbok::testing
