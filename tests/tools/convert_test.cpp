// `pitool convert`: PNG and BMP output compared pixel for pixel and colour for colour with
// the picture that was encoded and byte for byte with the decoder's packed DIB, cut-off files
// giving their real rows and colour 0 below, and how output files are made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <regex>

#include "decoder/decoder.h"
#include "decoder/pi_header.h"
#include "platform/global_memory.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

struct PictureCase {
    const char* name;
    int width;
    int height;  // rows stored in the file
    int planes;
    bool defaultPalette;
    bool doubled;               // aspect pair 2, 1
    const char* extensionCase;  // how the output's extension is written, e.g. "png" or "PNG"
    std::optional<std::pair<int, int>> position = std::nullopt;  // a type-1 block
    int transparent = -1;       // >= 0: a type-2 block with this value (0xFFFF means none)
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c) { return out << c.name; }

const PictureCase kPictureCases[] = {
    {"Colours16OddWidth", 10, 3, 4, false, false, "png"},
    {"Colours256", 33, 9, 8, false, false, "png"},
    {"Colours16DefaultPalette", 12, 4, 4, true, false, "png"},
    {"Colours256DefaultPalette", 8, 5, 8, true, false, "png"},
    {"RowsDoubled", 16, 5, 4, false, true, "png"},
    {"RowsDoubled256", 7, 6, 8, false, true, "png"},
    {"SmallestPicture", 2, 1, 4, false, false, "png"},
    {"UpperCaseExtension", 9, 4, 4, false, false, "PNG"},
    {"MixedCaseExtension", 9, 4, 8, false, false, "Png"},
    // The BMP's header keeps x in both halves of biXPelsPerMeter and the transparent value,
    // a 16-bit signed number, in biYPelsPerMeter.
    {"PositionAndTransparent", 6, 3, 4, false, false, "png", {{300, 20}}, 5},
    {"NegativeXAndTransparentAbove7FFF", 6, 3, 8, false, false, "png", {{-3, 7}}, 0x9000},
    {"TransparentBlockMeaningNone", 6, 3, 4, false, false, "png", std::nullopt, 0xFFFF},
};

// Colour indices that differ from pixel to pixel and row to row, using every colour.
std::vector<std::uint8_t> PatternPixels(const PictureCase& c) {
    const int colours = 1 << c.planes;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 5) % colours));
    return pixels;
}

// A palette unlike the writer's own test palette, so that the output's colours can only
// have come from the file.
Bytes StoredPalette(int planes) {
    Bytes palette;
    for (int i = 0; i < (1 << planes); ++i) {
        palette.push_back(static_cast<std::uint8_t>(255 - i));
        palette.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        palette.push_back(static_cast<std::uint8_t>(i * 91 + 200));
    }
    return palette;
}

PiHeaderFields HeaderFor(const PictureCase& c) {
    PiHeaderFields header = PiHeaderOfSize(c.width, c.height, c.planes);
    if (c.defaultPalette) {
        header.mode = 0x80;
    } else {
        header.palette = StoredPalette(c.planes);
    }
    if (c.doubled) {
        header.aspect[0] = 2;
        header.aspect[1] = 1;
    }
    if (c.position) AppendPositionBlock(header.extension, c.position->first, c.position->second);
    if (c.transparent >= 0) AppendTransparentBlock(header.extension, c.transparent);
    return header;
}

// What biXPelsPerMeter and biYPelsPerMeter must hold.
std::uint32_t ExpectedXField(const PictureCase& c) {
    const std::uint32_t x = c.position ? static_cast<std::uint16_t>(c.position->first) : 0;
    return x << 16 | x;
}
std::int32_t ExpectedYField(const PictureCase& c) {
    return c.transparent < 0 ? -1 : static_cast<std::int16_t>(c.transparent);
}

// The colours the picture must show: the stored palette, or the default one's first
// 2^planes entries.
Bytes ExpectedPalette(const PictureCase& c) {
    if (!c.defaultPalette) return StoredPalette(c.planes);
    Bytes all(3 * 256);
    BuildDefaultPalette(all.data());
    all.resize(3u << c.planes);
    return all;
}

// Top row first, each stored row twice when rows are doubled.
std::vector<std::uint8_t> ExpectedRows(const PictureCase& c) {
    const std::vector<std::uint8_t> stored = PatternPixels(c);
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < c.height; ++y) {
        for (int copy = 0; copy < (c.doubled ? 2 : 1); ++copy) {
            rows.insert(rows.end(), stored.begin() + y * c.width,
                        stored.begin() + (y + 1) * c.width);
        }
    }
    return rows;
}

std::uint32_t LittleEndian32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

class ConvertPictureTest : public ScratchFolderTestWithParam<PictureCase> {
protected:
    std::string WriteInput() {
        const std::string input = PathOf("picture.pi");
        WriteBytes(input, WritePiFile(HeaderFor(GetParam()), PatternPixels(GetParam())));
        return input;
    }
    std::string OutputPath(const char* format) {
        std::string extension = GetParam().extensionCase;
        // The case's spelling of "png" applied to the other format's letters.
        std::string name = format;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::isupper(static_cast<unsigned char>(extension[i])))
                name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        return PathOf("picture." + name);
    }
};

TEST_P(ConvertPictureTest, PngHoldsTheIndicesAndThePalette) {
    const PictureCase& c = GetParam();
    const std::string input = WriteInput();
    const std::string output = OutputPath("png");

    const ToolRun run = RunPitool({"convert", input, output});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    IndexedPng png;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(output), png, error)) << error;
    EXPECT_EQ(png.colourType, 3) << "indexed colour";
    const FittedPng fitted = FitPng(ExpectedRows(c), ExpectedPalette(c));
    EXPECT_TRUE(HasFittedDepth(png, fitted)) << png.bitDepth << " bits a pixel";
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(c.doubled ? 2 * c.height : c.height));
    EXPECT_EQ(png.palette, fitted.palette) << "PLTE holds the picture's colours that the depth holds";
    EXPECT_EQ(png.pixels, ExpectedRows(c));
    std::vector<std::string> expected = {"picture.pi", std::filesystem::path(output).filename()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderListing(folder()), expected) << "the output and nothing else";
}

TEST_P(ConvertPictureTest, BmpIsAFileHeaderInFrontOfTheDecodedDib) {
    const PictureCase& c = GetParam();
    const std::string input = WriteInput();
    const std::string output = OutputPath("bmp");

    const ToolRun run = RunPitool({"convert", input, output});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const Bytes file = ReadBytes(output);
    const Bytes decoders = DecoderBmpFile(input);
    ASSERT_FALSE(decoders.empty());
    EXPECT_EQ(file, decoders) << "the file header and the DIB exactly as DecodePiFile makes it";

    const std::uint32_t colours = 1u << c.planes;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(LittleEndian32(file, 2), file.size());
    EXPECT_EQ(LittleEndian32(file, 6), 0u) << "reserved words";
    EXPECT_EQ(LittleEndian32(file, 10), 14 + 40 + 4 * colours) << "offset of the pixels";

    // The DIB itself, read the way any BMP reader would, shows the encoded picture.
    const int rows = c.doubled ? 2 * c.height : c.height;
    const std::size_t stride = (static_cast<std::size_t>(c.width) + 3) & ~std::size_t{3};
    EXPECT_EQ(LittleEndian32(file, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(LittleEndian32(file, 18)), c.width);
    EXPECT_EQ(static_cast<std::int32_t>(LittleEndian32(file, 22)), rows);
    EXPECT_EQ(file[28] | file[29] << 8, 8) << "bits per pixel";
    EXPECT_EQ(LittleEndian32(file, 38), ExpectedXField(c)) << "biXPelsPerMeter";
    EXPECT_EQ(static_cast<std::int32_t>(LittleEndian32(file, 42)), ExpectedYField(c))
        << "biYPelsPerMeter";
    EXPECT_EQ(LittleEndian32(file, 46), colours) << "biClrUsed";
    ASSERT_EQ(file.size(), 14 + 40 + 4 * colours + rows * stride);

    const Bytes palette = ExpectedPalette(c);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::size_t entry = 54 + 4 * i;
        EXPECT_EQ(file[entry + 0], palette[3 * i + 2]) << "blue of colour " << i;
        EXPECT_EQ(file[entry + 1], palette[3 * i + 1]) << "green of colour " << i;
        EXPECT_EQ(file[entry + 2], palette[3 * i + 0]) << "red of colour " << i;
        EXPECT_EQ(file[entry + 3], 0) << "reserved byte of colour " << i;
    }
    const std::vector<std::uint8_t> expected = ExpectedRows(c);
    const std::size_t pixels = 14 + 40 + 4 * colours;
    for (int r = 0; r < rows; ++r) {
        const auto stored =
            file.begin() +
            static_cast<std::ptrdiff_t>(pixels + static_cast<std::size_t>(rows - 1 - r) * stride);
        EXPECT_TRUE(std::equal(stored, stored + c.width, expected.begin() + r * c.width))
            << "row " << r << " from the top";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ConvertPictureTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 256-colour noise, so that the stream is long enough to need more than two fills of the
// decoder's input buffer, and a file cut short ends before the last row.
std::vector<std::uint8_t> NoisePixels(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    std::uint32_t state = 12345;
    for (std::uint8_t& pixel : pixels) {
        state = state * 1103515245u + 12345u;
        pixel = static_cast<std::uint8_t>(state >> 16);
    }
    return pixels;
}

// A file cut inside its pixel stream, at a length that is no whole number of the decoder's
// 40176-byte input fills: where a reader that took the rest of the last fill from what the
// buffer held before would decode rows from it.
struct CutCase {
    const char* name;
    int width;
    int height;  // rows stored in the file
    bool doubled;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutFileTest : public ScratchFolderTestWithParam<CutCase> {};

TEST_P(CutFileTest, WarnsAndWritesTheRealRowsWithColourZeroBelow) {
    const CutCase& c = GetParam();
    PiHeaderFields header = PiHeaderOfSize(c.width, c.height, 8);
    if (c.doubled) {
        header.aspect[0] = 2;
        header.aspect[1] = 1;
    }
    const std::vector<std::uint8_t> stored = NoisePixels(c.width, c.height);
    Bytes file = WritePiFile(header, stored);
    ASSERT_GT(file.size(), 2 * kInputBufferSize) << "the cut must fall well inside the stream";
    file.resize(kInputBufferSize + kInputBufferSize / 4);
    const std::string input = PathOf("cut.pi");
    WriteBytes(input, file);
    const std::string output = PathOf("cut.png");

    // The rows the data really holds, as the face counts them in this process.
    const FaceDecode face = DecodeWithFace(file);
    ASSERT_EQ(face.status, MIRELBOK_OK);
    ASSERT_FALSE(face.report.complete);
    const int shownHeight = c.doubled ? 2 * c.height : c.height;
    const int rows = static_cast<int>(face.report.rows);
    ASSERT_GT(rows, 0);
    ASSERT_LT(rows, shownHeight);

    // The viewer's decode reads the file with the same end of data: the rows the bytes
    // complete and no more. (It used to take the last fill's stale bytes as data and showed
    // rows that are not in the file; this cut falls where that would happen.)
    PiDecodeReport report{};
    const HGLOBAL block = DecodePiFile(input.c_str(), nullptr, nullptr, -1, -1, -1, report);
    ASSERT_NE(block, 0);
    GlobalFree(block);
    const int repeat = c.doubled ? 2 : 1;
    ASSERT_EQ(static_cast<int>(report.rowsDelivered) * repeat, rows)
        << "the file's decode delivers exactly the rows its bytes complete";

    const ToolRun run = RunPitool({"convert", input, output});
    ASSERT_EQ(run.exitStatus, 3) << "a picture with missing rows is written, and said to be incomplete";
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("pitool: warning: " + input + ": ")) << lines[0];
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(lines[0], counts, std::regex("([0-9]+) of ([0-9]+) rows")))
        << lines[0];
    EXPECT_EQ(std::stoi(counts[1]), rows) << "rows as shown, each doubled row counted twice";
    EXPECT_EQ(std::stoi(counts[2]), shownHeight);

    // The whole picture is written: the real rows as encoded, every row below them colour 0.
    IndexedPng png;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(output), png, error)) << error;
    ASSERT_EQ(png.width, static_cast<std::uint32_t>(c.width));
    ASSERT_EQ(png.height, static_cast<std::uint32_t>(shownHeight));
    for (int row = 0; row < shownHeight; ++row) {
        const auto shown = png.pixels.begin() + static_cast<std::ptrdiff_t>(row) * c.width;
        if (row < rows) {
            const auto encoded =
                stored.begin() + static_cast<std::ptrdiff_t>(row / repeat) * c.width;
            ASSERT_TRUE(std::equal(shown, shown + c.width, encoded)) << "real row " << row;
        } else {
            ASSERT_TRUE(std::all_of(shown, shown + c.width, [](std::uint8_t p) { return p == 0; }))
                << "row " << row << " below the real ones";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CutFileTest,
                         ::testing::Values(CutCase{"Plain", 400, 400, false},
                                           CutCase{"RowsDoubled", 400, 200, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Output files made from a small good picture.
class OutputFileTest : public ScratchFolderTest {
protected:
    std::string GoodInput() {
        PiHeaderFields header;
        header.width = 6;
        header.height = 4;
        const std::string input = PathOf("good.pi");
        WriteBytes(input, WritePiFile(header, std::vector<std::uint8_t>(24, 3)));
        return input;
    }
};

TEST_F(OutputFileTest, ReplacesAnEarlierFileOnlyWhenTheNewOneIsComplete) {
    const std::string output = PathOf("out.png");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteBytes(output, earlier);

    const std::string bad = PathOf("bad.pi");
    WriteBytes(bad, Bytes{'P', 'I', 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(RunPitool({"convert", bad, output}).exitStatus, 1);
    EXPECT_EQ(ReadBytes(output), earlier) << "a failed conversion leaves the old file";

    const std::string good = GoodInput();
    ASSERT_EQ(RunPitool({"convert", good, output}).exitStatus, 0);
    IndexedPng png;
    std::string error;
    EXPECT_TRUE(ReadIndexedPng(ReadBytes(output), png, error)) << error;
    EXPECT_EQ(FolderListing(folder()), (std::vector<std::string>{"bad.pi", "good.pi", "out.png"}))
        << "no temporary file is left beside the output";
}

TEST_F(OutputFileTest, NewFilesTakeTheirModeFromTheUmask) {
    struct Case {
        const char* name;
        mode_t umask;
        mode_t mode;
    };
    const Case cases[] = {
        {"usual", 022, 0644},
        {"group_only", 027, 0640},
        {"open", 0, 0666},
    };
    const std::string input = GoodInput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = PathOf(std::string(c.name) + ".bmp");
        const mode_t before = ::umask(c.umask);  // inherited by the pitool process
        const ToolRun run = RunPitool({"convert", input, output});
        ::umask(before);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        struct stat status {};
        ASSERT_EQ(::stat(output.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
    }
}

}  // namespace
}  // namespace mirelbok::testing
