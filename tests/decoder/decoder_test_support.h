// What the decoder's tests share: files in a per-test folder, and a decode that reads the
// result back into plain values and checks that nothing was left open or allocated.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "target/packed_dib.h"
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

// A new picture as the decoder made it, copied out of its block (which is then freed).
struct DecodedPicture {
    bool created = false;
    DWORD blockSize = 0;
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

// Decodes `path` into a new picture. Checks that the call closed every file it opened,
// freed its work area and left the new block unlocked.
inline DecodedPicture DecodeToNewPicture(const std::string& path, std::int16_t x = -1,
                                         std::int16_t y = -1, std::int16_t transparent = -1) {
    const int filesBefore = OpenFileCount();
    const std::size_t memoryBefore = GlobalMemoryInUse();
    const HGLOBAL handle = DecodePiFile(path.c_str(), nullptr, nullptr, x, y, transparent);

    DecodedPicture picture;
    picture.report = LastPiDecodeReport();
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

inline DecodedPicture DecodeBytes(const Bytes& file, std::int16_t x = -1, std::int16_t y = -1,
                                  std::int16_t transparent = -1) {
    TestFolder folder;
    return DecodeToNewPicture(folder.Write("picture.pi", file), x, y, transparent);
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

}  // namespace mirelbok::testing
