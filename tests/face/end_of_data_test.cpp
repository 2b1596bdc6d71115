// One end of data for both entries: every conformance picture and sample from every source
// (file, memory, read functions in fixed pieces) gives one picture; cut-off files at every
// tenth of their length and around each 40176-byte fill give the same real rows and colour 0
// below through DecodePiFile and the face; and a failed first or later read of the file ends
// the data with the rows read before it, reported as a failed read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "mirelbok/pi.h"
#include "platform/platform.h"
#include "image_target/packed_dib.h"
#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

constexpr std::size_t kFill = 40176;

// Hands out the data in pieces of exactly `piece` bytes (the last one shorter).
struct FixedPieces {
    const Bytes* data;
    std::size_t piece;
    std::size_t position = 0;

    static std::size_t Read(void* user, std::uint8_t* into, std::size_t max) {
        auto& self = *static_cast<FixedPieces*>(user);
        const std::size_t count = std::min({self.piece, max, self.data->size() - self.position});
        if (count == 0) return 0;  // an empty file has no bytes to point at
        std::memcpy(into, self.data->data() + self.position, count);
        self.position += count;
        return count;
    }
};

// A picture as top-down index rows, its colours and how many rows its data held.
struct Decoded {
    int32_t status = MIRELBOK_INVALID_ARGUMENT;  // the entry's own: the report's for DecodePiFile
    bool made = false;
    std::uint32_t width = 0, height = 0, rows = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;  // the picture's colours, red, green, blue
};

::testing::AssertionResult Same(const Decoded& a, const Decoded& b) {
    if (a.made != b.made) return ::testing::AssertionFailure() << "one made a picture, one did not";
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << a.width << " x " << a.height << " against " << b.width << " x " << b.height;
    if (a.rows != b.rows) return ::testing::AssertionFailure() << a.rows << " rows against " << b.rows;
    if (a.palette != b.palette) return ::testing::AssertionFailure() << "the colours differ";
    return SameBytes(a.pixels.data(), b.pixels.data(), a.pixels.size(), std::max<std::size_t>(a.width, 1));
}

Decoded FromDib(const DibDecode& dib) {
    Decoded out;
    out.status = dib.report.status;
    out.made = dib.made;
    if (!dib.made) return out;
    out.width = static_cast<std::uint32_t>(dib.width);
    out.height = static_cast<std::uint32_t>(dib.height);
    out.rows = dib.report.rowsDelivered * (dib.report.header.doubleRows ? 2 : 1);
    out.pixels = dib.pixels;
    out.palette = dib.palette;
    return out;
}

Decoded ViewerDecode(const Bytes& file) { return FromDib(DecodeToNewDib(file, DibInput::kFile)); }

// The face's INDEX8 decode from bytes, or from a read function in pieces of `piece` bytes
// (0: from bytes).
Decoded FaceDecodeOf(const Bytes& file, std::size_t piece) {
    Decoded out;
    mirelbok_pi_info info{};
    FixedPieces reader{&file, piece};
    mirelbok_pi_decoder* decoder = nullptr;
    out.status = piece == 0 ? mirelbok_pi_probe(file.data(), file.size(), &info)
                            : mirelbok_pi_decoder_open(&FixedPieces::Read, &reader, &decoder, &info);
    if (out.status != MIRELBOK_OK) return out;
    out.width = info.width;
    out.height = info.height;
    out.pixels.assign(std::size_t{info.width} * info.height, 0xCD);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, out.pixels.empty() ? nullptr : out.pixels.data(),
                            info.width, out.pixels.size(), {}};
    mirelbok_pi_report report{};
    out.status = piece == 0 ? mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, &report)
                            : mirelbok_pi_decoder_decode(decoder, nullptr, &image, &report);
    mirelbok_pi_decoder_close(decoder);
    out.made = out.status == MIRELBOK_OK || out.status == MIRELBOK_READ_FAILED;
    out.rows = report.rows;
    out.palette.assign(image.palette, image.palette + 3 * info.colours);
    return out;
}

// The viewer's decode through DecodePiSource from a read function in pieces of `piece` bytes.
Decoded ViewerDecodeInPieces(const Bytes& file, std::size_t piece) {
    FixedPieces reader{&file, piece};
    PiDecodeReport report{};
    const HGLOBAL handle =
        DecodePiSource(FunctionSource(&FixedPieces::Read, &reader), nullptr, nullptr, -1, -1, -1, report);
    DibDecode dib;
    dib.report = report;
    dib.made = handle != 0;
    if (handle != 0) {
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(handle));
        dib.width = DibWidth(*header);
        dib.height = DibHeight(*header);
        for (DWORD i = 0; i < DibColourCount(*header); ++i) {
            const RGBQUAD& entry = DibColourTable(header)[i];
            dib.palette.insert(dib.palette.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
        }
        const std::size_t stride = DibStride(static_cast<DWORD>(dib.width), 8);
        dib.pixels.resize(std::size_t(dib.width) * dib.height);
        for (int r = 0; r < dib.height; ++r)
            std::memcpy(dib.pixels.data() + std::size_t(r) * dib.width,
                        DibPixels(header) + std::size_t(dib.height - 1 - r) * stride, std::size_t(dib.width));
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
    return FromDib(dib);
}

std::vector<std::filesystem::path> AllPictures() {
    std::vector<std::filesystem::path> paths;
    for (const std::string& name : ConformanceNames()) paths.push_back(ConformanceFolder() / (name + ".PI"));
    for (const std::string& name : SampleNames()) paths.push_back(SamplesFolder() / name);
    return paths;
}

TEST(EndOfDataTest, EveryPictureFromEverySourceIsOnePicture) {
    const std::vector<std::filesystem::path> paths = AllPictures();
    ASSERT_GT(paths.size(), 50u) << "the conformance pictures or the samples are missing";
    for (const auto& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadWholeFile(path);
        const Decoded viewer = ViewerDecode(file);
        const Decoded face = FaceDecodeOf(file, 0);
        EXPECT_EQ(face.made, viewer.made);
        if (viewer.made) EXPECT_TRUE(Same(face, viewer)) << "the face from bytes";
        for (std::size_t piece : {1u, 7u, 4096u}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            EXPECT_TRUE(Same(ViewerDecodeInPieces(file, piece), viewer)) << "DecodePiSource";
            const Decoded fromFunction = FaceDecodeOf(file, piece);
            EXPECT_EQ(fromFunction.made, viewer.made);
            if (viewer.made) EXPECT_TRUE(Same(fromFunction, viewer)) << "the face's read function";
        }
    }
}

// The cut-off copies of a picture: its real rows, as the whole file's decode has them, and
// colour 0 below, the same through DecodePiFile and the face.
struct CutPicture {
    const char* name;
    int width, height, planes;
    bool doubled;
};

const CutPicture kCutPictures[] = {
    {"640x400_256_colours", 640, 400, 8, false},
    {"640x200_doubled_16_colours", 640, 200, 4, true},
    {"4096x60_256_colours", 4096, 60, 8, false},
};

class CutOffFileTest : public ::testing::TestWithParam<CutPicture> {};

void PrintTo(const CutPicture& c, std::ostream* out) { *out << c.name; }

TEST_P(CutOffFileTest, RealRowsThenColourZeroThroughBothEntries) {
    const CutPicture& c = GetParam();
    PiHeaderFields header = PiHeaderOfSize(c.width, c.height, c.planes);
    if (c.doubled) header.aspect[0] = 2, header.aspect[1] = 1;
    const Bytes whole = WritePiFile(header, RandomPixels(c.width, c.height, c.planes, 31));
    ASSERT_GT(whole.size(), 2 * kFill + 2) << "the picture must reach past two fills";
    const Decoded complete = ViewerDecode(whole);
    ASSERT_TRUE(complete.made);
    ASSERT_EQ(complete.rows, complete.height);

    std::vector<std::size_t> lengths;
    for (int tenth = 1; tenth <= 9; ++tenth) lengths.push_back(whole.size() * tenth / 10);
    for (std::size_t fill = kFill; fill + 1 < whole.size(); fill += kFill)
        lengths.insert(lengths.end(), {fill - 1, fill, fill + 1});
    unsigned previousRows = 0;
    std::sort(lengths.begin(), lengths.end());
    for (std::size_t length : lengths) {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(whole.size()));
        const Bytes cut = Prefix(whole, length);
        const Decoded viewer = ViewerDecode(cut);
        ASSERT_TRUE(viewer.made);
        EXPECT_EQ(viewer.status, MIRELBOK_OK);
        ASSERT_LT(viewer.rows, viewer.height);
        EXPECT_GE(viewer.rows, previousRows) << "a longer cut gave fewer rows";
        previousRows = viewer.rows;
        const std::size_t real = std::size_t{viewer.rows} * viewer.width;
        EXPECT_TRUE(SameBytes(viewer.pixels.data(), complete.pixels.data(), real, viewer.width))
            << "a real row differs from the whole file's";
        EXPECT_TRUE(std::all_of(viewer.pixels.begin() + static_cast<std::ptrdiff_t>(real), viewer.pixels.end(),
                                [](std::uint8_t p) { return p == 0; }))
            << "a row below the real ones is not colour 0";
        EXPECT_TRUE(Same(FaceDecodeOf(cut, 0), viewer)) << "the face from bytes";
        EXPECT_TRUE(Same(FaceDecodeOf(cut, 4096), viewer)) << "the face from a read function";
    }
    EXPECT_GT(previousRows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pictures, CutOffFileTest, ::testing::ValuesIn(kCutPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// The file layer fails on purpose: a read that would reach past the given offset of the file
// gives an input/output error, as a failing disk does there.
class FailingReadTest : public ::testing::Test {
protected:
    void TearDown() override { SetFileReadFailure(-1); }
};

TEST_F(FailingReadTest, FailedReadsEndTheDataWithTheRowsReadBeforeThem) {
    const Bytes whole = WritePiFile(PiHeaderOfSize(640, 400, 8), RandomPixels(640, 400, 8, 32));
    ASSERT_GT(whole.size(), 3 * kFill);
    const Decoded complete = ViewerDecode(whole);
    ASSERT_TRUE(complete.made);
    struct Case {
        const char* name;
        long failPast;        // the offset reads may not reach past
        std::size_t dataRead; // the bytes the decode gets before the failed read
    };
    const Case cases[] = {
        {"the first read", 0, 0},
        {"one byte short of the first fill", static_cast<long>(kFill) - 1, 0},
        {"the second read", static_cast<long>(kFill), kFill},
        {"inside the second fill", static_cast<long>(kFill + 100), kFill},
        {"the third read", static_cast<long>(2 * kFill), 2 * kFill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the bytes before the failed read give as data of their own.
        const Decoded before = c.dataRead == 0 ? Decoded{} : ViewerDecode(Prefix(whole, c.dataRead));
        const int filesBefore = OpenFileCount();
        SetFileReadFailure(c.failPast);
        const DibDecode dib = DecodeToNewDib(whole, DibInput::kFile);
        SetFileReadFailure(-1);
        EXPECT_EQ(OpenFileCount(), filesBefore) << "the file was left open";
        EXPECT_EQ(dib.report.status, MIRELBOK_READ_FAILED);
        EXPECT_FALSE(dib.report.complete);
        const Decoded got = FromDib(dib);
        if (c.dataRead == 0) {
            EXPECT_FALSE(got.made) << "a picture from a file whose first read failed";
            EXPECT_FALSE(dib.report.begun);
            continue;
        }
        ASSERT_TRUE(got.made);
        ASSERT_GT(got.rows, 0u);
        ASSERT_LT(got.rows, got.height);
        EXPECT_TRUE(Same(got, before)) << "not the rows the bytes before the failure hold";
    }
}

// A real file whose first read fails: reading this process's memory from address 0.
TEST_F(FailingReadTest, AFileThatGivesAnInputOutputError) {
    const int filesBefore = OpenFileCount();
    PiDecodeReport report{};
    const HGLOBAL handle = DecodePiFile("/proc/self/mem", nullptr, nullptr, -1, -1, -1, report);
    if (report.status == MIRELBOK_CANNOT_OPEN) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(report.status, MIRELBOK_READ_FAILED);
    EXPECT_FALSE(report.begun);
    EXPECT_EQ(OpenFileCount(), filesBefore);
}

}  // namespace
}  // namespace mirelbok::testing
