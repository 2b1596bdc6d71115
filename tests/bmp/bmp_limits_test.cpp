// ReadBmpFile at the limits of what it keeps, a case on each side of each edge: colour tables
// cut by the rows down to a single entry, run-length data of a single byte, and run-length
// data around the size of the first block the reader reads it into.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_target/packed_dib.h"
#include "tests/support/bmp_file_builder.h"
#include "bmp/bmp_reader.h"

namespace mirelbok {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using testing::BmpLayout;
using testing::BuildBmpFile;

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kBfOffBits = 10;
constexpr std::size_t kBiSizeImage = 34;

DWORD GetU32(const Bytes& bytes, std::size_t at) {
    DWORD value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
void PutU32(Bytes& bytes, std::size_t at, DWORD value) { std::memcpy(bytes.data() + at, &value, 4); }

// The block ReadBmpFile gives for `file`, copied out and freed; empty when it gives none.
Bytes Load(const Bytes& file) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path path = fs::path(MIRELBOK_FIXTURE_DIR) / "limits" /
                          (std::string(info->test_suite_name()) + "." + info->name() + ".bmp");
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const HGLOBAL handle = ReadBmpFile(path.string().c_str());
    fs::remove(path);
    if (handle == 0) return {};
    const auto* base = static_cast<const BYTE*>(GlobalLock(handle));
    Bytes block(base, base + GlobalSize(handle));
    GlobalUnlock(handle);
    GlobalFree(handle);
    return block;
}

// A 1-bit picture whose header states two colours while the rows begin after `present` of
// them: the entries the rows cut off are black, and with none left the file is refused.
TEST(BmpLimitsTest, ColourTableCutDownToOneEntry) {
    const std::vector<std::uint32_t> pixels = {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1};
    const std::vector<std::uint32_t> table = {0x336699, 0xCCBBAA};
    for (int present : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(present) + " entries before the rows");
        const Bytes file = BuildBmpFile(8, 2, pixels, table, {.bitCount = 1, .tableEntries = present});
        const Bytes block = Load(file);
        if (present == 0) {
            EXPECT_TRUE(block.empty()) << "indices without a single colour are refused";
            continue;
        }
        ASSERT_GE(block.size(), 40u + 8 + 8);
        BITMAPINFOHEADER header;
        std::memcpy(&header, block.data(), sizeof header);
        EXPECT_EQ(DibColourCount(header), 2u);
        const BYTE first[4] = {0x99, 0x66, 0x33, 0};  // blue, green, red, 0
        const BYTE second[4] = {0xAA, 0xBB, 0xCC, 0};
        const BYTE black[4] = {0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(block.data() + 40, first, 4), 0);
        EXPECT_EQ(std::memcmp(block.data() + 44, present == 2 ? second : black, 4), 0);
        // The rows follow the two entries as the file holds them.
        const std::size_t rows = GetU32(file, kBfOffBits);
        EXPECT_EQ(Bytes(block.begin() + 48, block.end()), Bytes(file.begin() + static_cast<long>(rows), file.end()));
    }
}

// A run-length picture of 200 x 100 pixels, whose data may be as long as 80404 bytes (two per
// pixel, two per row end and two to close, doubled), followed by filler up to `dataBytes` bytes
// of data, with biSizeImage 0 so that the rest of the file is the data.
Bytes RunLengthFile(std::size_t dataBytes) {
    std::vector<std::uint32_t> pixels(200 * 100);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>((i / 7) % 5);
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 256; ++i) table.push_back(i * 0x010203);
    Bytes file = BuildBmpFile(200, 100, pixels, table,
                              {.bitCount = 8, .compression = testing::kBmpRle8, .sizeImage = false});
    const std::size_t rows = GetU32(file, kBfOffBits);
    EXPECT_LE(file.size() - rows, dataBytes) << "the picture's own data is longer";
    file.resize(rows + dataBytes, 0x5A);
    return file;
}

// The data is read into a block of 64 KiB that doubles as the file delivers more: every byte up
// to the longest stream the picture can have is kept, on both sides of the first block's end.
TEST(BmpLimitsTest, RunLengthDataAroundTheFirstBlocksSize) {
    for (std::size_t dataBytes : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                                  std::size_t{80404}}) {
        SCOPED_TRACE(std::to_string(dataBytes) + " bytes of data");
        const Bytes file = RunLengthFile(dataBytes);
        const Bytes block = Load(file);
        ASSERT_FALSE(block.empty());
        const std::size_t rows = GetU32(file, kBfOffBits);
        const std::size_t prefix = rows - kFileHeader;  // header and table, as they lie
        ASSERT_EQ(block.size(), prefix + dataBytes);
        EXPECT_EQ(GetU32(block, kBiSizeImage - kFileHeader), dataBytes);
        EXPECT_TRUE(std::equal(block.begin() + static_cast<long>(prefix), block.end(),
                               file.begin() + static_cast<long>(rows)));
    }
}

// One byte of run-length data is a picture, cut short, that painting stops in; none is no
// picture at all.
TEST(BmpLimitsTest, RunLengthDataOfOneByteOrNone) {
    for (std::size_t dataBytes : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(std::to_string(dataBytes) + " bytes of data");
        Bytes file = RunLengthFile(80404);
        const std::size_t rows = GetU32(file, kBfOffBits);
        file.resize(rows + dataBytes);
        const Bytes block = Load(file);
        if (dataBytes == 0) {
            EXPECT_TRUE(block.empty());
            continue;
        }
        ASSERT_EQ(block.size(), rows - kFileHeader + dataBytes);
        EXPECT_EQ(GetU32(block, kBiSizeImage - kFileHeader), dataBytes);
        EXPECT_TRUE(std::equal(block.end() - static_cast<long>(dataBytes), block.end(),
                               file.begin() + static_cast<long>(rows)));
    }
}

}  // namespace
}  // namespace mirelbok
