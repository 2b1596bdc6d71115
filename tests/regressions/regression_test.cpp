// Hostile input: every file of this folder goes through the path fuzzing found it on, and the
// face's placed and packed-DIB decodes, and must give a sane result; the largest picture a header can ask for decodes and gives its memory
// back; a file whose reads fail ends the data instead of serving old bytes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/decoder.h"
#include "fuzz/input_checks.h"
#include "mirelbok/pi.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "window/window_testing.h"
#include "image_target/packed_dib.h"
#include "tests/support/pi_stream_writer.h"
#include "tools/pitool/info.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// --- Hostile inputs -------------------------------------------------------------------------
// The .pi and .bmp files of this folder: inputs fuzzing found, and hand-made ones at the edges
// the team was wary of (length and rank codes of 1 bits up to the end of the file, pictures off
// the canvas, run-length data leaving the picture).

std::vector<fs::path> FoundInputs() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(MIRELBOK_REGRESSION_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".pi" || extension == ".bmp") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The face's placed decode of `file` at the canvas's corners, just off its edges, wholly off
// it and at the far ends of the position's range: no byte outside the canvas's pixels (the
// guards around it, the padding between its rows) is written.
void ExpectPlacedInside(const Bytes& file) {
    constexpr std::uint32_t kWidth = 64, kHeight = 48;
    constexpr std::size_t kStride = 67, kGuard = 64;
    constexpr std::int32_t kFile = MIRELBOK_PI_FROM_FILE;
    const std::pair<std::int32_t, std::int32_t> places[] = {
        {0, 0}, {-5, -5}, {60, 44}, {64, 48}, {-4096, 0}, {0, -65534},
        {-32768, -32768}, {32767, 32767}, {INT32_MIN + 1, INT32_MAX}, {kFile, kFile}};
    for (const auto& [x, y] : places) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        Bytes block(2 * kGuard + (kHeight - 1) * kStride + kWidth, 0x3C);
        mirelbok_pi_image canvas{MIRELBOK_FORMAT_INDEX8, block.data() + kGuard, kStride,
                                 block.size() - 2 * kGuard, {}};
        const mirelbok_pi_placement placement{x, y, kFile};
        mirelbok_pi_decode_placed(file.data(), file.size(), nullptr, &placement, &canvas, kWidth,
                                  kHeight, nullptr);
        bool outsideKept = true;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const bool pixel = i >= kGuard && i < block.size() - kGuard && (i - kGuard) % kStride < kWidth;
            if (!pixel && block[i] != 0x3C) outsideKept = false;
        }
        EXPECT_TRUE(outsideKept) << "the placed decode wrote outside the canvas";
    }
}

// The face's packed DIB of `file` is DecodePiFile's record, byte for byte.
void ExpectDibAsTheViewers(const fs::path& path, const Bytes& file) {
    std::uint8_t* dib = nullptr;
    std::size_t size = 0;
    const int32_t status = mirelbok_pi_decode_dib(file.data(), file.size(), nullptr, &dib, &size, nullptr);
    const HGLOBAL block = DecodePiFile(path.c_str(), nullptr, nullptr, -1, -1, -1);
    ASSERT_EQ(dib != nullptr, block != 0) << mirelbok_status_string(status);
    if (block != 0) {
        const auto* record = static_cast<const std::uint8_t*>(GlobalLock(block));
        EXPECT_EQ(Bytes(dib, dib + size), Bytes(record, record + GlobalSize(block)));
        GlobalUnlock(block);
        GlobalFree(block);
    }
    mirelbok_free(dib);
}

TEST(FoundInputTest, EachIsHandledSanely) {
    const std::vector<fs::path> files = FoundInputs();
    ASSERT_FALSE(files.empty()) << "no inputs in " << MIRELBOK_REGRESSION_DIR;
    const HDC dc = CreateMemoryDC(800, 600);
    ASSERT_NE(dc, 0);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        if (file.extension() == ".pi") {
            EXPECT_STREQ(fuzzing::DecodePiBothWays(file.c_str()), nullptr);
            Bytes head = ReadAll(file);
            head.resize(std::min(head.size(), kInputBufferSize));
            std::string text;
            const std::int32_t status =
                pitool::DescribeHeader("found.pi", head.data(), head.size(), text);
            EXPECT_EQ(status == MIRELBOK_OK, !text.empty());
            const Bytes whole = ReadAll(file);
            ExpectPlacedInside(whole);
            ExpectDibAsTheViewers(file, whole);
        } else {
            EXPECT_STREQ(fuzzing::ReadAndPaintBmp(file.c_str(), dc), nullptr);
        }
    }
    DeleteMemoryDC(dc);
}

// --- The largest pictures ------------------------------------------------------------------

struct LargestCase {
    const char* name;
    int height;     // rows in the file
    bool doubled;   // aspect 2:1
};

void PrintTo(const LargestCase& c, std::ostream* out) { *out << c.name; }

class LargestPictureTest : public ::testing::TestWithParam<LargestCase> {};

// A few bytes ask for 4096 x 32767 (or 4096 x 16383, every row doubled): the first pair and
// one copy of the row above as long as the whole picture. The decode must fill every row of
// the 134 MB record and give all of it back when the caller frees it. The few bytes are
// decoded from memory: what is under test is the record, not the reading of a file.
TEST_P(LargestPictureTest, DecodesAndGivesItsMemoryBack) {
    const LargestCase& c = GetParam();
    PiHeaderFields fields;
    fields.width = 4096;
    fields.height = c.height;
    if (c.doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    PiStreamWriter stream(fields.width, fields.planes);
    stream.Fill(3, 12);
    stream.Copy(PositionCode::Up, std::uint64_t{4096} * static_cast<unsigned>(c.height) / 2);
    Bytes file = WritePiHeader(fields);
    const Bytes& bits = stream.bits().bytes();
    file.insert(file.end(), bits.begin(), bits.end());
    ASSERT_LT(file.size(), 200u) << "the file itself stays tiny";

    const std::size_t memoryBefore = GlobalMemoryInUse();
    PiDecodeReport report{};
    const HGLOBAL block = DecodePiSource(MemorySource(file.data(), file.size()), nullptr, nullptr,
                                         -1, -1, -1, report);
    ASSERT_NE(block, 0);
    EXPECT_EQ(report.status, kPiOk);
    EXPECT_TRUE(report.complete);

    const int rows = c.doubled ? 2 * c.height : c.height;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(DibWidth(*header), 4096);
    EXPECT_EQ(DibHeight(*header), rows);
    const std::size_t rowBytes = std::size_t{4096} * static_cast<std::size_t>(rows);
    EXPECT_GE(GlobalSize(block), kDibHeaderSize + 4 * 16 + rowBytes);
    EXPECT_EQ(GlobalMemoryInUse(), memoryBefore + GlobalSize(block))
        << "the decode kept memory besides the picture";
    // The bottom and the top row hold the first pair repeated: every row was delivered.
    const BYTE* pixels = DibPixels(header);
    for (const std::size_t row : {std::size_t{0}, static_cast<std::size_t>(rows - 1)}) {
        SCOPED_TRACE(row);
        const BYTE* line = pixels + row * 4096;
        EXPECT_EQ(std::count(line, line + 4096, 3), 2048);
        EXPECT_EQ(std::count(line, line + 4096, 12), 2048);
    }
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), 0);
    EXPECT_EQ(GlobalMemoryInUse(), memoryBefore);
    EXPECT_EQ(OpenFileCount(), 0);
}

const LargestCase kLargestCases[] = {
    {"Tallest", 32767, false},
    {"TallestDoubled", 16383, true},
};

INSTANTIATE_TEST_SUITE_P(Headers, LargestPictureTest, ::testing::ValuesIn(kLargestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Reads that fail ------------------------------------------------------------------------

// /proc/self/mem is a regular file whose reads at offset 0 fail (nothing is mapped there),
// as a file on a failing disk fails with EIO: the read gives HFILE_ERROR every time.
TEST(ReadFailureTest, EndsTheDataInsteadOfServingTheLastFillAgain) {
    DecoderState decoder{};
    std::vector<BYTE> buffer(kInputBufferSize, 0xA5);
    decoder.inputBuffer = buffer.data();
    decoder.file = _lopen("/proc/self/mem", OF_READ);
    ASSERT_NE(decoder.file, HFILE_ERROR);
    BYTE probe[4];
    ASSERT_EQ(_lread(decoder.file, probe, sizeof probe), static_cast<UINT>(HFILE_ERROR))
        << "the premise: every read of this file fails";

    // Taking the buffer's last byte refills at once; the failed read delivers nothing, so the
    // bits already taken are the last, and a code that needs one more ends the decode.
    StartBitReader(decoder, kInputBufferSize - 1);
    BitReader reader = decoder.bits;
    EXPECT_EQ(ReadBits(reader, 8), 0xA5u) << "the byte taken before the read is still served";
    EXPECT_TRUE(decoder.dataEnded);
    EXPECT_FALSE(RefillInput(decoder)) << "every later read fails as well";
    EXPECT_THROW(ReadBit(reader), PiDecodeAbandoned);
    EXPECT_EQ(decoder.file, HFILE_ERROR) << "the file is closed when the data ends";
    EXPECT_EQ(OpenFileCount(), 0);
}

}  // namespace
}  // namespace mirelbok::testing
