// What the decoder's tests share: files in a per-test folder, decodes of a test's bytes from a
// file, from memory or from a read function, read back into plain values with checks that
// nothing was left open or allocated, and the comparisons between the results of two sources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "image_target/packed_dib.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

// A folder of its own for the running test, removed with everything in it.
class TestFolder {
public:
    TestFolder() {
        static std::atomic<unsigned> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name()
                                : std::string("mirelbok");
        for (char& c : name)
            if (c == '/' || c == '\\') c = '_';
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("mirelbok_" + name + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::string Write(const std::string& name, const Bytes& content) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// Where a test's bytes reach the decoder from. A file goes through DecodePiFile, memory through
// DecodePiSource and MemorySource; both end the data at the last byte, so the same bytes give
// the same result from both.
enum class Source { kFile, kMemory };

inline constexpr Source kBothSources[] = {Source::kFile, Source::kMemory};

inline const char* SourceName(Source source) {
    return source == Source::kFile ? "from a file" : "from memory";
}

// A new picture as the decoder made it, copied out of its block (which is then freed).
struct DecodedPicture {
    bool created = false;
    DWORD blockSize = 0;
    Bytes block;  // the whole block, byte for byte
    BITMAPINFOHEADER header{};
    int width = 0;
    int height = 0;
    std::vector<RGBQUAD> colours;
    std::vector<std::uint8_t> pixels;  // width x height, top row first
    PiDecodeReport report{};

    std::uint8_t At(int row, int column) const {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
};

namespace internal {

// The result of a decode into a new picture, taken out of `handle` and freed. Checks that the
// decode closed every file it opened, freed its work area and left the new block unlocked.
inline DecodedPicture ReadBackNewPicture(HGLOBAL handle, const PiDecodeReport& report,
                                         int filesBefore, std::size_t memoryBefore) {
    DecodedPicture picture;
    picture.report = report;
    EXPECT_EQ(OpenFileCount(), filesBefore) << "a file was left open";
    EXPECT_EQ(GlobalMemoryInUse(), memoryBefore + (handle ? GlobalSize(handle) : 0))
        << "memory other than the picture's block was kept";
    EXPECT_EQ(handle != 0, picture.report.begun) << "the report and the result disagree";
    if (handle == 0) return picture;

    picture.created = true;
    picture.blockSize = GlobalSize(handle);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(handle));
    EXPECT_NE(header, nullptr);
    if (header) {
        const BYTE* whole = reinterpret_cast<const BYTE*>(header);
        picture.block.assign(whole, whole + picture.blockSize);
        picture.header = *header;
        picture.width = DibWidth(*header);
        picture.height = DibHeight(*header);
        const DWORD colourCount = DibColourCount(*header);
        const RGBQUAD* table = DibColourTable(header);
        picture.colours.assign(table, table + colourCount);
        const std::size_t stride = DibStride(static_cast<DWORD>(picture.width), 8);
        const std::size_t needed = kDibHeaderSize + 4 * colourCount + stride * picture.height;
        EXPECT_GE(picture.blockSize, needed) << "the block is smaller than its record";
        if (picture.width > 0 && picture.height > 0 && picture.blockSize >= needed) {
            const BYTE* rows = DibPixels(header);
            picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
            for (int r = 0; r < picture.height; ++r)
                std::memcpy(&picture.pixels[static_cast<std::size_t>(r) * picture.width],
                            rows + static_cast<std::size_t>(picture.height - 1 - r) * stride,
                            static_cast<std::size_t>(picture.width));
        }
        EXPECT_EQ(GlobalUnlock(handle), 0) << "the new picture's block was left locked";
    }
    EXPECT_EQ(GlobalFree(handle), 0);
    EXPECT_EQ(GlobalMemoryInUse(), memoryBefore);
    return picture;
}

}  // namespace internal

// Decodes the file at `path` into a new picture.
inline DecodedPicture DecodeToNewPicture(const std::string& path, std::int16_t x = -1,
                                         std::int16_t y = -1, std::int16_t transparent = -1) {
    const int filesBefore = OpenFileCount();
    const std::size_t memoryBefore = GlobalMemoryInUse();
    PiDecodeReport report{};
    const HGLOBAL handle = DecodePiFile(path.c_str(), nullptr, nullptr, x, y, transparent, report);
    return internal::ReadBackNewPicture(handle, report, filesBefore, memoryBefore);
}

// Decodes from `source` (bytes in memory or a read function) into a new picture.
inline DecodedPicture DecodeSourceToNewPicture(const ByteSource& source, std::int16_t x = -1,
                                               std::int16_t y = -1,
                                               std::int16_t transparent = -1) {
    const int filesBefore = OpenFileCount();
    const std::size_t memoryBefore = GlobalMemoryInUse();
    PiDecodeReport report{};
    const HGLOBAL handle = DecodePiSource(source, nullptr, nullptr, x, y, transparent, report);
    return internal::ReadBackNewPicture(handle, report, filesBefore, memoryBefore);
}

// `file` decoded from memory, ending exactly at its last byte.
inline DecodedPicture DecodeInMemory(const Bytes& file, std::int16_t x = -1, std::int16_t y = -1,
                                     std::int16_t transparent = -1) {
    return DecodeSourceToNewPicture(MemorySource(file.data(), file.size()), x, y, transparent);
}

// `file` written to a file of its own and decoded from there.
inline DecodedPicture DecodeAsFile(const Bytes& file, std::int16_t x = -1, std::int16_t y = -1,
                                   std::int16_t transparent = -1) {
    TestFolder folder;
    return DecodeToNewPicture(folder.Write("picture.pi", file), x, y, transparent);
}

inline DecodedPicture DecodeFrom(Source source, const Bytes& file, std::int16_t x = -1,
                                 std::int16_t y = -1, std::int16_t transparent = -1) {
    return source == Source::kFile ? DecodeAsFile(file, x, y, transparent)
                                   : DecodeInMemory(file, x, y, transparent);
}

// The encoder's tests decode what they wrote as a file, through DecodePiFile.
inline DecodedPicture DecodeBytes(const Bytes& file, std::int16_t x = -1, std::int16_t y = -1,
                                  std::int16_t transparent = -1) {
    return DecodeAsFile(file, x, y, transparent);
}

// ---- Read functions ----------------------------------------------------------------------

// How a PieceReader cuts its data into the pieces it hands out.
enum class Pieces {
    kAsAsked,   // as many bytes as it is asked for
    kOneByte,   // one byte a call
    kRandom,    // random counts from 1 up to what is asked, most of them short
};

inline const char* PiecesName(Pieces pieces) {
    switch (pieces) {
        case Pieces::kAsAsked: return "pieces as asked";
        case Pieces::kOneByte: return "one byte at a time";
        case Pieces::kRandom: return "random short pieces";
    }
    return "?";
}

inline constexpr Pieces kAllPieces[] = {Pieces::kAsAsked, Pieces::kOneByte, Pieces::kRandom};

// A read function's data for FunctionSource. From `overclaimAt` on it says it read one byte
// more than it was asked for (writing only what fits), which ends the data; no piece reaches
// past that point, so the data the decoder can trust ends exactly there. Counts its calls,
// and the calls that came after it had said the data ended.
struct PieceReader {
    const Bytes* data = nullptr;
    Pieces pieces = Pieces::kAsAsked;
    std::size_t overclaimAt = std::numeric_limits<std::size_t>::max();
    std::mt19937 random{1};
    std::size_t position = 0;
    unsigned calls = 0;
    unsigned callsAfterTheEnd = 0;
    bool ended = false;

    static std::size_t Read(void* user, std::uint8_t* into, std::size_t max) {
        PieceReader& reader = *static_cast<PieceReader*>(user);
        ++reader.calls;
        if (reader.ended) ++reader.callsAfterTheEnd;
        const std::size_t left = reader.data->size() - reader.position;
        if (reader.position >= reader.overclaimAt) {
            std::copy_n(reader.data->begin() + static_cast<std::ptrdiff_t>(reader.position),
                        std::min(max, left), into);
            reader.ended = true;
            return max + 1;
        }
        std::size_t count = std::min(max, left);
        if (reader.pieces == Pieces::kOneByte) count = std::min<std::size_t>(count, 1);
        if (reader.pieces == Pieces::kRandom && count > 1) {
            // Mostly a few bytes, now and then up to all that was asked for.
            std::uniform_int_distribution<std::size_t> small(1, std::min<std::size_t>(count, 9));
            std::uniform_int_distribution<std::size_t> any(1, count);
            count = reader.random() % 4 == 0 ? any(reader.random) : small(reader.random);
        }
        count = std::min(count, reader.overclaimAt - reader.position);
        std::copy_n(reader.data->begin() + static_cast<std::ptrdiff_t>(reader.position), count,
                    into);
        reader.position += count;
        if (count == 0) reader.ended = true;
        return count;
    }
};

// Decodes through `reader` into a new picture; checks that the decoder never called it again
// once it had said the data ended.
inline DecodedPicture DecodeThrough(PieceReader& reader, std::int16_t x = -1, std::int16_t y = -1,
                                    std::int16_t transparent = -1) {
    DecodedPicture picture =
        DecodeSourceToNewPicture(FunctionSource(&PieceReader::Read, &reader), x, y, transparent);
    EXPECT_EQ(reader.callsAfterTheEnd, 0u) << "the read function was asked again after the end";
    return picture;
}

// `file` decoded through a read function that hands it out in `pieces`.
inline DecodedPicture DecodeInPieces(const Bytes& file, Pieces pieces, unsigned seed = 1,
                                     std::int16_t x = -1, std::int16_t y = -1,
                                     std::int16_t transparent = -1) {
    PieceReader reader;
    reader.data = &file;
    reader.pieces = pieces;
    reader.random.seed(seed);
    return DecodeThrough(reader, x, y, transparent);
}

// ---- Comparing results -------------------------------------------------------------------

inline ::testing::AssertionResult SameHeader(const PiHeader& a, const PiHeader& b) {
#define MIRELBOK_SAME_FIELD(field)                                                  \
    if (a.field != b.field)                                                         \
        return ::testing::AssertionFailure() << "header field " #field " differs: " \
                                             << +a.field << " against " << +b.field
    MIRELBOK_SAME_FIELD(x);
    MIRELBOK_SAME_FIELD(y);
    MIRELBOK_SAME_FIELD(width);
    MIRELBOK_SAME_FIELD(height);
    MIRELBOK_SAME_FIELD(planes);
    MIRELBOK_SAME_FIELD(defaultPalette);
    MIRELBOK_SAME_FIELD(aspect[0]);
    MIRELBOK_SAME_FIELD(aspect[1]);
    MIRELBOK_SAME_FIELD(doubleRows);
    MIRELBOK_SAME_FIELD(transparent);
    MIRELBOK_SAME_FIELD(mode);
    MIRELBOK_SAME_FIELD(fileX);
    MIRELBOK_SAME_FIELD(fileY);
    MIRELBOK_SAME_FIELD(fileTransparent);
    MIRELBOK_SAME_FIELD(hasDmy);
    MIRELBOK_SAME_FIELD(dmyC1);
    MIRELBOK_SAME_FIELD(dmyC2);
    MIRELBOK_SAME_FIELD(dmySkip);
    MIRELBOK_SAME_FIELD(reserved[0]);
    MIRELBOK_SAME_FIELD(reserved[1]);
    MIRELBOK_SAME_FIELD(reserved[2]);
    MIRELBOK_SAME_FIELD(reserved[3]);
    MIRELBOK_SAME_FIELD(textStart);
    MIRELBOK_SAME_FIELD(textLength);
    MIRELBOK_SAME_FIELD(extensionStart);
    MIRELBOK_SAME_FIELD(extensionLength);
    MIRELBOK_SAME_FIELD(paletteStart);
    MIRELBOK_SAME_FIELD(pixelStart);
#undef MIRELBOK_SAME_FIELD
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameReport(const PiDecodeReport& a, const PiDecodeReport& b) {
    if (a.status != b.status)
        return ::testing::AssertionFailure() << "status " << a.status << " against " << b.status;
    if (a.begun != b.begun)
        return ::testing::AssertionFailure() << "begun " << a.begun << " against " << b.begun;
    if (a.complete != b.complete)
        return ::testing::AssertionFailure()
               << "complete " << a.complete << " against " << b.complete;
    if (a.rowsDelivered != b.rowsDelivered)
        return ::testing::AssertionFailure()
               << "rows delivered " << a.rowsDelivered << " against " << b.rowsDelivered;
    if (!a.begun) return ::testing::AssertionSuccess();
    return SameHeader(a.header, b.header);
}

// The same block, byte for byte, and the same report.
inline ::testing::AssertionResult SameDecode(const DecodedPicture& a, const DecodedPicture& b) {
    if (a.created != b.created)
        return ::testing::AssertionFailure()
               << (a.created ? "a picture" : "no picture") << " against "
               << (b.created ? "a picture" : "no picture");
    if (a.block.size() != b.block.size())
        return ::testing::AssertionFailure()
               << "blocks of " << a.block.size() << " against " << b.block.size() << " bytes";
    const auto [differs, ignored] = std::mismatch(a.block.begin(), a.block.end(), b.block.begin());
    if (differs != a.block.end())
        return ::testing::AssertionFailure()
               << "the blocks differ first at byte " << differs - a.block.begin();
    return SameReport(a.report, b.report);
}

// The bytes a reader would decode from a file holding `file` if every fill counted as a whole
// buffer: the rest of a short first fill zero bytes, the rest of a later short fill the
// previous fill's bytes at those places. DecodePiFile does not read so (its data ends where
// the file does); the tests use these to show which rows such a reader would invent.
inline Bytes AsTheFileIsRead(const Bytes& file) {
    if (file.empty()) return file;
    Bytes read = file;
    const std::size_t partial = file.size() % kInputBufferSize;
    if (file.size() < kInputBufferSize) {
        read.resize(kInputBufferSize, 0);
    } else if (partial != 0) {
        const auto lastFill = file.end() - static_cast<std::ptrdiff_t>(partial);
        read.insert(read.end(), lastFill - static_cast<std::ptrdiff_t>(kInputBufferSize - partial),
                    lastFill);
    }
    return read;
}

// ---- Expected pictures -------------------------------------------------------------------

// Colours of the palette a file without one shows, written out by hand rather than computed:
// index bits GGGRRRBB, green and red on the levels 0, 36, 72, 109, 145, 182, 218, 255, blue on
// 0, 85, 170, 255. Every level of each component appears at least once.
struct DefaultColour {
    int index;
    std::uint8_t red, green, blue;
};

inline constexpr DefaultColour kDefaultPaletteExamples[] = {
    {0, 0, 0, 0},        {2, 0, 0, 170},      {4, 36, 0, 0},       {5, 36, 0, 85},
    {15, 109, 0, 255},   {16, 145, 0, 0},     {20, 182, 0, 0},     {24, 218, 0, 0},
    {28, 255, 0, 0},     {31, 255, 0, 255},   {32, 0, 36, 0},      {64, 0, 72, 0},
    {96, 0, 109, 0},     {110, 109, 109, 170}, {128, 0, 145, 0},   {160, 0, 182, 0},
    {177, 145, 182, 85}, {192, 0, 218, 0},    {224, 0, 255, 0},    {255, 255, 255, 255},
};

// The whole palette of a 16-colour file without one: red level[i div 4], no green, blue
// 85 * (i mod 4).
inline const std::vector<std::uint8_t>& DefaultPalette16() {
    static const std::vector<std::uint8_t> triples = {
        0,   0, 0, 0,   0, 85, 0,   0, 170, 0,   0, 255,   //
        36,  0, 0, 36,  0, 85, 36,  0, 170, 36,  0, 255,   //
        72,  0, 0, 72,  0, 85, 72,  0, 170, 72,  0, 255,   //
        109, 0, 0, 109, 0, 85, 109, 0, 170, 109, 0, 255,
    };
    return triples;
}

// The colours at the example indices of a 256-entry table are the default palette's.
inline void ExpectDefaultColours(const std::vector<RGBQUAD>& colours) {
    ASSERT_EQ(colours.size(), 256u);
    for (const DefaultColour& e : kDefaultPaletteExamples) {
        EXPECT_EQ(colours[e.index].rgbRed, e.red) << "entry " << e.index;
        EXPECT_EQ(colours[e.index].rgbGreen, e.green) << "entry " << e.index;
        EXPECT_EQ(colours[e.index].rgbBlue, e.blue) << "entry " << e.index;
    }
}

// The colours a picture's table must hold for palette triples `palette`.
inline void ExpectColourTable(const std::vector<RGBQUAD>& colours,
                              const std::vector<std::uint8_t>& palette) {
    ASSERT_EQ(colours.size() * 3, palette.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(colours[i].rgbRed, palette[3 * i]) << "entry " << i;
        EXPECT_EQ(colours[i].rgbGreen, palette[3 * i + 1]) << "entry " << i;
        EXPECT_EQ(colours[i].rgbBlue, palette[3 * i + 2]) << "entry " << i;
        EXPECT_EQ(colours[i].rgbReserved, 0) << "entry " << i;
    }
}

// Where the first pixels of two pictures differ, for readable failures.
inline ::testing::AssertionResult SamePixels(const std::vector<std::uint8_t>& actual,
                                             const std::vector<std::uint8_t>& expected, int width) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "sizes differ: " << actual.size() << " against " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "first difference at row " << i / width << ", column " << i % width << ": "
                   << int{actual[i]} << " instead of " << int{expected[i]};
    return ::testing::AssertionSuccess();
}

// The first `count` pixels of a writer's sequence; rows past the sequence are colour 0.
inline std::vector<std::uint8_t> FirstPixels(const std::vector<std::uint8_t>& sequence,
                                             std::size_t count) {
    std::vector<std::uint8_t> out(count, 0);
    std::copy_n(sequence.begin(), std::min(count, sequence.size()), out.begin());
    return out;
}

// Pixels of the picture's groups of four rows: the decoder reads whole groups, and one group
// even for no rows at all.
inline std::size_t PaddedPixels(int width, int height) {
    return static_cast<std::size_t>(std::max(1, (height + 3) / 4)) * 4 * width;
}

// A comment long enough that the header ends at `pixelStart`.
inline void PlaceStreamAt(PiHeaderFields& fields, std::size_t pixelStart, char fill = 't') {
    fields.text.clear();
    const std::size_t bare = WritePiHeader(fields).size();
    ASSERT_GE(pixelStart, bare);
    fields.text.assign(pixelStart - bare, fill);
}

// The stream WritePiFile writes for `pixels`, kept as a writer to ask how many bits each pixel
// needs: the fill pair, a copy of it, and one run to the end of the last group.
inline PiStreamWriter StreamOf(const PiHeaderFields& fields,
                               const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> padded = pixels;
    padded.resize(PaddedPixels(fields.width, fields.height), 0);
    PiStreamWriter writer(fields.width, fields.planes);
    writer.Fill(padded[0], padded[1]);
    writer.Copy(PositionCode::TwoUp, 1);
    std::vector<std::pair<int, int>> run;
    for (std::size_t i = 2; i < padded.size(); i += 2) run.emplace_back(padded[i], padded[i + 1]);
    writer.Run(PositionCode::TwoUp, run);
    return writer;
}

// The rows a source that ends exactly delivers when the stream ends after `bits` of the
// writer's bits: every row whose pixels those bits complete, the rows of the group under way
// too, up to the picture's height.
inline unsigned RowsDecodedWithin(const PiStreamWriter& writer, int height, std::size_t bits) {
    const std::size_t width = static_cast<std::size_t>(writer.width());
    unsigned rows = 0;
    while (rows < static_cast<unsigned>(height) && (rows + 1) * width <= writer.pixels().size() &&
           writer.BitsForPixels((rows + 1) * width) <= bits)
        ++rows;
    return rows;
}

// The rows a file delivers when the stream ends after `bits` bits: those of the groups the
// bits complete, never part of a group.
inline unsigned GroupRowsWithin(const PiStreamWriter& writer, int height, std::size_t bits) {
    const std::size_t width = static_cast<std::size_t>(writer.width());
    unsigned rows = 0;
    for (unsigned group = 1; 4 * (group - 1) < static_cast<unsigned>(std::max(height, 1));
         ++group) {
        const std::size_t pixels = 4 * group * width;
        if (pixels > writer.pixels().size() || writer.BitsForPixels(pixels) > bits) break;
        rows = std::min(4 * group, static_cast<unsigned>(height));
    }
    return rows;
}

}  // namespace mirelbok::testing
