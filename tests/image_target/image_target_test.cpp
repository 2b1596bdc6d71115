// The image target: new records (layout, header, zero fill, failure), the colour table, row
// placement into a caller's record with cuts at every edge and the transparent key, rows in
// groups of any size, the keyed row copy, the caller's own buffer of rows, and the end of a
// decode.
#include "image_target/image_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <latch>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "image_target/packed_dib.h"

namespace mirelbok {
namespace {

using Bytes = std::vector<BYTE>;

// Drives an ImageTargetState through the calls of a decode: PrepareImageTarget chooses the
// destination, BeginImage places the picture or refuses, SetTargetPalette and PutRows fill it, and
// FinishImage ends it. The destination is a new global block, a DIB held by the caller or a plain
// buffer of rows. Many tests copy the whole memory before the calls, work out the expected bytes
// on their own and compare everything, so a stray write shows as well as a missing one.
// CopyRowKeyed and CallerPixelsBytes are also tested directly.
constexpr WORD kNoKey = 0xFFFF;

// Source pixels of test pictures: row r, column c. Below 200, so never equal to the fills.
BYTE SourcePixel(int r, int c) { return static_cast<BYTE>((r * 13 + c * 7 + 3) % 200); }

// The rows follow one another without padding, top row first, as PutRows takes them. With width
// 10, row 2 column 1 is byte 21 and holds (26 + 7 + 3) % 200 = 36.
Bytes MakeSource(int width, int height) {
    Bytes rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) rows[static_cast<std::size_t>(r) * width + c] = SourcePixel(r, c);
    return rows;
}

// BeginImage's result as a yes or no, for the tests of what it places.
bool Begun(ImageTargetState& target, std::int16_t x, std::int16_t y, std::int16_t width,
           std::int16_t height, std::int16_t bitsPerPixel, std::int16_t transparent) {
    return BeginImage(target, x, y, width, height, bitsPerPixel, transparent) == MIRELBOK_OK;
}

// Hands the rows to PutRows as the decoder does, up to four at a time.
void Deliver(ImageTargetState& target, int width, int height, const Bytes& rows) {
    // A height of 10 goes out in groups of 4, 4 and 2; the last group is cut so that no row past
    // the end of the source is handed on.
    for (int r = 0; r < height; r += 4) {
        const int n = std::min(4, height - r);
        PutRows(target, static_cast<UINT>(width), static_cast<UINT>(n),
                rows.data() + static_cast<std::size_t>(r) * width);
    }
}

// Triples whose entry i reads back as blue 30 + 3i, green 20 + 3i, red 10 + 3i.
Bytes MakeTriples(int count) {
    Bytes triples(3 * static_cast<std::size_t>(count));
    // Values wrap at 256: entry 82 has red 10 + 246 = 256, stored as 0. Since 3 and 256 share no
    // factor, 256 entries still all differ, so an entry written to the wrong place shows.
    for (int i = 0; i < count; ++i) {
        triples[3 * i] = static_cast<BYTE>(10 + 3 * i);
        triples[3 * i + 1] = static_cast<BYTE>(20 + 3 * i);
        triples[3 * i + 2] = static_cast<BYTE>(30 + 3 * i);
    }
    return triples;
}

// A record that the caller holds, as the viewer's canvas is held: a packed DIB in a global
// block of its own, with guard bytes before the header and after the last row, so that any
// write outside the record shows.
class CallerRecord {
public:
    // A write that misses the record by up to 64 bytes at either end still lands inside the block,
    // where Snapshot sees it.
    static constexpr std::size_t kGuard = 64;

    CallerRecord(int width, int height, WORD bitCount = 8, DWORD clrUsed = 256)
        : width_(width), height_(height) {
        // A clrUsed other than 0 sets the table size by its low 16 bits; 0 means the full table of
        // the depth, 2 entries for 1 bit and 256 for 8, or none above 8 bits. A 24-bit record with
        // clrUsed 16 therefore does carry a table.
        colours_ = clrUsed != 0 ? (clrUsed & 0xFFFF) : (bitCount <= 8 ? 1u << bitCount : 0u);
        // Rows are padded to a multiple of four bytes: 10 pixels of 8 bits give (80 + 31) / 32 = 3
        // words, so 12 bytes, of which the last two are padding.
        stride_ = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
        // Counted from the start of the block, guard included: with 256 colours the rows begin at
        // 64 + 40 + 1024 = 1128.
        pixelOffset_ = kGuard + 40 + 4 * colours_;
        total_ = pixelOffset_ + stride_ * static_cast<std::size_t>(height) + kGuard;
        block_ = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(total_));
        // The block stays locked until the destructor, so base_ and the pointers that header() and
        // bits() derive from it hold for the object's whole life.
        base_ = static_cast<BYTE*>(GlobalLock(block_));
        // After a failed allocation the object stays without memory; a test must check ok() before
        // it uses anything else here.
        if (!base_) return;

        // Neighbouring bytes differ in this pattern, so a shifted copy shows as well as an
        // overwrite. The steps below cover the header, table and rows, which leaves the pattern
        // standing in the two guards.
        for (std::size_t i = 0; i < total_; ++i) base_[i] = static_cast<BYTE>(0xA0 ^ i);
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = bitCount;
        header.biSizeImage = static_cast<DWORD>(stride_ * height);
        header.biClrUsed = clrUsed;
        std::memcpy(base_ + kGuard, &header, sizeof header);
        // The fourth byte is 0x11 because SetTargetPalette stores 0 there: an entry that was
        // written is recognised even if its three colours happened to match.
        for (std::size_t i = 0; i < colours_; ++i) {
            BYTE* entry = base_ + kGuard + 40 + 4 * i;
            entry[0] = static_cast<BYTE>(i);
            entry[1] = static_cast<BYTE>(255 - i);
            entry[2] = static_cast<BYTE>(i ^ 0x5A);
            entry[3] = 0x11;
        }
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitCount + 7) / 8;
        // The OR with 0xC8 makes each pixel byte at least 200, while source pixels are below 200,
        // so each written pixel of a MakeSource picture is a visible change. Padding gets 0xEE,
        // which shows a row copied too far to the right.
        for (int row = 0; row < height; ++row)
            for (std::size_t b = 0; b < stride_; ++b)
                *RowStart(row, b) = b < rowBytes ? static_cast<BYTE>((row * 31 + b * 17 + 201) | 0xC8)
                                                 : BYTE{0xEE};
    }
    // The lock taken in the constructor is given back before the block is released.
    ~CallerRecord() {
        GlobalUnlock(block_);
        GlobalFree(block_);
    }
    // A copy would hold the same handle, and both destructors would free it.
    CallerRecord(const CallerRecord&) = delete;
    CallerRecord& operator=(const CallerRecord&) = delete;

    bool ok() const { return base_ != nullptr; }
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(base_ + kGuard); }
    // The lowest address of the pixels, which is the bottom row's first byte and not the top
    // row's.
    BYTE* bits() { return base_ + pixelOffset_; }
    // Takes in both guards, so comparing two snapshots covers the whole allocation.
    Bytes Snapshot() const { return Bytes(base_, base_ + total_); }

    // Byte `column` of the row that is `row`-th from the top; rows are stored bottom-up.
    std::size_t PixelIndex(int row, std::size_t column) const {
        // In a 10x6 record with stride 12 and 256 colours, the top row starts at 1128 + 5 * 12 =
        // 1188 and row 5 at 1128. The column is not checked against the width, which lets a test
        // ask for the position just after a row.
        return pixelOffset_ + static_cast<std::size_t>(height_ - 1 - row) * stride_ + column;
    }
    BYTE* RowStart(int row, std::size_t column) { return base_ + PixelIndex(row, column); }
    std::size_t EntryIndex(int entry) const { return kGuard + 40 + 4 * static_cast<std::size_t>(entry); }

    // What the record must hold after a picture was placed at (x, y): each source pixel whose
    // place lies inside the record and whose value is not the key.
    Bytes Expected(const Bytes& before, int x, int y, int width, int height, const Bytes& rows,
                   int transparent) const {
        // A plain pixel-by-pixel model, kept apart from the way PutRows cuts whole rows, so that
        // the two do not share a mistake. Starting from the earlier bytes means that whatever the
        // picture does not cover must be unchanged.
        Bytes expected = before;
        // As a WORD, -1 becomes 0xFFFF, which is kNoKey, while 255 becomes 0x00FF and remains a
        // real key.
        const WORD key = static_cast<WORD>(transparent);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const int row = y + r;
                const int column = x + c;
                // Cutting at the left or top drops source pixels and does not move the rest: at x
                // -10, source column 10 is the first to land, in column 0.
                if (row < 0 || row >= height_ || column < 0 || column >= width_) continue;
                const BYTE value = rows[static_cast<std::size_t>(r) * width + c];
                // Only the low byte of the key counts, so 261 (0x0105) leaves out the pixels of
                // value 5.
                if (key != kNoKey && value == (key & 0xFF)) continue;
                expected[PixelIndex(row, static_cast<std::size_t>(column))] = value;
            }
        return expected;
    }

private:
    int width_;
    int height_;
    std::size_t colours_ = 0;
    std::size_t stride_ = 0;
    // Counted from base_, not from the header.
    std::size_t pixelOffset_ = 0;
    std::size_t total_ = 0;
    HGLOBAL block_ = 0;
    // The locked address of the block's first guard byte; null if there was no memory.
    BYTE* base_ = nullptr;
};

// Positions of the bytes where two buffers differ, for messages that say where a write went.
std::string Differences(const Bytes& expected, const Bytes& actual) {
    // Unequal sizes end it here, since the loop uses the same index in both buffers.
    if (expected.size() != actual.size()) return "sizes differ";
    std::string text;
    int shown = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) {
            ++count;
            // The first eight places are listed, but count goes on, so the message gives the true
            // total without running to thousands of entries.
            if (shown++ < 8)
                text += " [" + std::to_string(i) + "] expected " + std::to_string(expected[i]) +
                        " got " + std::to_string(actual[i]) + ";";
        }
    return count == 0 ? std::string() : std::to_string(count) + " bytes differ:" + text;
}

// Gives each test a fresh ImageTargetState and releases the records it made. A new record belongs
// to the test and not to the target, so a test that begins one without BeginNew has to add the
// block to created_ itself.
class ImageTargetTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Zero lifts the limit. It applies beyond one test, so a limit left behind would starve
        // the tests that follow.
        SetGlobalMemoryLimit(0);
        for (HGLOBAL block : created_) {
            // GlobalUnlock returns nonzero while locks remain. A test that stopped before
            // FinishImage leaves the target's lock on the block, and this loop drops what is left
            // before the block is freed.
            while (GlobalUnlock(block)) {
            }
            GlobalFree(block);
        }
        // Makes the target forget the blocks that have just been freed.
        PrepareImageTarget(target, nullptr, nullptr);
    }

    // Begins a new record and returns its block, which the test then holds.
    HGLOBAL BeginNew(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::int16_t bitsPerPixel, std::int16_t transparent) {
        // Preparing with null pointers asks for a new record and clears the last one's handle, so
        // a test can call this in a loop. Earlier blocks stay in created_ and are not lost.
        PrepareImageTarget(target, nullptr, nullptr);
        const bool begun = Begun(target, x, y, width, height, bitsPerPixel, transparent);
        EXPECT_TRUE(begun);
        const HGLOBAL block = target.createdBlock;
        // Kept even when the start was refused, so that a block which exists regardless is still
        // released.
        if (block != 0) created_.push_back(block);
        return begun ? block : 0;
    }
    // The whole block of a record that is still locked by the image target.
    static Bytes BlockBytes(HGLOBAL block) {
        // Locks nest: this one comes on top of the target's own and is given back below, so the
        // target's pointers stay good in the middle of a decode. It works just as well after
        // FinishImage, when it is the single lock.
        const auto* start = static_cast<const BYTE*>(GlobalLock(block));
        Bytes bytes(start, start + GlobalSize(block));
        GlobalUnlock(block);
        return bytes;
    }

    // Blocks owned by the test; TearDown unlocks and frees each of them, so a test must not free
    // one itself.
    std::vector<HGLOBAL> created_;
    ImageTargetState target{};
};

// ---------------------------------------------------------------------------------------
// New records

TEST_F(ImageTargetTest, SixteenColourPictureTenByThreeHasTheRecordLayout) {
    // The depth of 4 sets the table's 16 entries but not the pixel size: each pixel takes a whole
    // byte, so a row of 10 is padded to 12.
    const HGLOBAL block = BeginNew(0, 0, 10, 3, 4, -1);
    ASSERT_NE(block, 0);
    EXPECT_EQ(GlobalSize(block), 140u) << "40 header + 16 * 4 table + 3 * 12 rows";

    const Bytes triples = MakeTriples(16);
    SetTargetPalette(target, 16, triples.data());
    // Taken after the palette call, so that the later comparison is about the rows alone.
    const Bytes afterPalette = BlockBytes(block);

    // Four rows in one call: the fourth lies below the picture's bottom and is skipped.
    Bytes rows(40);
    // Row r holds values from 16r + 1 to 16r + 15, so the upper half of a byte names its row: byte
    // 25 is 1 + 10 + 32 = 43, in row 2. None is 0, so pixels are told apart from the zero padding,
    // and values above 15 must arrive whole.
    for (int i = 0; i < 40; ++i) rows[i] = static_cast<BYTE>(1 + i % 15 + 16 * (i / 10));
    PutRows(target, 10, 4, rows.data());
    FinishImage(target);

    Bytes expected = afterPalette;
    // The table ends at 40 + 64 = 104, where the bottom row starts; the top row lies two strides
    // further, at 104 + 24 = 128.
    const std::size_t rowStarts[] = {128, 116, 104};  // top row last in the block
    for (int r = 0; r < 3; ++r)
        std::copy_n(rows.begin() + 10 * r, 10, expected.begin() + static_cast<long>(rowStarts[r]));
    const Bytes actual = BlockBytes(block);
    EXPECT_EQ(Differences(expected, actual), "");
    // The two bytes that end each row stay as the zero-filled block had them.
    for (std::size_t rowStart : rowStarts) {
        EXPECT_EQ(actual[rowStart + 10], 0);
        EXPECT_EQ(actual[rowStart + 11], 0);
    }
}

// Begins one record for each case and reads its header back. The x position and the key are kept
// in the two resolution fields, where the painter finds them, while the placement of the rows must
// not depend on either.
TEST_F(ImageTargetTest, NewRecordHeaderFields) {
    struct Case {
        const char* name;
        std::int16_t x, y, width, height, bitsPerPixel, transparent;
        LONG xPels;       // x in both 16-bit halves
        LONG yPels;       // transparent, sign-extended
        DWORD stride;
        DWORD colours;
    };
    // Both halves of the first resolution field repeat the 16 bits of x: 16 gives 0x00100010 and
    // -32768, which is 0x8000, gives 0x80008000. The key is widened with its sign, so -2 stays -2
    // and 261 is not cut to its low byte.
    const Case cases[] = {
        {"16 colours at x 0, no key", 0, 0, 10, 3, 4, -1, 0, -1, 12, 16},
        {"at x 16 with key 3", 16, 0, 10, 3, 4, 3, 0x00100010, 3, 12, 16},
        {"256 colours", 0, 0, 7, 5, 8, -1, 0, -1, 8, 256},
        {"x 0x1234, y is stored nowhere", 0x1234, 99, 4, 2, 8, 255, 0x12341234, 255, 4, 256},
        {"x -1 fills both halves", -1, 0, 1, 1, 4, -2, -1, -2, 4, 16},
        {"x -32768", -32768, 0, 640, 400, 4, 261,
         static_cast<LONG>(0x80008000u), 261, 640, 16},
        {"largest key", 0, 0, 3, 3, 8, 32767, 0, 32767, 4, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HGLOBAL block = BeginNew(c.x, c.y, c.width, c.height, c.bitsPerPixel, c.transparent);
        ASSERT_NE(block, 0);
        const DWORD sizeImage = c.stride * static_cast<DWORD>(c.height);
        EXPECT_EQ(GlobalSize(block), 40 + 4 * c.colours + sizeImage);

        // Read field by field from the bytes, little-endian, as the painter reads them.
        const Bytes bytes = BlockBytes(block);
        // Putting the value together from single bytes checks the stored layout itself,
        // independent of the header struct and of the machine's byte order.
        auto u32 = [&](std::size_t at) {
            return static_cast<DWORD>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      static_cast<DWORD>(bytes[at + 3]) << 24);
        };
        auto u16 = [&](std::size_t at) { return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8); };
        EXPECT_EQ(u32(0), 40u) << "biSize";
        EXPECT_EQ(static_cast<LONG>(u32(4)), c.width) << "biWidth";
        EXPECT_EQ(static_cast<LONG>(u32(8)), c.height) << "biHeight";
        EXPECT_EQ(u16(12), 1) << "biPlanes";
        EXPECT_EQ(u16(14), 8) << "biBitCount";
        EXPECT_EQ(u32(16), 0u) << "biCompression";
        EXPECT_EQ(u32(20), sizeImage) << "biSizeImage";
        EXPECT_EQ(static_cast<LONG>(u32(24)), c.xPels) << "biXPelsPerMeter";
        EXPECT_EQ(static_cast<LONG>(u32(28)), c.yPels) << "biYPelsPerMeter";
        EXPECT_EQ(u32(32), c.colours) << "biClrUsed";
        EXPECT_EQ(u32(36), 0u) << "biClrImportant";

        // A new record takes its rows from column 0 and its top row first, whatever x, y and
        // the key are, and every pixel is written, the key's too.
        Bytes rows = MakeSource(c.width, c.height);
        // The first pixel takes the low byte of the key, 5 for 261 and 255 for -1. Were it treated
        // as transparent, the zero fill would remain there and the row comparison would fail.
        rows[0] = static_cast<BYTE>(c.transparent);
        Deliver(target, c.width, c.height, rows);
        FinishImage(target);
        const Bytes placed = BlockBytes(block);
        // Where the rows start: 104 with 16 colours and 1064 with 256.
        const std::size_t pixels = 40 + 4 * c.colours;
        for (int r = 0; r < c.height; ++r)
            EXPECT_TRUE(std::equal(rows.begin() + static_cast<std::ptrdiff_t>(r) * c.width,
                                   rows.begin() + static_cast<std::ptrdiff_t>(r + 1) * c.width,
                                   placed.begin() + static_cast<std::ptrdiff_t>(
                                                        pixels + (c.height - 1 - r) * c.stride)))
                << "row " << r;
    }
}

TEST_F(ImageTargetTest, NewRecordWritesPixelsOfTheTransparentValueAndStartsAtColumnZero) {
    const HGLOBAL block = BeginNew(16, 40, 6, 2, 4, 3);
    ASSERT_NE(block, 0);
    // Half of these pixels and more equal the key 3. In a zero-filled record a skipped 3 would
    // read as 0, and an offset taken from x 16 or y 40 would shift the rows.
    const Bytes rows = {3, 1, 3, 3, 2, 3, 0, 3, 15, 3, 3, 4};
    Deliver(target, 6, 2, rows);
    FinishImage(target);
    const Bytes bytes = BlockBytes(block);
    // Stride 8; pixel rows at 104; the top row is the second in the block.
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 6, bytes.begin() + 104 + 8));
    EXPECT_TRUE(std::equal(rows.begin() + 6, rows.end(), bytes.begin() + 104));
}

TEST_F(ImageTargetTest, NewRecordIsZeroFilledEvenFromReusedMemory) {
    struct Case {
        const char* name;
        std::int16_t width, height, bitsPerPixel;
        DWORD size;
    };
    // The last size is 40 + 1024 + 300 * 250 = 76064 bytes, so the clearing has to go on past the
    // first 65536.
    const Case cases[] = {
        {"16 colours, 10x3", 10, 3, 4, 140},
        {"256 colours, 5x7", 5, 7, 8, 40 + 1024 + 8 * 7},
        {"beyond 64 KB", 300, 250, 8, 40 + 1024 + 300 * 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dirty memory of the record's size, released just before, so that a record made
        // from it shows the old bytes unless it is cleared.
        HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, c.size);
        ASSERT_NE(dirty, 0);
        // The memory is made dirty through a lock that is given back before the release, so the
        // block is truly free when the record is asked for.
        std::memset(GlobalLock(dirty), 0xA7, c.size);
        GlobalUnlock(dirty);
        GlobalFree(dirty);

        const HGLOBAL block = BeginNew(0, 0, c.width, c.height, c.bitsPerPixel, -1);
        ASSERT_NE(block, 0);
        ASSERT_EQ(GlobalSize(block), c.size);
        const Bytes bytes = BlockBytes(block);
        // Counting starts after the 40 header bytes, which are not all zero. No palette or rows
        // have been set yet, so whatever follows must be the fill itself.
        EXPECT_EQ(std::count(bytes.begin() + 40, bytes.end(), 0),
                  static_cast<std::ptrdiff_t>(c.size - 40))
            << "colour table and rows all zero";
        FinishImage(target);
    }
}

// Pictures whose blocks pass 65536 bytes. In the 300x250 one, the stored row at index 214 covers
// bytes 65264 to 65563, so an offset that wrapped at 16 bits would send the end of that row back
// to the start of the block.
TEST_F(ImageTargetTest, LargeNewRecordsTakeEveryRowAtItsFlatPosition) {
    struct Case {
        const char* name;
        std::int16_t width, height, bitsPerPixel;
        std::size_t stride, pixels;
    };
    const Case cases[] = {
        {"256 colours, 300x250: rows cross 64 KB", 300, 250, 8, 300, 1064},
        {"16 colours, 333x201: padded rows cross 64 KB", 333, 201, 4, 336, 104},
        {"4096 wide, 20 rows", 4096, 20, 8, 4096, 1064},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HGLOBAL block = BeginNew(0, 0, c.width, c.height, c.bitsPerPixel, -1);
        ASSERT_NE(block, 0);
        const Bytes rows = MakeSource(c.width, c.height);
        Deliver(target, c.width, c.height, rows);
        FinishImage(target);
        const Bytes bytes = BlockBytes(block);
        // The loops below index by the expected layout, so a block of another size must stop the
        // test first.
        ASSERT_EQ(bytes.size(), c.pixels + c.stride * c.height);
        // Wrong bytes are counted and reported once, since a check for each pixel could print tens
        // of thousands of failures.
        std::size_t wrong = 0;
        for (int r = 0; r < c.height; ++r) {
            const std::size_t start = c.pixels + static_cast<std::size_t>(c.height - 1 - r) * c.stride;
            for (int col = 0; col < c.width; ++col)
                if (bytes[start + col] != SourcePixel(r, col)) ++wrong;
            // The padding must still be zero: 333 pixels leave 3 such bytes in a stride of 336.
            for (std::size_t pad = c.width; pad < c.stride; ++pad)
                if (bytes[start + pad] != 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// ---------------------------------------------------------------------------------------
// Failure: nothing to write into

TEST_F(ImageTargetTest, NoBlockToBeHadMeansNothingIsCreatedOrWritten) {
    struct Case {
        const char* name;
        std::int16_t width, height, bitsPerPixel;
        DWORD size;
    };
    const Case cases[] = {
        {"16 colours, 10x3", 10, 3, 4, 140},
        {"256 colours, 4x2", 4, 2, 8, 40 + 1024 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits below are set relative to this figure, because records from earlier cases are
        // still held by created_ and count as in use.
        const std::size_t before = GlobalMemoryInUse();

        // One byte short of the record: refused.
        SetGlobalMemoryLimit(before + c.size - 1);
        PrepareImageTarget(target, nullptr, nullptr);
        EXPECT_FALSE(Begun(target, 0, 0, c.width, c.height, c.bitsPerPixel, -1));
        EXPECT_EQ(target.createdBlock, 0);
        EXPECT_EQ(target.targetHeader, nullptr);
        const Bytes triples = MakeTriples(256);
        // A decoder may go on calling after the refusal, so the rest of the sequence runs here
        // with no destination. Each call has to return without writing and without making a block
        // late.
        SetTargetPalette(target, static_cast<std::int16_t>(1 << c.bitsPerPixel), triples.data());
        const Bytes rows = MakeSource(c.width, c.height);
        Deliver(target, c.width, c.height, rows);
        FinishImage(target);
        EXPECT_EQ(target.createdBlock, 0);
        // Nothing was allocated and then forgotten on the way to the refusal.
        EXPECT_EQ(GlobalMemoryInUse(), before);

        // Exactly the record's size: it is made, so the refusal above was the limit's.
        SetGlobalMemoryLimit(before + c.size);
        PrepareImageTarget(target, nullptr, nullptr);
        EXPECT_TRUE(Begun(target, 0, 0, c.width, c.height, c.bitsPerPixel, -1));
        const HGLOBAL block = target.createdBlock;
        EXPECT_NE(block, 0);
        // This block did not come from BeginNew, so it is handed to TearDown by hand.
        if (block != 0) created_.push_back(block);
        FinishImage(target);
        SetGlobalMemoryLimit(0);
    }
}

// A caller's record is used only at 8 bits a pixel. At other depths BeginImage refuses, and the
// palette and row calls that follow must leave the record as it was.
TEST_F(ImageTargetTest, CallerRecordNotEightBitsIsLeftAlone) {
    struct Case {
        const char* name;
        int width, height;
        WORD bitCount;
        DWORD clrUsed;
    };
    const Case cases[] = {
        {"1 bit", 32, 4, 1, 0},
        {"4 bits", 8, 4, 4, 0},
        {"16 bits", 4, 4, 16, 0},
        {"24 bits", 4, 4, 24, 0},
        {"24 bits with a table", 4, 4, 24, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerRecord record(c.width, c.height, c.bitCount, c.clrUsed);
        ASSERT_TRUE(record.ok());
        const Bytes before = record.Snapshot();
        // Compared afterwards to show that a refused record is not replaced by a newly created
        // one.
        const std::size_t memoryBefore = GlobalMemoryInUse();

        PrepareImageTarget(target, record.header(), record.bits());
        // The 4x4 picture fits at (0, 0) in each of these records, so the depth is the one reason
        // left for the refusal.
        EXPECT_FALSE(Begun(target, 0, 0, 4, 4, 4, -1));
        const Bytes triples = MakeTriples(16);
        SetTargetPalette(target, 16, triples.data());
        Deliver(target, 4, 4, MakeSource(4, 4));
        FinishImage(target);

        EXPECT_EQ(target.createdBlock, 0);
        EXPECT_EQ(GlobalMemoryInUse(), memoryBefore);
        EXPECT_EQ(Differences(before, record.Snapshot()), "");
    }
}

// ---------------------------------------------------------------------------------------
// The colour table

TEST_F(ImageTargetTest, PaletteFillsOnlyTheEntriesTheRecordHoldsInBlueGreenRedOrder) {
    // Says which record a case writes its palette into: a new one of 16 or 256 colours, or a 64x20
    // canvas whose biClrUsed is 256, 0 or 16.
    enum class Record { New16, New256, Canvas256, Canvas256ClrUsed0, Canvas16Entries };
    struct Case {
        const char* name;
        Record record;
        std::int16_t bitsPerPixel;
        std::int16_t count;
        int written;  // entries that change
    };
    // The number written is the smaller of the count offered and the table's size, and 0 for a
    // negative count. On a canvas of 256 entries, a 16-colour picture leaves entries 16 to 255
    // alone.
    const Case cases[] = {
        {"new 256-colour record, all 256", Record::New256, 8, 256, 256},
        {"new 16-colour record, 16", Record::New16, 4, 16, 16},
        {"new 16-colour record offered 256: its 16 only", Record::New16, 4, 256, 16},
        {"new record, count 0", Record::New256, 8, 0, 0},
        {"new record, negative count", Record::New256, 8, -5, 0},
        {"canvas, 16-colour picture: entries 0 to 15 only", Record::Canvas256, 4, 16, 16},
        {"canvas, 256-colour picture", Record::Canvas256, 8, 256, 256},
        {"canvas with biClrUsed 0 takes 256", Record::Canvas256ClrUsed0, 8, 256, 256},
        {"8-bit canvas with a 16-entry table offered 256", Record::Canvas16Entries, 8, 256, 16},
        {"canvas, count 1", Record::Canvas256, 4, 1, 1},
    };
    const Bytes triples = MakeTriples(256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled for the canvas cases alone; it has to outlive start, which points into its block,
        // and both end with the loop turn.
        std::optional<CallerRecord> record;
        BYTE* start = nullptr;       // first byte compared
        std::size_t tableAt = 0;     // table position from start
        std::size_t length = 0;
        // A new record here has 16 * 4 table bytes at 40 and then 100 rows of 12 bytes, 1304 in
        // all. If 256 entries were written to it, they would end at 1064, still inside the block.
        if (c.record == Record::New16 || c.record == Record::New256) {
            // Tall enough that entries written past the table would still land in the
            // block, where the comparison sees them.
            const HGLOBAL block = BeginNew(0, 0, 9, 100, c.bitsPerPixel, -1);
            ASSERT_NE(block, 0);
            // FinishImage has not run, so the block is still locked and this address is good until
            // the end of the loop turn.
            start = reinterpret_cast<BYTE*>(target.targetHeader);
            tableAt = 40;
            length = GlobalSize(block);
        } else {
            // With biClrUsed 0 CallerRecord still lays out 256 entries, so a target that takes the
            // full table stays within it.
            const DWORD clrUsed = c.record == Record::Canvas256          ? 256
                                  : c.record == Record::Canvas256ClrUsed0 ? 0
                                                                          : 16;
            record.emplace(64, 20, 8, clrUsed);
            ASSERT_TRUE(record->ok());
            PrepareImageTarget(target, record->header(), record->bits());
            ASSERT_TRUE(Begun(target, 3, 2, 20, 4, c.bitsPerPixel, -1));
            // Steps back over the front guard to the first byte of the block, since EntryIndex
            // counts from there.
            start = reinterpret_cast<BYTE*>(record->header()) - CallerRecord::kGuard;
            tableAt = record->EntryIndex(0);
            length = record->Snapshot().size();
        }
        // The two copies enclose the palette call alone, so each difference between them is its
        // doing.
        const Bytes before(start, start + length);
        SetTargetPalette(target, c.count, triples.data());
        const Bytes after(start, start + length);

        Bytes expected = before;
        for (int i = 0; i < c.written; ++i) {
            BYTE* entry = expected.data() + tableAt + 4 * static_cast<std::size_t>(i);
            entry[0] = static_cast<BYTE>(30 + 3 * i);  // blue: third byte of the triple
            entry[1] = static_cast<BYTE>(20 + 3 * i);  // green
            entry[2] = static_cast<BYTE>(10 + 3 * i);  // red: first byte
            entry[3] = 0;
        }
        EXPECT_EQ(Differences(expected, after), "");
        if (c.written > 0) {
            // The triple 10, 20, 30 becomes the entry bytes 30, 20, 10, 0.
            EXPECT_EQ(after[tableAt], 30);
            EXPECT_EQ(after[tableAt + 1], 20);
            EXPECT_EQ(after[tableAt + 2], 10);
            EXPECT_EQ(after[tableAt + 3], 0);
        }
        // Gives back the lock on a new record before the next case begins another.
        FinishImage(target);
    }
}

// ---------------------------------------------------------------------------------------
// Rows into a caller's record

TEST_F(ImageTargetTest, CallerRecordTakesRowsCutAtEveryEdge) {
    struct Case {
        const char* name;
        int recordWidth, recordHeight;
        std::int16_t x, y, width, height, bitsPerPixel, transparent;
    };
    // Right and bottom cuts limit how much is written: at x 600 there are 40 columns left, and at
    // y 470 there are 10 rows. Left and top cuts also move the start in the source. The 10x6
    // records have two padding bytes a row, where an overrun of one or two pixels would hide if
    // padding were not compared.
    const Case cases[] = {
        {"inside the canvas", 640, 480, 100, 50, 64, 8, 8, -1},
        {"at the top-left corner", 640, 480, 0, 0, 17, 5, 8, -1},
        {"right edge: x 600 width 100", 640, 480, 600, 10, 100, 6, 8, -1},
        {"x at the right edge writes nothing", 640, 480, 640, 10, 100, 6, 8, -1},
        {"x past the right edge writes nothing", 640, 480, 700, 10, 50, 5, 8, -1},
        {"bottom edge: 20 rows at y 470", 640, 480, 0, 470, 32, 20, 8, -1},
        {"y at the bottom writes nothing", 640, 480, 5, 480, 16, 7, 8, -1},
        {"top edge: y -5", 640, 480, 20, -5, 24, 12, 8, -1},
        {"wholly above the top", 640, 480, 20, -12, 24, 12, 8, -1},
        {"left edge: x -10", 640, 480, -10, 30, 40, 9, 8, -1},
        {"left edge on the bottom rows", 640, 480, -30, 476, 50, 4, 8, -1},
        {"left edge on the top rows", 640, 480, -3, -1, 8, 3, 8, -1},
        {"wholly left of column 0", 640, 480, -100, 40, 100, 4, 8, -1},
        {"wider than the canvas from the left", 640, 480, -10, 100, 700, 3, 8, -1},
        {"taller than the canvas", 640, 480, 300, -10, 8, 500, 8, -1},
        {"16 colours with key 5", 640, 480, 33, 77, 50, 13, 4, 5},
        {"bottom-right corner with key 0", 640, 480, 630, 475, 16, 9, 8, 0},
        {"small padded record: cut on the right", 10, 6, 7, 1, 9, 3, 8, -1},
        {"small padded record: cut on every side", 10, 6, -3, -2, 16, 10, 8, -1},
        {"small padded record: bottom-left", 10, 6, -2, 4, 5, 5, 8, -1},
        {"small padded record: one pixel in the last column", 10, 6, 9, 5, 1, 1, 8, -1},
        {"small padded record: one pixel left of column 0", 10, 6, -1, 2, 1, 3, 8, -1},
        {"record one pixel wide", 1, 5, 0, 1, 3, 3, 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerRecord record(c.recordWidth, c.recordHeight);
        ASSERT_TRUE(record.ok());
        // Taken before anything is begun, so a change made by BeginImage itself would count as a
        // difference too.
        const Bytes before = record.Snapshot();
        const Bytes rows = MakeSource(c.width, c.height);

        PrepareImageTarget(target, record.header(), record.bits());
        ASSERT_TRUE(Begun(target, c.x, c.y, c.width, c.height, c.bitsPerPixel, c.transparent));
        Deliver(target, c.width, c.height, rows);
        FinishImage(target);

        // Pictures cut to nothing must not lead to a new record either; the caller's record was
        // begun and simply receives no pixels.
        EXPECT_EQ(target.createdBlock, 0);
        const Bytes expected =
            record.Expected(before, c.x, c.y, c.width, c.height, rows, c.transparent);
        // The comparison covers guards, header, table and padding. A row begun 30 columns left of
        // the canvas on its bottom line would otherwise damage the end of the colour table unseen.
        EXPECT_EQ(Differences(expected, record.Snapshot()), "");
    }
}

// The edge cases again, counted row by row, so that a failure names the rows that went wrong.
TEST_F(ImageTargetTest, CanvasEdgesLandTheNamedRowsAndColumns) {
    // The three blocks below share this record but touch separate rows, 200 to 202, 470 to 479 and
    // 0 to 2, and each takes its own copy first.
    CallerRecord record(640, 480);
    ASSERT_TRUE(record.ok());

    // The count is exact because the canvas fill is at least 200 and the pictures stay below it: a
    // written pixel cannot happen to keep its old value.
    auto changedInRow = [&](const Bytes& before, const Bytes& after, int row) {
        int changed = 0;
        for (std::size_t col = 0; col < 640; ++col)
            if (before[record.PixelIndex(row, col)] != after[record.PixelIndex(row, col)]) ++changed;
        return changed;
    };

    {
        SCOPED_TRACE("x 600, width 100: 40 pixels a row, columns 600 to 639");
        const Bytes before = record.Snapshot();
        const Bytes rows = MakeSource(100, 3);
        PrepareImageTarget(target, record.header(), record.bits());
        ASSERT_TRUE(Begun(target, 600, 200, 100, 3, 8, -1));
        Deliver(target, 100, 3, rows);
        const Bytes after = record.Snapshot();
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(changedInRow(before, after, 200 + r), 40) << "row " << 200 + r;
            for (int col = 600; col < 640; ++col)
                EXPECT_EQ(after[record.PixelIndex(200 + r, col)], SourcePixel(r, col - 600));
        }
        // The rows just above and below the picture are where a placement one row off would show.
        EXPECT_EQ(changedInRow(before, after, 199), 0);
        EXPECT_EQ(changedInRow(before, after, 203), 0);
    }
    {
        SCOPED_TRACE("20 rows at y 470: the first 10 land on rows 470 to 479");
        const Bytes before = record.Snapshot();
        const Bytes rows = MakeSource(16, 20);
        PrepareImageTarget(target, record.header(), record.bits());
        ASSERT_TRUE(Begun(target, 0, 470, 16, 20, 8, -1));
        Deliver(target, 16, 20, rows);
        const Bytes after = record.Snapshot();
        for (int r = 0; r < 10; ++r) {
            EXPECT_EQ(changedInRow(before, after, 470 + r), 16);
            EXPECT_EQ(after[record.PixelIndex(470 + r, 0)], SourcePixel(r, 0));
        }
        // The row above the picture; together with the check below, it bounds the write on both
        // sides.
        EXPECT_EQ(changedInRow(before, after, 469), 0);
        // The bottom row begins the pixel area, so all bytes before it are guard, header and
        // table. Row 480, if it were written, would start 640 bytes earlier and fall straight into
        // the colour table.
        EXPECT_EQ(Differences(Bytes(before.begin(), before.begin() + record.PixelIndex(479, 0)),
                              Bytes(after.begin(), after.begin() + record.PixelIndex(479, 0))),
                  "")
            << "nothing before the bottom row: header and table intact";
    }
    {
        SCOPED_TRACE("y -5: the sixth row lands on the top row");
        const Bytes before = record.Snapshot();
        const Bytes rows = MakeSource(16, 8);
        PrepareImageTarget(target, record.header(), record.bits());
        ASSERT_TRUE(Begun(target, 0, -5, 16, 8, 8, -1));
        Deliver(target, 16, 8, rows);
        const Bytes after = record.Snapshot();
        // Of the 8 rows, 5 lie above the canvas, so rows 5, 6 and 7 of the source land on rows 0,
        // 1 and 2.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 16; ++col)
                EXPECT_EQ(after[record.PixelIndex(r, col)], SourcePixel(r + 5, col));
        EXPECT_EQ(changedInRow(before, after, 3), 0);
        // The stride is 640 here, so this is the first byte after the last stored row, where the
        // rear guard begins. Source row 4, if it were not skipped, would be written from this
        // place.
        const std::size_t end = record.PixelIndex(0, 640);
        EXPECT_EQ(Differences(Bytes(before.begin() + end, before.end()),
                              Bytes(after.begin() + end, after.end())),
                  "")
            << "nothing after the top row";
    }
}

// The first column of cases is the key as the caller passes it and the second is the pixel value
// that it must hold back. A key works by its low byte, apart from -1, which switches the test for
// it off.
TEST_F(ImageTargetTest, TransparentKeyLeavesItsPixelsUnwritten) {
    struct Case {
        const char* name;
        std::int16_t transparent;
        int keyPixel;  // the source value left unwritten, or -1 for none
    };
    const Case cases[] = {
        {"key 5", 5, 5},
        {"key 261 acts as 5", 261, 5},
        {"key 255", 255, 255},
        {"key 0", 0, 0},
        {"key -2 acts as 254", -2, 254},
        {"-1 writes every pixel", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerRecord record(640, 480);
        ASSERT_TRUE(record.ok());
        const Bytes before = record.Snapshot();
        // Every value 0 to 255 in each row, shifted by the row.
        constexpr int kWidth = 256, kHeight = 4;
        Bytes rows(kWidth * kHeight);
        // Wrapping at 256 puts each value in a row exactly once: with key 5, row 0 has it in
        // column 5 and row 1 in column 211, since 211 + 50 = 261.
        for (int r = 0; r < kHeight; ++r)
            for (int col = 0; col < kWidth; ++col) rows[r * kWidth + col] = static_cast<BYTE>(col + 50 * r);

        PrepareImageTarget(target, record.header(), record.bits());
        ASSERT_TRUE(Begun(target, 100, 7, kWidth, kHeight, 8, c.transparent));
        Deliver(target, kWidth, kHeight, rows);
        FinishImage(target);

        const Bytes after = record.Snapshot();
        int unwritten = 0;
        for (int r = 0; r < kHeight; ++r)
            for (int col = 0; col < kWidth; ++col) {
                const std::size_t at = record.PixelIndex(7 + r, 100 + static_cast<std::size_t>(col));
                const BYTE source = rows[r * kWidth + col];
                if (source == c.keyPixel) {
                    EXPECT_EQ(after[at], before[at]) << "row " << r << " column " << col;
                    ++unwritten;
                } else {
                    EXPECT_EQ(after[at], source) << "row " << r << " column " << col;
                }
            }
        // One pixel of each row matches the key, so the four rows leave four pixels; with -1 there
        // must be none.
        EXPECT_EQ(unwritten, c.keyPixel < 0 ? 0 : kHeight);
        // The loop above looked at the picture's area; this covers the rest of the block as well.
        EXPECT_EQ(Differences(record.Expected(before, 100, 7, kWidth, kHeight, rows, c.transparent),
                              after),
                  "");
    }
}

// Groups of 4, 1 and 3 rows: every row moves the next one down by one, whether it was written,
// cut at an edge or skipped.
TEST_F(ImageTargetTest, GroupsOfAnySizeLandRowAfterRow) {
    struct Case {
        const char* name;
        bool intoCanvas;
        std::int16_t x, y;
    };
    // Canvas 640x480; the picture is 50 wide and 8 high, 16 colours.
    const Case cases[] = {
        {"new record", false, 5, 6},
        {"canvas, rows written", true, 10, 20},
        {"canvas, the first rows above the top", true, 10, -5},
        {"canvas, the last rows below the bottom", true, 10, 475},
        {"canvas, cut on the right", true, 610, 20},
        {"canvas, cut on the left", true, -20, 20},
    };
    constexpr int kWidth = 50, kHeight = 8;
    const Bytes rows = MakeSource(kWidth, kHeight);
    // The groups start at source rows 0, 4 and 5. The single row between the others shows whether
    // the target moves on by the number of rows it was given and not by a fixed four.
    auto putGroups = [&rows, this] {
        PutRows(target, kWidth, 4, rows.data());
        PutRows(target, kWidth, 1, rows.data() + 4 * kWidth);
        PutRows(target, kWidth, 3, rows.data() + 5 * kWidth);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.intoCanvas) {
            CallerRecord record(640, 480);
            ASSERT_TRUE(record.ok());
            const Bytes before = record.Snapshot();
            PrepareImageTarget(target, record.header(), record.bits());
            ASSERT_TRUE(Begun(target, c.x, c.y, kWidth, kHeight, 4, -1));
            putGroups();
            FinishImage(target);
            EXPECT_EQ(Differences(record.Expected(before, c.x, c.y, kWidth, kHeight, rows, -1),
                                  record.Snapshot()),
                      "");
        } else {
            const HGLOBAL block = BeginNew(c.x, c.y, kWidth, kHeight, 4, -1);
            ASSERT_NE(block, 0);
            putGroups();
            FinishImage(target);
            const Bytes placed = BlockBytes(block);
            // Rows of 50 pixels are padded to 52 bytes, and the 16-entry table puts the first of
            // them at 104. The x 5 and y 6 of the case must not appear in any of this.
            constexpr std::size_t kStride = 52, kPixels = 40 + 4 * 16;
            for (int r = 0; r < kHeight; ++r)
                EXPECT_TRUE(std::equal(rows.begin() + r * kWidth, rows.begin() + (r + 1) * kWidth,
                                       placed.begin() + static_cast<std::ptrdiff_t>(
                                                            kPixels + (kHeight - 1 - r) * kStride)))
                    << "row " << r;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The keyed row copy

TEST(CopyRowKeyedTest, EveryByteOfEveryShortRowIsExamined) {
    constexpr int kGuard = 8;
    // 5, 0x0105 and 0xFF05 all stand for the byte 5. 0x00FF is a real key of 255, to be told apart
    // from 0xFFFF, which means none.
    const WORD keys[] = {5, 0x0105, 0x00FF, 0x0000, 0xFF05};
    for (WORD key : keys) {
        const BYTE keyByte = static_cast<BYTE>(key & 0xFF);
        // Lengths 1 to 16 with each position tried singly reach both whole groups of pixels and
        // the odd ones at the end, should a copy handle several at a time.
        for (UINT count = 1; count <= 16; ++count) {
            // For each position: only it keyed, and only it not keyed.
            for (UINT position = 0; position < count; ++position) {
                for (bool onlyThisKeyed : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << "key " << key << " count " << count
                                                      << " position " << position
                                                      << (onlyThisKeyed ? " keyed" : " unkeyed"));
                    BYTE source[16 + kGuard];
                    BYTE destination[16 + kGuard];
                    for (UINT i = 0; i < 16 + kGuard; ++i) {
                        // The two equalities turn the pattern round: when onlyThisKeyed is true,
                        // just the one position holds the key, and when it is false, all but that
                        // one do.
                        const bool keyed = (i == position) == onlyThisKeyed;
                        // Unkeyed bytes run from 0x40 to 0x57 and the old destination from 0x80 to
                        // 0x97. Neither range holds a key byte or meets the other, so each result
                        // tells where it came from.
                        source[i] = keyed ? keyByte : static_cast<BYTE>(0x40 + i);
                        destination[i] = static_cast<BYTE>(0x80 + i);
                    }
                    CopyRowKeyed(destination, source, count, key);
                    // Eight bytes past the longest row are checked as well, so a copy that goes
                    // beyond count shows.
                    for (UINT i = 0; i < 16 + kGuard; ++i) {
                        const bool keyed = (i == position) == onlyThisKeyed;
                        const BYTE expected =
                            i < count && !keyed ? static_cast<BYTE>(0x40 + i) : static_cast<BYTE>(0x80 + i);
                        EXPECT_EQ(destination[i], expected) << "byte " << i;
                    }
                }
            }
        }
    }
}

// Short rows written out by hand, each for one rule of the key. The 13-pixel row has its unkeyed
// pixels at the very end, where a copy working in groups could leave them out.
TEST(CopyRowKeyedTest, NamedRows) {
    struct Case {
        const char* name;
        Bytes source;
        WORD key;
        Bytes expected;  // destination starts as all 0xEE
    };
    const Case cases[] = {
        {"13 pixels, the last four differ from the key",
         {7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 2, 3, 4}, 7,
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4}},
        {"key -1 copies bytes of 255 too", {255, 0, 255, 9, 255}, 0xFFFF, {255, 0, 255, 9, 255}},
        {"key 255 leaves bytes of 255", {255, 0, 255, 9, 255}, 0x00FF, {0xEE, 0, 0xEE, 9, 0xEE}},
        {"only the low 8 bits of the key count", {5, 4, 5, 6}, 0x0105, {0xEE, 4, 0xEE, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four more bytes than the row, still 0xEE afterwards if the copy stops at the count.
        Bytes destination(c.source.size() + 4, 0xEE);
        CopyRowKeyed(destination.data(), c.source.data(), static_cast<UINT>(c.source.size()), c.key);
        Bytes expected = c.expected;
        // Extends the hand-written row by the same untouched tail, so that both vectors have one
        // length.
        expected.resize(destination.size(), 0xEE);
        EXPECT_EQ(destination, expected);
    }
}

// With no key each byte is copied, and a count of 0 writes nothing.
TEST(CopyRowKeyedTest, UnkeyedCopyOfEveryLengthStopsAtTheCount) {
    for (UINT count = 0; count <= 17; ++count) {
        SCOPED_TRACE(count);
        BYTE source[24];
        BYTE destination[24];
        for (UINT i = 0; i < 24; ++i) {
            // Byte 3 is 0xFF, the low byte of kNoKey. A copy that compared low bytes without first
            // looking for the no-key value would leave it out.
            source[i] = static_cast<BYTE>(i == 3 ? 0xFF : 0x40 + i);
            destination[i] = static_cast<BYTE>(0x80 + i);
        }
        CopyRowKeyed(destination, source, count, kNoKey);
        for (UINT i = 0; i < 24; ++i)
            EXPECT_EQ(destination[i], i < count ? source[i] : static_cast<BYTE>(0x80 + i)) << "byte " << i;
    }
}

TEST(CopyRowKeyedTest, RowsStraddling64KBoundaryAreCopiedWhole) {
    constexpr DWORD kSize = 131072;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSize);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    Bytes source(4000);
    // The period of 251 divides no power of two, so a piece taken from 256 or 65536 bytes away
    // does not match by chance.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i % 251);
    for (WORD key : {kNoKey, WORD{17}}) {
        SCOPED_TRACE(key);
        // Filled again for each key, so the second run does not see what the first one copied.
        std::memset(bytes, 0xEE, kSize);
        // The row starts at 63537, has 1999 bytes before the 65536 boundary and 2001 after it. The
        // odd start also keeps the crossing away from any whole group of pixels.
        const std::size_t at = 65536 - 1999;
        CopyRowKeyed(bytes + at, source.data(), static_cast<UINT>(source.size()), key);
        std::size_t wrong = 0;
        // Goes through all 131072 bytes, because an offset that wrapped at the boundary would
        // write near the start of the block, far from the row.
        for (std::size_t i = 0; i < kSize; ++i) {
            BYTE expected = 0xEE;
            if (i >= at && i < at + source.size() && (key == kNoKey || source[i - at] != 17))
                expected = source[i - at];
            if (bytes[i] != expected) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

// ---------------------------------------------------------------------------------------
// The caller's own buffer of rows

TEST(CallerPixelsBytesTest, RowsAtTheStrideUpToTheLargestSize) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // kHalf - 1 rows at a stride of kHalf + 1, the last only as long as its row of kHalf + 1
    // bytes, end exactly at kMax: (kHalf - 1) x (kHalf + 1) = kHalf^2 - 1.
    constexpr std::size_t kHalf = std::size_t{1} << (std::numeric_limits<std::size_t>::digits / 2);
    struct Case {
        const char* name;
        std::size_t width, height, stride, bytesPerPixel, bytes;
    };
    // The size is the stride times the rows before the last, plus the last row's own bytes: 6 * 13
    // + 13 = 91. Zero stands for refusal, whether for no pixels, a stride shorter than a row or a
    // size beyond kMax. With a single row the stride adds nothing, so 1000 still gives 13.
    const Case cases[] = {
        {"stride equal to the row", 13, 7, 13, 1, 6 * 13 + 13},
        {"stride one short of the row", 13, 7, 12, 1, 0},
        {"four bytes a pixel", 13, 7, 52, 4, 6 * 52 + 52},
        {"stride one short of four-byte pixels", 13, 7, 51, 4, 0},
        {"no rows", 13, 0, 13, 1, 0},
        {"no columns", 0, 7, 13, 1, 0},
        {"one row: the stride does not count", 13, 1, 1000, 1, 13},
        {"ends at the largest size", kHalf + 1, kHalf - 1, kHalf + 1, 1, kMax},
        {"one row more passes it", kHalf + 1, kHalf, kHalf + 1, 1, 0},
        {"the widest row of four-byte pixels", kMax / 4, 1, kMax / 4 * 4, 4, kMax / 4 * 4},
        {"one pixel wider", kMax / 4 + 1, 1, kMax, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallerPixelsBytes(c.width, c.height, c.stride, c.bytesPerPixel), c.bytes);
    }
}

// The picture's own height bounds the rows: rows handed on past it leave the buffer alone.
TEST(CallerPixelsTest, RowsPastThePicturesHeightAreNotWritten) {
    constexpr int kWidth = 5, kHeight = 3;
    // Five pixels in a stride of eight leave a gap of three after each row but the last.
    constexpr std::size_t kStride = 8, kGuard = 16;
    for (bool rgba : {false, true}) {
        SCOPED_TRACE(rgba ? "red, green, blue, alpha" : "indices");
        const std::size_t bytesPerPixel = rgba ? 4 : 1;
        const std::size_t stride = kStride * bytesPerPixel;
        // The size ends at the last pixel and not at a full stride: 2 * 8 + 5 = 21 bytes for
        // indices and 2 * 32 + 20 = 84 for four-byte pixels. The guard therefore begins right
        // behind the picture.
        const std::size_t size = CallerPixelsBytes(kWidth, kHeight, stride, bytesPerPixel);
        ASSERT_NE(size, 0u);
        Bytes buffer(size + kGuard, 0xEE);
        const CallerPixels pixels{buffer.data(), stride, size, nullptr, rgba, false};
        ImageTargetState target{};
        PrepareImageTarget(target, pixels);
        ASSERT_TRUE(Begun(target, 0, 0, kWidth, kHeight, 8, -1));
        const Bytes triples = MakeTriples(256);
        SetTargetPalette(target, 256, triples.data());
        // Two rows more than the picture has, so the source itself is long enough for all that is
        // handed on.
        const Bytes rows = MakeSource(kWidth, kHeight + 2);
        // This group crosses the end of the picture: rows 0 to 2 are written and row 3 is dropped.
        // The single row after it starts beyond the end.
        PutRows(target, kWidth, 4, rows.data());
        PutRows(target, kWidth, 1, rows.data() + 4 * kWidth);
        FinishImage(target);

        Bytes expected(size + kGuard, 0xEE);
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c) {
                const BYTE index = rows[static_cast<std::size_t>(r) * kWidth + c];
                // The rows of a caller's buffer run from the top down, unlike those of a DIB, so
                // row r is simply r strides from the start.
                BYTE* at = expected.data() + r * stride + c * bytesPerPixel;
                if (!rgba) {
                    *at = index;
                } else {
                    // The colours keep the order of the triple, red first, where a colour table
                    // entry has blue first. Index 3 becomes 19, 29, 39 and the fixed alpha 255.
                    at[0] = triples[3 * index];
                    at[1] = triples[3 * index + 1];
                    at[2] = triples[3 * index + 2];
                    at[3] = 255;
                }
            }
        // The gaps between rows and the guard must still hold 0xEE, as neither is part of the
        // picture.
        EXPECT_EQ(Differences(expected, buffer), "");
    }
}

// ---------------------------------------------------------------------------------------
// Decodes on different threads

TEST(ImageTargetThreadsTest, EachThreadWritesItsOwnRecord) {
    // Four decodes run at once, each with a state of its own, to show that the target keeps no
    // placement in data shared between threads.
    constexpr int kThreads = 4;
    constexpr int kDecodes = 200;
    struct Result {
        int failedDecodes = 0;
        std::size_t wrongPixels = 0;
    };
    // Sized before the threads start, so the elements do not move, and each thread writes to its
    // own, which needs no lock.
    std::vector<Result> results(kThreads);
    // Holds each thread until all four have arrived, so that their decodes overlap and do not run
    // one after another.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &results, &start] {
            // Different sizes per thread, so that one thread's placement in another's
            // record would land rows in the wrong place.
            const int width = 20 + 8 * t;
            const int height = 30 + 5 * t;
            const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
            const Bytes rows = MakeSource(width, height);
            ImageTargetState target{};
            start.arrive_and_wait();
            for (int decode = 0; decode < kDecodes; ++decode) {
                PrepareImageTarget(target, nullptr, nullptr);
                if (!Begun(target, 0, 0, static_cast<std::int16_t>(width),
                                static_cast<std::int16_t>(height), 8, -1)) {
                    ++results[t].failedDecodes;
                    // A refused start leaves no block to fill or free, so the thread goes straight
                    // to the next decode.
                    continue;
                }
                for (int r = 0; r < height; r += 2) {
                    PutRows(target, static_cast<UINT>(width), 2,
                            rows.data() + static_cast<std::size_t>(r) * width);
                    // Gives the other threads a chance to run in the middle of a decode, when
                    // shared state would do the damage.
                    std::this_thread::yield();
                }
                FinishImage(target);
                const HGLOBAL block = target.createdBlock;
                const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
                // 1064 is the header and 256 table entries, 40 + 1024. The size is tested before
                // the pixels are read, so a block made for another thread's size is counted and
                // not read past its end.
                if (!bytes || GlobalSize(block) != 1064 + stride * height) {
                    ++results[t].failedDecodes;
                } else {
                    for (int r = 0; r < height; ++r)
                        for (int col = 0; col < width; ++col)
                            if (bytes[1064 + (height - 1 - r) * stride + col] != SourcePixel(r, col))
                                ++results[t].wrongPixels;
                }
                // FinishImage gave up the target's lock and this gives up the thread's own, so the
                // block can be freed before the next of the 200 decodes.
                GlobalUnlock(block);
                GlobalFree(block);
            }
        });
    // All threads must have ended before the results are read; the checks then run on the main
    // thread.
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(::testing::Message() << "thread " << t);
        EXPECT_EQ(results[t].failedDecodes, 0);
        EXPECT_EQ(results[t].wrongPixels, 0u);
    }
}

// ---------------------------------------------------------------------------------------
// The end of a decode

TEST_F(ImageTargetTest, FinishImageUnlocksTheCreatedRecordAndKeepsItsHandle) {
    const HGLOBAL block = BeginNew(0, 0, 10, 3, 4, -1);
    ASSERT_NE(block, 0);
    // Taken while the record exists, so an equal figure afterwards means that FinishImage released
    // nothing.
    const std::size_t inUse = GlobalMemoryInUse();
    FinishImage(target);
    EXPECT_EQ(target.createdBlock, block);
    EXPECT_EQ(GlobalSize(block), 140u) << "the record is unlocked, not released";
    EXPECT_EQ(GlobalMemoryInUse(), inUse);
    // Unlocked: one lock and one unlock leave no lock held.
    ASSERT_NE(GlobalLock(block), nullptr);
    // Zero says that this was the last lock. Had FinishImage kept its own, the count would still
    // be above zero here.
    EXPECT_EQ(GlobalUnlock(block), 0);

    // The next decode's preparation forgets it; the caller still owns it.
    PrepareImageTarget(target, nullptr, nullptr);
    // Only the target's note of the handle is cleared. The block itself lives on, as its size
    // shows, and is freed through created_.
    EXPECT_EQ(target.createdBlock, 0);
    EXPECT_EQ(GlobalSize(block), 140u);
}

// With no record of its own, FinishImage has nothing to unlock. It must touch neither the caller's
// canvas, whose lock belongs to the caller, nor the memory in use.
TEST_F(ImageTargetTest, FinishImageWithoutACreatedRecordDoesNothing) {
    struct Case {
        const char* name;
        bool begun;
    };
    const Case cases[] = {
        {"after a decode into the canvas", true},
        {"after a decode that ended before BeginImage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerRecord record(640, 480);
        ASSERT_TRUE(record.ok());
        PrepareImageTarget(target, record.header(), record.bits());
        // The second case stops after the preparation, as a decode does that fails before it knows
        // the picture's size.
        if (c.begun) {
            ASSERT_TRUE(Begun(target, 0, 0, 8, 4, 4, -1));
            Deliver(target, 8, 4, MakeSource(8, 4));
        }
        // Taken after the rows were delivered, so that the comparison shows what FinishImage
        // changes and not what the picture did.
        const Bytes before = record.Snapshot();
        const std::size_t inUse = GlobalMemoryInUse();
        FinishImage(target);
        EXPECT_EQ(target.createdBlock, 0);
        EXPECT_EQ(GlobalMemoryInUse(), inUse);
        EXPECT_EQ(Differences(before, record.Snapshot()), "");
    }
    // No record at all.
    PrepareImageTarget(target, nullptr, nullptr);
    const std::size_t inUse = GlobalMemoryInUse();
    FinishImage(target);
    EXPECT_EQ(target.createdBlock, 0);
    EXPECT_EQ(GlobalMemoryInUse(), inUse);
}

}  // namespace
}  // namespace mirelbok
