// Blocks that cannot be had: no work area, no room for the new picture. Nothing is decoded
// into missing memory, the file is closed and everything obtained is released; bytes in
// memory fail the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

// The tests sit one byte on either side of this size: a decode given one byte less must report
// kPiNoWorkArea, and a decode given this much plus the record must succeed. It therefore has to
// equal what the decoder asks for, to the byte.
constexpr std::size_t kWorkAreaSize = 131072;

// Caps the memory of all blocks for one test and lifts the cap again, whatever happens.
// The room must not be 0 when nothing is in use: a cap of 0 means none.
class MemoryLimit {
public:
    explicit MemoryLimit(std::size_t bytesMore) {
        // The cap counts the total in use, so the room is added to what is already held at this
        // moment.
        SetGlobalMemoryLimit(GlobalMemoryInUse() + bytesMore);
    }
    // Lifting sets no cap at all rather than the one before, so two of these must not be nested.
    ~MemoryLimit() { SetGlobalMemoryLimit(0); }
};

Bytes SmallPicture(int width, int height, int planes) {
    PiHeaderFields fields = PiHeaderOfSize(width, height, planes);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    // Values stay within 0 to 15, which fits the 4-plane pictures as well as the 8-plane ones.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 16);
    return WritePiFile(fields, pixels);
}

std::size_t RecordSize(int width, int height, int planes) {
    // A 40-byte header, 4 bytes for each of the 2^planes colours, then one byte a pixel with rows
    // rounded up to a multiple of 4, even at 4 planes. For 10x3 with 4 planes: 40 + 64 + 12 * 3 =
    // 140.
    return 40 + (4u << planes) + static_cast<std::size_t>((width + 3) & ~3) * height;
}

TEST(MemoryFailureTest, NoWorkArea) {
    const Bytes file = SmallPicture(10, 3, 4);
    for (Source source : kBothSources) {
        // The smallest room that still counts as a cap, and one byte too few.
        for (std::size_t more : {std::size_t{1}, kWorkAreaSize - 1}) {
            SCOPED_TRACE(std::string(SourceName(source)) + ", room for " + std::to_string(more) +
                         " bytes");
            DecodedPicture picture;
            {
                MemoryLimit limit(more);
                picture = DecodeFrom(source, file);
            }
            EXPECT_FALSE(picture.created);
            EXPECT_EQ(picture.report.status, kPiNoWorkArea);
            EXPECT_FALSE(picture.report.begun);
        }
    }
}

TEST(MemoryFailureTest, NoWorkAreaLeavesTheCallersRecordAlone) {
    TestFolder folder;
    const Bytes file = SmallPicture(10, 3, 4);
    const std::string path = folder.Write("picture.pi", file);
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        // Header, 256 colours of 4 bytes, and 3 rows of 10 pixels padded to 12. The filler 0x77
        // makes a stray write show up in the comparison at the end.
        std::vector<std::uint8_t> record(40 + 1024 + 12 * 3, 0x77);
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = 12;
        header.biHeight = 3;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biClrUsed = 256;
        std::memcpy(record.data(), &header, sizeof header);
        // Taken after the header is in place, so the comparison covers header, colours and pixels
        // alike.
        const std::vector<std::uint8_t> before = record;
        auto* target = reinterpret_cast<BITMAPINFOHEADER*>(record.data());
        BYTE* bits = record.data() + 40 + 1024;
        const int files = OpenFileCount();
        HGLOBAL result;
        PiDecodeReport report{};
        {
            MemoryLimit limit(kWorkAreaSize - 1);
            if (source == Source::kFile) {
                result = DecodePiFile(path.c_str(), target, bits, 0, 0, -1, report);
            } else {
                result = DecodePiSource(MemorySource(file.data(), file.size()), target, bits, 0,
                                        0, -1, report);
            }
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(report.status, kPiNoWorkArea);
        EXPECT_EQ(OpenFileCount(), files);
        EXPECT_EQ(record, before);
    }
}

TEST(MemoryFailureTest, NoRoomForTheNewPicture) {
    // Only width 10 needs row padding; the 640x400 record, 256104 bytes, is larger than the work
    // area itself.
    const struct { int width, height, planes; } cases[] = {{10, 3, 4}, {64, 64, 8}, {640, 400, 4}};
    for (Source source : kBothSources) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(SourceName(source)) + ", " + std::to_string(c.width) + "x" +
                         std::to_string(c.height));
            const Bytes file = SmallPicture(c.width, c.height, c.planes);
            const std::size_t record = RecordSize(c.width, c.height, c.planes);
            DecodedPicture picture;
            {
                // One byte short of both blocks together, 131211 for the first case. The work area
                // fits and the record does not, so the status must differ from kPiNoWorkArea; this
                // holds only while the work area is obtained first and kept while the record is
                // requested.
                MemoryLimit limit(kWorkAreaSize + record - 1);
                picture = DecodeFrom(source, file);
            }
            EXPECT_FALSE(picture.created);
            EXPECT_EQ(picture.report.status, MIRELBOK_NO_MEMORY);

            // With room for exactly the record the same file decodes.
            {
                MemoryLimit limit(kWorkAreaSize + record);
                picture = DecodeFrom(source, file);
            }
            EXPECT_TRUE(picture.created);
            EXPECT_EQ(picture.report.status, kPiOk);
            EXPECT_TRUE(picture.report.complete);
        }
    }
}

TEST(MemoryFailureTest, ManyDecodesKeepNothing) {
    TestFolder folder;
    const std::string good = folder.Write("good.pi", SmallPicture(33, 9, 8));
    Bytes bad = SmallPicture(33, 9, 8);
    // Just the second byte changes, so this file exists and can be opened but is refused for its
    // content, while missing.pi is never written at all.
    bad[1] = 'I';
    const std::string refused = folder.Write("bad.pi", bad);
    const std::string missing = (folder.path() / "missing.pi").string();
    // Both baselines are read after the files are written, so the final counts reflect the decodes
    // alone.
    const int files = OpenFileCount();
    const std::size_t memory = GlobalMemoryInUse();
    for (int i = 0; i < 200; ++i) {
        const HGLOBAL handle = DecodePiFile(good.c_str(), nullptr, nullptr, -1, -1, -1);
        // Stops the test here, so that a zero handle never reaches GlobalFree.
        ASSERT_NE(handle, 0);
        // The caller owns the returned block; without this, each round would leave a 1388-byte
        // record (40 + 1024 + 36 * 9) in use and the last check would fail.
        GlobalFree(handle);
        EXPECT_EQ(DecodePiFile(refused.c_str(), nullptr, nullptr, -1, -1, -1), 0);
        EXPECT_EQ(DecodePiFile(missing.c_str(), nullptr, nullptr, -1, -1, -1), 0);
    }
    EXPECT_EQ(OpenFileCount(), files);
    EXPECT_EQ(GlobalMemoryInUse(), memory);
}

}  // namespace
}  // namespace mirelbok::testing
