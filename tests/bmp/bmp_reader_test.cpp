// ReadBmpFile: the BMP Suite's good files against their reference renderings, files written by
// ImageMagick against the pictures it was given, layouts made by code, and damaged files.
// Every loaded block is read back the way the viewer and the painter take it, with every byte
// they would touch checked to lie inside the block's allocated size. ReadBmpSource, from a read
// function handing out short counts, must give the same blocks, and say why it gave none.
#include "bmp/bmp_reader.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_target/packed_dib.h"
#include "tests/support/bmp_file_builder.h"

namespace mirelbok {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using testing::BmpLayout;

const fs::path kSuiteDir = MIRELBOK_BMPSUITE_DIR;
const fs::path kFixtureDir = MIRELBOK_FIXTURE_DIR;
const fs::path kConvert = MIRELBOK_CONVERT;

constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;

// Byte offsets of the file's fields.
constexpr std::size_t kBfSize = 2;
constexpr std::size_t kBfOffBits = 10;
constexpr std::size_t kBiSize = 14;
constexpr std::size_t kBiWidth = 18;
constexpr std::size_t kBiHeight = 22;
constexpr std::size_t kBiPlanes = 26;
constexpr std::size_t kBiBitCount = 28;
constexpr std::size_t kBiCompression = 30;
constexpr std::size_t kBiSizeImage = 34;
constexpr std::size_t kBiClrUsed = 46;
constexpr std::size_t kFileHeader = 14;

// ---------------------------------------------------------------------------------------------
// Pictures, files and bytes

// Colours 0xRRGGBB, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::uint32_t Rgb(int red, int green, int blue) {
    return static_cast<std::uint32_t>((red & 255) << 16 | (green & 255) << 8 | (blue & 255));
}
int Red(std::uint32_t colour) { return colour >> 16 & 255; }
int Green(std::uint32_t colour) { return colour >> 8 & 255; }
int Blue(std::uint32_t colour) { return colour & 255; }

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

DWORD GetU32(const Bytes& bytes, std::size_t at) {
    DWORD value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
void PutU16(Bytes& bytes, std::size_t at, WORD value) { std::memcpy(bytes.data() + at, &value, 2); }
void PutU32(Bytes& bytes, std::size_t at, DWORD value) { std::memcpy(bytes.data() + at, &value, 4); }

// Each case writes its files under its own name, so that tests run in parallel never meet.
fs::path FixturePath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return kFixtureDir / test / name;
}

std::string Identifier(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// ---------------------------------------------------------------------------------------------
// Reading the block back as the viewer and painter do

// Scales an n-bit channel value of any width up to 32 bits to the nearest of 0..255, as the
// suite's references do: the quotient of 255 * value by the largest value, one up when the
// remainder is past half of it. 64 bits hold the product of the widest field.
int ExpandChannel(DWORD pixel, DWORD mask) {
    if (mask == 0) return 0;
    const int bits = std::popcount(mask);
    const std::uint64_t value = (pixel & mask) >> std::countr_zero(mask);
    const std::uint64_t largest = (std::uint64_t{1} << bits) - 1;
    const std::uint64_t scaled = 255 * value;
    const std::uint64_t level = scaled / largest;
    return static_cast<int>(2 * (scaled - level * largest) > largest ? level + 1 : level);
}

// Reads a loaded block as the viewer and the painter take it: a 40-byte header, the three
// BI_BITFIELDS masks after it when used, the colour table by the packed DIB's count rule, then
// bottom-up rows, or run-length data of biSizeImage bytes. Any byte they would read outside the
// block and any slack after the rows is a problem. Pixels naming a colour the table lacks are
// counted (and shown black): the file, not the reader, decides that, so only files known to be
// sound are held to none. Pixels that run-length data never paints stay black.
struct DibReading {
    Picture picture;
    std::string problem;  // empty when the block reads cleanly
    int outsideTable = 0;
};

DibReading ReadDib(const Bytes& block) {
    DibReading reading;
    auto fail = [&](std::string why) {
        reading.problem = std::move(why);
        return reading;
    };
    if (block.size() < sizeof(BITMAPINFOHEADER)) return fail("block shorter than its header");
    BITMAPINFOHEADER header;
    std::memcpy(&header, block.data(), sizeof header);
    if (header.biSize != 40) return fail("biSize is not 40");
    if (header.biPlanes != 1) return fail("biPlanes is not 1");
    if (header.biWidth < 1 || header.biWidth > 16384) return fail("width outside 1..16384");
    if (header.biHeight < 1 || header.biHeight > 32767) return fail("height outside 1..32767: rows must be bottom-up");
    const int width = header.biWidth;
    const int height = header.biHeight;
    const WORD bits = header.biBitCount;
    const DWORD compression = header.biCompression;
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (compression == BI_RLE8 && bits != 8) return fail("RLE8 at other than 8 bits");
    if (compression == BI_RLE4 && bits != 4) return fail("RLE4 at other than 4 bits");
    if (compression == BI_BITFIELDS && bits != 16 && bits != 32) return fail("bit fields at other than 16 or 32 bits");
    if (compression > BI_BITFIELDS) return fail("unknown compression");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail("bit count");

    const std::size_t maskBytes = compression == BI_BITFIELDS ? 12 : 0;
    const std::size_t colours = DibColourCount(header);
    const std::size_t tableAt = 40 + maskBytes;
    const std::size_t rowsAt = tableAt + 4 * colours;
    const std::size_t stride = DibStride(static_cast<DWORD>(width), bits);
    const std::size_t rowBytes = rle ? header.biSizeImage : stride * static_cast<std::size_t>(height);
    if (rowsAt > block.size()) return fail("colour table runs past the block");
    if (rowBytes > block.size() - rowsAt) return fail("rows run past the block");
    if (rowBytes < block.size() - rowsAt) return fail("block holds bytes after the rows");
    if (rle && rowBytes == 0) return fail("no run-length data");

    DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    if (compression == BI_BITFIELDS) std::memcpy(masks, block.data() + 40, 12);

    auto colour = [&](std::size_t index, std::uint32_t& out) -> void {
        if (index >= colours) {
            ++reading.outsideTable;
            out = 0;
            return;
        }
        const BYTE* quad = block.data() + tableAt + 4 * index;
        out = Rgb(quad[2], quad[1], quad[0]);
    };

    Picture& picture = reading.picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    const BYTE* rows = block.data() + rowsAt;

    if (rle) {
        const std::size_t size = rowBytes;
        std::size_t at = 0;
        int x = 0;
        int y = 0;  // from the bottom
        auto put = [&](std::size_t index) {
            std::uint32_t c;
            colour(index, c);
            if (x < width && y < height)
                picture.pixels[static_cast<std::size_t>(height - 1 - y) * width + x] = c;
            ++x;
        };
        while (at + 2 <= size && y < height) {
            const BYTE count = rows[at];
            const BYTE value = rows[at + 1];
            at += 2;
            if (count > 0) {
                for (int i = 0; i < count; ++i) {
                    BYTE index = bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15);
                    put(index);
                }
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 2 > size) break;
                x += rows[at];
                y += rows[at + 1];
                at += 2;
            } else {
                const std::size_t bytes = bits == 8 ? value : (value + 1u) / 2;
                if (at + bytes > size) break;  // data cut inside the run: painting stops here
                for (int i = 0; i < value; ++i) {
                    BYTE index = bits == 8 ? rows[at + i] : (i % 2 == 0 ? rows[at + i / 2] >> 4
                                                                        : rows[at + i / 2] & 15);
                    put(index);
                }
                at += bytes + (bytes & 1);
            }
        }
        return reading;
    }

    for (int y = 0; y < height; ++y) {
        const BYTE* row = rows + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t& out = picture.pixels[static_cast<std::size_t>(y) * width + x];
            if (bits <= 8) {
                const int bit = x * bits;
                const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                colour(static_cast<std::size_t>(index), out);
            } else if (bits == 24) {
                out = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            } else {
                DWORD pixel = 0;
                std::memcpy(&pixel, row + x * (bits / 8), bits / 8);
                out = Rgb(ExpandChannel(pixel, masks[0]), ExpandChannel(pixel, masks[1]),
                          ExpandChannel(pixel, masks[2]));
            }
        }
    }
    return reading;
}

// Equal pixels, or each channel within `tolerance`.
::testing::AssertionResult SamePicture(const Picture& got, const Picture& want, int tolerance = 0) {
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height
                                             << ", expected " << want.width << "x" << want.height;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (std::abs(Red(got.At(x, y)) - Red(want.At(x, y))) > tolerance ||
                std::abs(Green(got.At(x, y)) - Green(want.At(x, y))) > tolerance ||
                std::abs(Blue(got.At(x, y)) - Blue(want.At(x, y))) > tolerance) {
                if (wrong++ > 0) continue;
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) is %06X, expected %06X", x, y,
                              got.At(x, y), want.At(x, y));
                first = text;
            }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
}

bool ReadPng(const fs::path& path, Picture& picture, std::string& problem) {
    const Bytes data = ReadFile(path);
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    int error = spng_set_png_buffer(context, data.data(), data.size());
    if (!error) error = spng_get_ihdr(context, &ihdr);
    if (!error) error = spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size);
    Bytes rgba(size);
    if (!error) error = spng_decode_image(context, rgba.data(), size, SPNG_FMT_RGBA8, 0);
    spng_ctx_free(context);
    if (error) {
        problem = path.string() + ": " + spng_strerror(error);
        return false;
    }
    picture.width = static_cast<int>(ihdr.width);
    picture.height = static_cast<int>(ihdr.height);
    picture.pixels.resize(size / 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = Rgb(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The fixture: every test leaves no file open and no block behind

class BmpReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        filesBefore_ = OpenFileCount();
        memoryBefore_ = GlobalMemoryInUse();
    }
    void TearDown() override {
        SetGlobalMemoryLimit(0);
        EXPECT_EQ(OpenFileCount(), filesBefore_) << "a file was left open";
        EXPECT_EQ(GlobalMemoryInUse(), memoryBefore_) << "a block was left allocated";
    }

    // Loads the file, copies the block out, checks it came back unlocked and frees it.
    // `loaded` is false when ReadBmpFile gave 0.
    struct Load {
        bool loaded = false;
        Bytes block;
    };
    static Load LoadFile(const fs::path& path) { return Take(ReadBmpFile(path.c_str())); }
    static Load LoadBytes(const std::string& name, const Bytes& file) {
        const fs::path path = FixturePath(name);
        WriteFile(path, file);
        return LoadFile(path);
    }
    // Copies a block out, checks it came back unlocked and frees it.
    static Load Take(HGLOBAL handle) {
        Load result;
        if (handle == 0) return result;
        result.loaded = true;
        const DWORD size = GlobalSize(handle);
        const auto* base = static_cast<const BYTE*>(GlobalLock(handle));
        EXPECT_NE(base, nullptr);
        if (base) result.block.assign(base, base + size);
        // Locked once here: a lock left by the reader would keep the block locked after this.
        EXPECT_EQ(GlobalUnlock(handle), 0) << "the block came back locked";
        EXPECT_EQ(GlobalFree(handle), 0);
        return result;
    }

  private:
    int filesBefore_ = 0;
    std::size_t memoryBefore_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing BMP files by code

// A BMP file of the picture. Up to 8 bits per pixel its colours must all be in `palette`,
// which becomes the colour table; entries past the palette are written black.
Bytes WriteBmp(const Picture& picture, const std::vector<std::uint32_t>& palette, const BmpLayout& layout) {
    std::vector<std::uint32_t> pixels = picture.pixels;
    if (layout.bitCount <= 8)
        for (std::uint32_t& p : pixels) {
            const auto found = std::find(palette.begin(), palette.end(), p);
            EXPECT_NE(found, palette.end()) << "the picture has a colour its palette lacks";
            p = static_cast<std::uint32_t>(found - palette.begin());
        }
    return testing::BuildBmpFile(picture.width, picture.height, pixels, palette, layout);
}

// n distinct colours: the red components alone differ, since 37 is odd.
std::vector<std::uint32_t> Palette(int n) {
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < n; ++i) colours.push_back(Rgb(i * 37 + 11, i * 91 + 7, i * 53 + 200));
    return colours;
}

// Every colour of the palette in turn, row after row, with runs of three for run-length data.
Picture IndexedPicture(int width, int height, const std::vector<std::uint32_t>& palette) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(palette[static_cast<std::size_t>(x / 3 + y * 5) % palette.size()]);
    return picture;
}

// The 8-bit value of an n-bit level: to the nearest, as the reading scales it back; or rounded
// up, the one value that ImageMagick, which truncates, writes back as that level.
enum class Levels { Nearest, RoundedUp };
int Spread(int level, int bits, Levels levels) {
    const int largest = (1 << bits) - 1;
    return levels == Levels::Nearest ? (level * 255 + largest / 2) / largest
                                     : (level * 255 + largest - 1) / largest;
}

// A colour gradient whose components are all n-bit levels at the given channel widths.
Picture DirectPicture(int width, int height, int redBits, int greenBits, int blueBits,
                      Levels levels = Levels::Nearest) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(Rgb(Spread((x * 7 + y) % (1 << redBits), redBits, levels),
                                         Spread((y * 5 + x * 3) % (1 << greenBits), greenBits, levels),
                                         Spread((x * y + 3) % (1 << blueBits), blueBits, levels)));
    return picture;
}

// The picture at the given channel widths: each component as its nearest n-bit level.
Picture AtLevels(Picture picture, const std::array<int, 3>& bits) {
    auto level = [](int value, int n) {
        const int largest = (1 << n) - 1;
        return (value * largest + 127) / 255;
    };
    for (std::uint32_t& c : picture.pixels)
        c = Rgb(level(Red(c), bits[0]), level(Green(c), bits[1]), level(Blue(c), bits[2]));
    return picture;
}

// ---------------------------------------------------------------------------------------------
// The BMP Suite's good set

struct SuiteCase {
    const char* file;
    const char* reference;  // PNG in reference/, or null
    bool asItLies;          // a packed DIB after its file header: the block is those bytes
    // The 8-bit references were rendered from ideal levels: they have green 42 where the
    // files' own colour tables say 43. Against them a channel may differ by 1, which no fault
    // of reading bytes into place (a wrong row, entry or byte order) keeps to.
    int tolerance = 0;
};

void PrintTo(const SuiteCase& c, std::ostream* out) { *out << c.file; }

// Shared references follow the suite's notes: pal8.png shows every 8-bit variant, pal4.png the
// RLE4 one, rgb24.png also shows rgb24pal and the 32-bit files, which hold the same picture.
const SuiteCase kSuiteCases[] = {
    {"pal1.bmp", "pal1.png", true},
    {"pal1bg.bmp", "pal1bg.png", true},
    {"pal1wb.bmp", "pal1.png", true},
    {"pal4.bmp", "pal4.png", true},
    {"pal4rle.bmp", "pal4.png", true},
    {"pal8-0.bmp", "pal8.png", true, 1},
    {"pal8.bmp", "pal8.png", true, 1},
    {"pal8nonsquare.bmp", nullptr, true},
    {"pal8os2.bmp", "pal8.png", false, 1},
    {"pal8rle.bmp", "pal8.png", true, 1},
    {"pal8topdown.bmp", "pal8.png", false, 1},
    {"pal8v4.bmp", "pal8.png", false, 1},
    {"pal8v5.bmp", "pal8.png", false, 1},
    {"pal8w124.bmp", "pal8w124.png", true, 1},
    {"pal8w125.bmp", "pal8w125.png", true, 1},
    {"pal8w126.bmp", "pal8w126.png", true, 1},
    {"rgb16-565.bmp", "rgb16-565.png", true},
    {"rgb16-565pal.bmp", "rgb16-565.png", true},
    {"rgb16.bmp", "rgb16.png", true},
    {"rgb24.bmp", "rgb24.png", true},
    {"rgb24pal.bmp", "rgb24.png", true},
    {"rgb32.bmp", "rgb24.png", true},
    {"rgb32bf.bmp", "rgb24.png", true},
};

class BmpSuiteTest : public BmpReaderTest, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(BmpSuiteTest, LoadsAndMatchesItsReference) {
    const SuiteCase& c = GetParam();
    const fs::path path = kSuiteDir / "g" / c.file;
    ASSERT_TRUE(fs::exists(path)) << path;
    const Bytes file = ReadFile(path);
    const Load load = LoadFile(path);
    ASSERT_TRUE(load.loaded);
    const DibReading dib = ReadDib(load.block);
    ASSERT_EQ(dib.problem, "");
    EXPECT_EQ(dib.outsideTable, 0);

    if (c.asItLies) {
        ASSERT_LE(load.block.size(), file.size() - kFileHeader);
        EXPECT_TRUE(std::equal(load.block.begin(), load.block.end(), file.begin() + kFileHeader))
            << "the block is not the file's bytes after its file header";
    }
    if (c.reference) {
        Picture reference;
        std::string problem;
        ASSERT_TRUE(ReadPng(kSuiteDir / "reference" / c.reference, reference, problem)) << problem;
        EXPECT_TRUE(SamePicture(dib.picture, reference, c.tolerance));
    }
}

INSTANTIATE_TEST_SUITE_P(GoodSet, BmpSuiteTest, ::testing::ValuesIn(kSuiteCases),
                         [](const auto& info) { return Identifier(info.param.file); });

TEST_F(BmpReaderTest, EveryFileOfTheGoodSetIsInTheTable) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(kSuiteDir / "g")) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kSuiteCases), std::end(kSuiteCases),
                                [&](const SuiteCase& c) { return name == c.file; }))
            << name << " is not tested";
    }
    EXPECT_EQ(files, static_cast<int>(std::size(kSuiteCases)));
}

// ---------------------------------------------------------------------------------------------
// Files written by ImageMagick

enum class Source { Full, Sixteen, Two, Rgb555, Rgb565, Argb4444, Large };

Picture SourcePicture(Source source) {
    switch (source) {
        case Source::Full: return DirectPicture(13, 7, 8, 8, 8);
        case Source::Sixteen: return IndexedPicture(13, 7, Palette(16));
        case Source::Two: return IndexedPicture(13, 7, {Rgb(200, 30, 40), Rgb(10, 90, 250)});
        case Source::Rgb555: return DirectPicture(13, 7, 5, 5, 5, Levels::RoundedUp);
        case Source::Rgb565: return DirectPicture(13, 7, 5, 6, 5, Levels::RoundedUp);
        case Source::Argb4444: return DirectPicture(13, 7, 4, 4, 4, Levels::RoundedUp);
        case Source::Large: return DirectPicture(150, 150, 8, 8, 8);
    }
    return {};
}

Bytes Ppm(const Picture& picture) {
    const std::string head = "P6\n" + std::to_string(picture.width) + " " +
                             std::to_string(picture.height) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    for (std::uint32_t c : picture.pixels) {
        bytes.push_back(static_cast<BYTE>(Red(c)));
        bytes.push_back(static_cast<BYTE>(Green(c)));
        bytes.push_back(static_cast<BYTE>(Blue(c)));
    }
    return bytes;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct MagickCase {
    const char* name;
    Source source;
    std::vector<std::string> options;
    const char* format;  // output prefix such as "BMP3:", or "" for the default
    // What the written file's header must say, so that each row tests the layout it names.
    DWORD infoSize;
    WORD bitCount;
    DWORD compression;
    // The file's channel widths: pixels are compared as levels at these widths.
    std::array<int, 3> channelBits = {8, 8, 8};
};

void PrintTo(const MagickCase& c, std::ostream* out) { *out << c.name; }

const MagickCase kMagickCases[] = {
    {"bmp3_1bit", Source::Two, {"-type", "Palette", "-compress", "None"}, "BMP3:", 40, 1, BI_RGB},
    {"bmp3_4bit", Source::Sixteen, {"-type", "Palette", "-compress", "None"}, "BMP3:", 40, 4, BI_RGB},
    {"bmp3_8bit", Source::Full, {"-type", "Palette", "-compress", "None"}, "BMP3:", 40, 8, BI_RGB},
    {"bmp3_rle8", Source::Full, {"-type", "Palette", "-compress", "RLE"}, "BMP3:", 40, 8, BI_RLE8},
    {"bmp3_24bit", Source::Full, {}, "BMP3:", 40, 24, BI_RGB},
    {"bmp3_32bit", Source::Full, {"-alpha", "set", "-define", "bmp3:alpha=true"}, "BMP3:", 40, 32, BI_RGB},
    {"bmp3_large_24bit", Source::Large, {}, "BMP3:", 40, 24, BI_RGB},
    {"bmp2_1bit", Source::Two, {"-type", "Palette"}, "BMP2:", 12, 1, BI_RGB},
    {"bmp2_4bit", Source::Sixteen, {"-type", "Palette"}, "BMP2:", 12, 4, BI_RGB},
    {"bmp2_8bit", Source::Full, {"-type", "Palette"}, "BMP2:", 12, 8, BI_RGB},
    {"bmp2_24bit", Source::Full, {}, "BMP2:", 12, 24, BI_RGB},
    {"bmp5_4bit", Source::Sixteen, {"-type", "Palette", "-compress", "None"}, "BMP:", 124, 4, BI_RGB},
    {"bmp5_8bit", Source::Full, {"-type", "Palette", "-compress", "None"}, "BMP:", 124, 8, BI_RGB},
    {"bmp5_rle8", Source::Full, {"-type", "Palette", "-compress", "RLE"}, "BMP:", 124, 8, BI_RLE8},
    {"bmp5_24bit", Source::Full, {}, "BMP:", 124, 24, BI_RGB},
    {"bmp5_32bit_bitfields", Source::Full, {"-alpha", "on"}, "BMP:", 124, 32, BI_BITFIELDS},
    {"bmp5_rgb565_bitfields", Source::Rgb565, {"-define", "bmp:subtype=RGB565"}, "BMP:", 124, 16, BI_BITFIELDS, {5, 6, 5}},
    {"bmp5_rgb555_bitfields", Source::Rgb555, {"-define", "bmp:subtype=RGB555"}, "BMP:", 124, 16, BI_BITFIELDS, {5, 5, 5}},
    {"bmp5_argb4444_bitfields", Source::Argb4444, {"-alpha", "set", "-define", "bmp:subtype=ARGB4444"}, "BMP:", 124, 16, BI_BITFIELDS, {4, 4, 4}},
    {"bmp4_format_define", Source::Full, {"-define", "bmp:format=bmp4"}, "", 124, 24, BI_RGB},
};

class MagickTest : public BmpReaderTest, public ::testing::WithParamInterface<MagickCase> {
  protected:
    // Runs convert on a picture made here; the file it wrote, or empty after a failure.
    static Bytes Convert(const Picture& picture, const std::vector<std::string>& options,
                         const std::string& format) {
        if (!fs::exists(kConvert)) {
            ADD_FAILURE() << "ImageMagick's convert was not found (" << kConvert
                          << "); install the imagemagick package to run these tests";
            return {};
        }
        const fs::path source = FixturePath("source.ppm");
        const fs::path output = FixturePath("written.bmp");
        WriteFile(source, Ppm(picture));
        fs::remove(output);
        std::string command = Quoted(kConvert.string()) + " " + Quoted(source.string());
        for (const std::string& option : options) command += " " + Quoted(option);
        command += " " + Quoted(format + output.string());
        const int status = std::system(command.c_str());
        if (status != 0) {
            ADD_FAILURE() << command << " failed with status " << status;
            return {};
        }
        return ReadFile(output);
    }
};

TEST_P(MagickTest, LoadsToThePictureImageMagickWasGiven) {
    const MagickCase& c = GetParam();
    const Picture picture = SourcePicture(c.source);
    const Bytes file = Convert(picture, c.options, c.format);
    ASSERT_GE(file.size(), 54u);
    const DWORD infoSize = GetU32(file, kBiSize);
    ASSERT_EQ(infoSize, c.infoSize) << "ImageMagick wrote another header than this case tests";
    if (infoSize == 12) {
        ASSERT_EQ(file[24], c.bitCount);
    } else {
        ASSERT_EQ(file[kBiBitCount], c.bitCount);
        ASSERT_EQ(GetU32(file, kBiCompression), c.compression);
    }

    const Load load = LoadFile(FixturePath("written.bmp"));
    ASSERT_TRUE(load.loaded);
    const DibReading dib = ReadDib(load.block);
    ASSERT_EQ(dib.problem, "");
    EXPECT_EQ(dib.outsideTable, 0);
    EXPECT_TRUE(SamePicture(AtLevels(dib.picture, c.channelBits), AtLevels(picture, c.channelBits)));
}

INSTANTIATE_TEST_SUITE_P(Written, MagickTest, ::testing::ValuesIn(kMagickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ImageMagick 6's BMP3 writer marks 16-bit files BI_BITFIELDS but leaves out the three masks,
// starting the rows where the masks belong. Such a file contradicts itself (its masks would be
// its first pixels), so it is refused rather than shown in guessed colours.
TEST_F(MagickTest, SixteenBitBmp3WithoutItsMasksIsRefused) {
    const Bytes file = Convert(SourcePicture(Source::Rgb565), {"-define", "bmp:subtype=RGB565"}, "BMP3:");
    ASSERT_GE(file.size(), 54u);
    ASSERT_EQ(GetU32(file, kBiSize), 40u);
    ASSERT_EQ(GetU32(file, kBiCompression), BI_BITFIELDS);
    ASSERT_EQ(GetU32(file, kBfOffBits), 54u) << "ImageMagick now writes the masks: test them instead";
    EXPECT_FALSE(LoadFile(FixturePath("written.bmp")).loaded);
}

// ImageMagick cannot write top-down rows: its bottom-up output is turned over here.
TEST_F(MagickTest, TopDownCopyOfAnImageMagickFileLoadsToTheSamePicture) {
    const Picture picture = SourcePicture(Source::Full);
    for (const char* format : {"BMP3:", "BMP:"}) {
        SCOPED_TRACE(format);
        Bytes file = Convert(picture, {"-type", "Palette", "-compress", "None"}, format);
        ASSERT_GE(file.size(), 54u);
        ASSERT_EQ(file[kBiBitCount], 8);
        const std::size_t rowsAt = GetU32(file, kBfOffBits);
        const std::size_t stride = DibStride(static_cast<DWORD>(picture.width), 8);
        ASSERT_EQ(file.size(), rowsAt + stride * picture.height);
        for (int top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(file.begin() + rowsAt + top * stride, file.begin() + rowsAt + (top + 1) * stride,
                             file.begin() + rowsAt + bottom * stride);
        PutU32(file, kBiHeight, static_cast<DWORD>(-picture.height));

        const Load load = LoadBytes(std::string("topdown_") + format[3] + ".bmp", file);
        ASSERT_TRUE(load.loaded);
        const DibReading dib = ReadDib(load.block);
        ASSERT_EQ(dib.problem, "");
        EXPECT_EQ(dib.outsideTable, 0);
        EXPECT_TRUE(SamePicture(dib.picture, picture));
    }
}

// ---------------------------------------------------------------------------------------------
// Layouts made by code: each loads to the picture written

struct LayoutCase {
    const char* name;
    Picture picture;
    std::vector<std::uint32_t> palette;
    BmpLayout format;
    bool asItLies;  // the block must be the file's bytes after its file header
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

const std::array<DWORD, 3> k565{0xF800, 0x07E0, 0x001F};
const std::array<DWORD, 3> k444{0x0F00, 0x00F0, 0x000F};
const std::array<DWORD, 3> kHighBytes{0xFF000000, 0x00FF0000, 0x0000FF00};

std::vector<LayoutCase> LayoutCases() {
    const auto p2 = Palette(2);
    const auto p16 = Palette(16);
    const auto p20 = Palette(20);
    const auto p256 = Palette(256);
    const Picture i2 = IndexedPicture(33, 5, p2);
    const Picture i16 = IndexedPicture(13, 7, p16);
    const Picture i20 = IndexedPicture(13, 7, p20);
    const Picture i256 = IndexedPicture(60, 9, p256);
    const Picture rgb = DirectPicture(13, 7, 8, 8, 8);
    const Picture rgb555 = DirectPicture(13, 7, 5, 5, 5);
    const Picture rgb565 = DirectPicture(13, 7, 5, 6, 5);
    const Picture rgb444 = DirectPicture(13, 7, 4, 4, 4);
    // Narrow channels of 1 to 7 bits: the reader keeps their masks and pixels, which read
    // back to the nearest 8-bit levels the picture was made of.
    const Picture rgb231 = DirectPicture(37, 7, 2, 3, 1);
    const Picture rgb222 = DirectPicture(13, 7, 2, 2, 2);
    const Picture rgb332 = DirectPicture(13, 7, 3, 3, 2);
    const Picture rgb664 = DirectPicture(13, 7, 6, 6, 4);
    const Picture rgb772 = DirectPicture(37, 7, 7, 7, 2);
    const Picture rgb777 = DirectPicture(37, 7, 7, 7, 7);
    const Picture rgb372 = DirectPicture(37, 7, 3, 7, 2);
    return {
        {"1-bit, odd width", i2, p2, {.bitCount = 1}, true},
        {"4-bit", i16, p16, {.bitCount = 4}, true},
        {"8-bit", i256, p256, {.bitCount = 8}, true},
        {"8-bit with biClrUsed 20", i20, p20, {.bitCount = 8, .clrUsed = 20}, true},
        {"8-bit with biClrUsed 300 and 300 entries", i256, p256, {.bitCount = 8, .clrUsed = 300}, false},
        {"4-bit with biClrUsed 20 and 20 entries", i16, p16, {.bitCount = 4, .clrUsed = 20}, true},
        {"8-bit, biClrUsed 0, only 16 colours before bfOffBits", i16, p16,
         {.bitCount = 8, .tableEntries = 16}, false},
        {"16-bit 555", rgb555, {}, {.bitCount = 16}, true},
        {"24-bit", rgb, {}, {.bitCount = 24}, true},
        {"24-bit with a 16-entry table", rgb, p16, {.bitCount = 24, .clrUsed = 16}, true},
        {"32-bit", rgb, {}, {.bitCount = 32}, true},
        {"16-bit 565 masks after the header", rgb565, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = k565}, true},
        {"16-bit 444 masks after the header", rgb444, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = k444}, true},
        {"32-bit masks in the high bytes", rgb, {}, {.bitCount = 32, .compression = BI_BITFIELDS, .masks = kHighBytes}, true},
        {"16-bit 2-3-1 masks, as the BMP Suite's rgb16-231", rgb231, {},
         {.bitCount = 16, .compression = BI_BITFIELDS, .masks = {0x0030, 0x000E, 0x0001}}, true},
        {"16-bit 2-2-2 masks", rgb222, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = {0x0030, 0x000C, 0x0003}}, true},
        {"16-bit 3-3-2 masks", rgb332, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = {0x00E0, 0x001C, 0x0003}}, true},
        {"16-bit 6-6-4 masks", rgb664, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = {0xFC00, 0x03F0, 0x000F}}, true},
        {"16-bit 7-7-2 masks", rgb772, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = {0xFE00, 0x01FC, 0x0003}}, true},
        {"32-bit 7-7-7 masks", rgb777, {}, {.bitCount = 32, .compression = BI_BITFIELDS, .masks = {0x1FC000, 0x003F80, 0x00007F}}, true},
        {"V5 header, 32-bit 3-7-2 masks in the top bits", rgb372, {},
         {.infoSize = 124, .bitCount = 32, .compression = BI_BITFIELDS, .masks = {0xE0000000, 0x1FC00000, 0x00300000}}, false},
        {"16-bit 565 masks after the header, and a table", rgb565, p16,
         {.bitCount = 16, .compression = BI_BITFIELDS, .clrUsed = 16, .masks = k565}, true},
        {"core 1-bit", i2, p2, {.infoSize = 12, .bitCount = 1}, false},
        {"core 4-bit", i16, p16, {.infoSize = 12, .bitCount = 4}, false},
        {"core 8-bit", i256, p256, {.infoSize = 12, .bitCount = 8}, false},
        {"core 24-bit", rgb, {}, {.infoSize = 12, .bitCount = 24}, false},
        {"52-byte header, 565", rgb565, {}, {.infoSize = 52, .bitCount = 16, .compression = BI_BITFIELDS, .masks = k565}, false},
        {"56-byte header, 8-bit", i256, p256, {.infoSize = 56, .bitCount = 8}, false},
        {"V4 header, 8-bit", i256, p256, {.infoSize = 108, .bitCount = 8}, false},
        {"V4 header, 565", rgb565, {}, {.infoSize = 108, .bitCount = 16, .compression = BI_BITFIELDS, .masks = k565}, false},
        {"V4 header, 16-bit without bit fields", rgb555, {}, {.infoSize = 108, .bitCount = 16}, false},
        {"V5 header, 24-bit", rgb, {}, {.infoSize = 124, .bitCount = 24}, false},
        {"V5 header, 32-bit masks in the high bytes", rgb, {},
         {.infoSize = 124, .bitCount = 32, .compression = BI_BITFIELDS, .masks = kHighBytes}, false},
        {"V5 header, 4-bit run-length", i16, p16, {.infoSize = 124, .bitCount = 4, .compression = BI_RLE4}, false},
        {"top-down 1-bit", i2, p2, {.bitCount = 1, .topDown = true}, false},
        {"top-down 8-bit", i256, p256, {.bitCount = 8, .topDown = true}, false},
        {"top-down 24-bit", rgb, {}, {.bitCount = 24, .topDown = true}, false},
        {"top-down V5 565", rgb565, {}, {.infoSize = 124, .bitCount = 16, .compression = BI_BITFIELDS, .topDown = true, .masks = k565}, false},
        {"gap of 100 bytes after the table", i256, p256, {.bitCount = 8, .gap = 100}, false},
        {"gap of 3 bytes after 565 masks", rgb565, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .gap = 3, .masks = k565}, false},
        {"gap after a core table", i16, p16, {.infoSize = 12, .bitCount = 4, .gap = 7}, false},
        {"bytes after the rows", i256, p256, {.bitCount = 8, .trailing = 50}, true},
        {"RLE8", i256, p256, {.bitCount = 8, .compression = BI_RLE8}, true},
        {"RLE8 with biSizeImage 0", i256, p256, {.bitCount = 8, .compression = BI_RLE8, .sizeImage = false}, false},
        {"RLE8 with biSizeImage 0 and bytes after the data", i256, p256,
         {.bitCount = 8, .compression = BI_RLE8, .sizeImage = false, .trailing = 9}, false},
        {"RLE8 after a gap", i256, p256, {.bitCount = 8, .compression = BI_RLE8, .gap = 5}, false},
        {"RLE4", i16, p16, {.bitCount = 4, .compression = BI_RLE4}, true},
        {"RLE4 with biSizeImage 0", i16, p16, {.bitCount = 4, .compression = BI_RLE4, .sizeImage = false}, false},
        {"larger than 64 KB", DirectPicture(200, 120, 8, 8, 8), {}, {.bitCount = 24}, true},
        {"16384 wide", IndexedPicture(16384, 1, p256), p256, {.bitCount = 8}, true},
        {"16384 high", IndexedPicture(1, 16384, p16), p16, {.bitCount = 4}, true},
        // As tall as a PI picture can be, so that every BMP file written from one is read.
        {"32767 high", IndexedPicture(2, 32767, p16), p16, {.bitCount = 4}, true},
    };
}

class LayoutTest : public BmpReaderTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, LoadsToThePictureWritten) {
    const LayoutCase& c = GetParam();
    const Bytes file = WriteBmp(c.picture, c.palette, c.format);
    const Load load = LoadBytes("file.bmp", file);
    ASSERT_TRUE(load.loaded);
    const DibReading dib = ReadDib(load.block);
    ASSERT_EQ(dib.problem, "");
    EXPECT_EQ(dib.outsideTable, 0);
    EXPECT_TRUE(SamePicture(dib.picture, c.picture));

    if (c.asItLies) {
        ASSERT_LE(load.block.size(), file.size() - kFileHeader);
        EXPECT_TRUE(std::equal(load.block.begin(), load.block.end(), file.begin() + kFileHeader))
            << "the block is not the file's bytes after its file header";
    } else {
        // A converted block's table is written by the reader: rgbReserved 0 throughout.
        BITMAPINFOHEADER header;
        std::memcpy(&header, load.block.data(), sizeof header);
        const std::size_t tableAt = 40 + (header.biCompression == BI_BITFIELDS ? 12 : 0);
        for (std::size_t i = 0; i < DibColourCount(header); ++i)
            EXPECT_EQ(load.block[tableAt + 4 * i + 3], 0) << "rgbReserved of entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Made, LayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return Identifier(info.param.name); });

// The 8-bit 100 x 10 picture of the usual layout: bfSize 2078, bfOffBits 1078, and a block of
// exactly the 2064 bytes after the file header.
TEST_F(BmpReaderTest, StandardFileIsLoadedAsItLies) {
    const auto palette = Palette(256);
    const Picture picture = IndexedPicture(100, 10, palette);
    const Bytes file = WriteBmp(picture, palette, {.bitCount = 8, .sizeImage = false});
    ASSERT_EQ(file.size(), 2078u);
    ASSERT_EQ(GetU32(file, kBfSize), 2078u);
    ASSERT_EQ(GetU32(file, kBfOffBits), 1078u);
    const Load load = LoadBytes("hundred.bmp", file);
    ASSERT_TRUE(load.loaded);
    EXPECT_EQ(load.block, Bytes(file.begin() + kFileHeader, file.end()));
    EXPECT_EQ(GetU32(load.block, 32), 0u) << "biClrUsed is the viewer's to complete";
}

// Masks wider than 8 bits, up to all 32: the reader keeps them and the pixels as they lie, and
// each pixel reads back to its nearest level, on both sides of the 24-bit width past which
// value * 255 needs more than 32 bits.
TEST_F(BmpReaderTest, WideMasksAreKeptAndReadToTheNearestLevel) {
    struct Case {
        const char* name;
        std::array<DWORD, 3> masks;
        std::array<DWORD, 4> row;  // the pixels of every one of the four rows
        std::array<std::uint32_t, 4> colours;
    };
    const Case cases[] = {
        {"red of every bit but bit 0: full, half, a quarter, bit 0", {0xFFFFFFFE, 0, 0},
         {0xFFFFFFFE, 0x80000000, 0x40000000, 0x00000001},
         {Rgb(255, 0, 0), Rgb(128, 0, 0), Rgb(64, 0, 0), 0}},
        {"24-bit red over 8-bit blue", {0xFFFFFF00, 0, 0x000000FF},
         {0xFFFFFF00, 0x80000000, 0x7FFFFF00, 0x000000FF},
         {Rgb(255, 0, 0), Rgb(128, 0, 0), Rgb(127, 0, 0), Rgb(0, 0, 255)}},
        {"25-bit red over 7-bit blue", {0xFFFFFF80, 0, 0x0000007F},
         {0xFFFFFF80, 0x80000000, 0x7FFFFF80, 0x00000040},
         {Rgb(255, 0, 0), Rgb(128, 0, 0), Rgb(127, 0, 0), Rgb(0, 0, 129)}},
        {"green of all 32 bits", {0, 0xFFFFFFFF, 0}, {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00000001},
         {Rgb(0, 255, 0), Rgb(0, 128, 0), Rgb(0, 127, 0), 0}},
        {"10-10-10", {0x3FF00000, 0x000FFC00, 0x000003FF},
         {0x3FFFFFFF, 0x20080200, 0x1FF7FDFF, 0xC0000000},
         {Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(127, 127, 127), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture black{4, 4, std::vector<std::uint32_t>(16, 0)};
        Bytes file = WriteBmp(black, {}, {.bitCount = 32, .compression = BI_BITFIELDS, .masks = c.masks});
        const std::size_t rowsAt = GetU32(file, kBfOffBits);
        ASSERT_EQ(file.size(), rowsAt + 4 * 16);
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 4; ++x) PutU32(file, rowsAt + 16 * y + 4 * x, c.row[x]);

        const Load load = LoadBytes(Identifier(c.name) + ".bmp", file);
        ASSERT_TRUE(load.loaded);
        EXPECT_EQ(load.block, Bytes(file.begin() + kFileHeader, file.end()));
        const DibReading dib = ReadDib(load.block);
        ASSERT_EQ(dib.problem, "");
        Picture expected{4, 4, {}};
        for (int y = 0; y < 4; ++y) expected.pixels.insert(expected.pixels.end(), c.colours.begin(), c.colours.end());
        EXPECT_TRUE(SamePicture(dib.picture, expected));
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged files

enum class Outcome {
    Refused,      // ReadBmpFile gives 0
    Block,        // loads, and the block is exactly `expected` of the original file
    SamePicture,  // loads to the picture of the undamaged file
    Sane,         // loads, and reads cleanly
};

enum class Base { Indexed8, Rgb24, Bitfields565, Rle8, Rle4, Core8 };

struct DamageCase {
    const char* name;
    Base base;
    std::function<void(Bytes&)> damage;
    Outcome outcome;
    // For Outcome::Block: the block expected, from the undamaged and the damaged file.
    std::function<Bytes(const Bytes& original, const Bytes& damaged)> expected = nullptr;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

struct BaseFile {
    Picture picture;
    Bytes file;
};

BaseFile MakeBase(Base base) {
    const auto p256 = Palette(256);
    const auto p16 = Palette(16);
    switch (base) {
        case Base::Indexed8: {
            Picture p = IndexedPicture(13, 7, p256);
            return {p, WriteBmp(p, p256, {.bitCount = 8})};
        }
        case Base::Rgb24: {
            Picture p = DirectPicture(13, 7, 8, 8, 8);
            return {p, WriteBmp(p, {}, {.bitCount = 24})};
        }
        case Base::Bitfields565: {
            Picture p = DirectPicture(13, 7, 5, 6, 5);
            return {p, WriteBmp(p, {}, {.bitCount = 16, .compression = BI_BITFIELDS, .masks = k565})};
        }
        case Base::Rle8: {
            Picture p = IndexedPicture(13, 7, p256);
            return {p, WriteBmp(p, p256, {.bitCount = 8, .compression = BI_RLE8})};
        }
        case Base::Rle4: {
            Picture p = IndexedPicture(13, 7, p16);
            return {p, WriteBmp(p, p16, {.bitCount = 4, .compression = BI_RLE4})};
        }
        case Base::Core8: {
            Picture p = IndexedPicture(13, 7, p256);
            return {p, WriteBmp(p, p256, {.infoSize = 12, .bitCount = 8})};
        }
    }
    return {};
}

std::function<void(Bytes&)> Cut(std::size_t size) {
    return [size](Bytes& f) { f.resize(std::min(size, f.size())); };
}
std::function<void(Bytes&)> CutFromEnd(std::size_t bytes) {
    return [bytes](Bytes& f) { f.erase(f.end() - static_cast<std::ptrdiff_t>(bytes), f.end()); };
}
std::function<void(Bytes&)> Set32(std::size_t at, DWORD value) {
    return [at, value](Bytes& f) { PutU32(f, at, value); };
}
std::function<void(Bytes&)> Set16(std::size_t at, WORD value) {
    return [at, value](Bytes& f) { PutU16(f, at, value); };
}
std::function<void(Bytes&)> Append(std::size_t bytes) {
    return [bytes](Bytes& f) { f.insert(f.end(), bytes, 0x77); };
}
// Replaces the run-length data with `data`, biSizeImage saying its length.
std::function<void(Bytes&)> RunLengthData(Bytes data) {
    return [data](Bytes& f) {
        f.resize(GetU32(f, kBfOffBits));
        f.insert(f.end(), data.begin(), data.end());
        PutU32(f, kBiSizeImage, static_cast<DWORD>(data.size()));
    };
}

Bytes AfterFileHeader(const Bytes& file) { return Bytes(file.begin() + kFileHeader, file.end()); }

// The damaged file's bytes after its file header, unchanged.
Bytes Unchanged(const Bytes&, const Bytes& damaged) { return AfterFileHeader(damaged); }

// The undamaged file's packed DIB, without what was appended.
Bytes Undamaged(const Bytes& original, const Bytes&) { return AfterFileHeader(original); }

// Rows cut short: what is there, then zeros up to the length of all the rows.
Bytes ZeroFilled(const Bytes& original, const Bytes& damaged) {
    Bytes block = AfterFileHeader(damaged);
    block.resize(original.size() - kFileHeader, 0);
    return block;
}

// Uncompressed rows with biSizeImage set right.
Bytes WithRowSize(const Bytes& original, const Bytes& damaged) {
    Bytes block = AfterFileHeader(damaged);
    PutU32(block, kBiSizeImage - kFileHeader, static_cast<DWORD>(original.size() - GetU32(original, kBfOffBits)));
    return block;
}

// Run-length data as far as the file goes, biSizeImage saying how much that is.
Bytes RunLengthToTheEnd(const Bytes&, const Bytes& damaged) {
    Bytes block = AfterFileHeader(damaged);
    PutU32(block, kBiSizeImage - kFileHeader, static_cast<DWORD>(damaged.size() - GetU32(damaged, kBfOffBits)));
    return block;
}

// The first `bytes` of run-length data, biSizeImage saying so.
std::function<Bytes(const Bytes&, const Bytes&)> RunLengthPrefix(std::size_t bytes) {
    return [bytes](const Bytes&, const Bytes& damaged) {
        Bytes block(damaged.begin() + kFileHeader, damaged.begin() + GetU32(damaged, kBfOffBits) + bytes);
        PutU32(block, kBiSizeImage - kFileHeader, static_cast<DWORD>(bytes));
        return block;
    };
}

// The 13 x 7 8-bit base has a 256-entry table at 54 and its 112 bytes of rows at 1078.
constexpr std::size_t kRowsAt = 1078;

std::vector<DamageCase> DamageCases() {
    using O = Outcome;
    using B = Base;
    return {
        // Too short to be a BMP, or not one
        {"empty file", B::Indexed8, Cut(0), O::Refused},
        {"one byte", B::Indexed8, Cut(1), O::Refused},
        {"13 bytes", B::Indexed8, Cut(13), O::Refused},
        {"only the file header", B::Indexed8, Cut(14), O::Refused},
        {"BA magic", B::Indexed8, [](Bytes& f) { f[1] = 'A'; }, O::Refused},
        {"MB magic", B::Indexed8, [](Bytes& f) { std::swap(f[0], f[1]); }, O::Refused},
        // Cut before any row
        {"cut inside biSize", B::Indexed8, Cut(16), O::Refused},
        {"cut inside the info header", B::Indexed8, Cut(30), O::Refused},
        {"cut after the info header", B::Indexed8, Cut(54), O::Refused},
        {"cut inside the colour table", B::Indexed8, Cut(300), O::Refused},
        {"cut where the rows begin", B::Indexed8, Cut(kRowsAt), O::Refused},
        {"cut inside the core header", B::Core8, Cut(20), O::Refused},
        {"cut inside the core colour table", B::Core8, Cut(100), O::Refused},
        {"cut inside the masks", B::Bitfields565, Cut(60), O::Refused},
        {"run-length data cut where it begins", B::Rle8, Cut(kRowsAt), O::Refused},
        // Cut inside the rows: what is there is kept, the rest is zeros
        {"one byte of rows", B::Indexed8, Cut(kRowsAt + 1), O::Block, ZeroFilled},
        {"half the rows", B::Indexed8, Cut(kRowsAt + 56), O::Block, ZeroFilled},
        {"all but the last byte", B::Indexed8, CutFromEnd(1), O::Block, ZeroFilled},
        {"top-down rows cut", B::Rgb24,
         [](Bytes& f) {
             PutU32(f, kBiHeight, static_cast<DWORD>(-7));
             f.erase(f.end() - 48, f.end());
         },
         O::Block,
         [](const Bytes& original, const Bytes& damaged) {
             // Seven rows of 40 bytes, stored top first: five whole, 32 bytes of the sixth, none
             // of the seventh. The block holds them bottom-up, the missing bytes zero.
             const std::size_t rowsAt = 54;
             const std::size_t stride = 40;
             Bytes rows(damaged.begin() + rowsAt, damaged.end());
             rows.resize(7 * stride, 0);
             Bytes block(original.begin() + kFileHeader, original.begin() + rowsAt);
             for (std::size_t r = 7; r-- > 0;)
                 block.insert(block.end(), rows.begin() + r * stride, rows.begin() + (r + 1) * stride);
             return block;
         }},
        {"run-length data cut inside", B::Rle8, Cut(kRowsAt + 7), O::Block, RunLengthToTheEnd},
        {"run-length data cut before its end of bitmap", B::Rle8, CutFromEnd(2), O::Block, RunLengthToTheEnd},
        // bfSize is not believed
        {"bfSize 0", B::Indexed8, Set32(kBfSize, 0), O::Block, Unchanged},
        {"bfSize 1", B::Indexed8, Set32(kBfSize, 1), O::Block, Unchanged},
        {"bfSize 100 short", B::Indexed8, Set32(kBfSize, 1090), O::Block, Unchanged},
        {"bfSize 0xFFFFFFFF", B::Indexed8, Set32(kBfSize, 0xFFFFFFFF), O::Block, Unchanged},
        {"bfSize 0 on run-length data", B::Rle8, Set32(kBfSize, 0), O::Block, Unchanged},
        // bfOffBits
        {"bfOffBits 0", B::Indexed8, Set32(kBfOffBits, 0), O::Refused},
        {"bfOffBits inside the info header", B::Indexed8, Set32(kBfOffBits, 40), O::Refused},
        {"bfOffBits inside the masks", B::Bitfields565, Set32(kBfOffBits, 60), O::Refused},
        {"bfOffBits where the masks belong: masks left out", B::Bitfields565,
         [](Bytes& f) {
             PutU32(f, kBfOffBits, 54);
             f.erase(f.begin() + 54, f.begin() + 66);
         },
         O::Refused},
        {"bfOffBits where the colour table begins", B::Indexed8, Set32(kBfOffBits, 54), O::Refused},
        {"bfOffBits past the end", B::Indexed8, Set32(kBfOffBits, 5000), O::Refused},
        {"bfOffBits 0xFFFFFFFF", B::Indexed8, Set32(kBfOffBits, 0xFFFFFFFF), O::Refused},
        {"bfOffBits past the end of run-length data", B::Rle8, Set32(kBfOffBits, 5000), O::Refused},
        {"bfOffBits inside the colour table", B::Indexed8, Set32(kBfOffBits, 54 + 4 * 200), O::Block,
         [](const Bytes& original, const Bytes&) {
             // 200 colours, black for the 56 entries the rows overlap, then 112 bytes of rows
             // from bfOffBits on; the count is written out.
             const auto at = original.begin() + 54 + 4 * 200;
             Bytes block(original.begin() + kFileHeader, at);
             block.insert(block.end(), 4 * 56, 0);
             block.insert(block.end(), at, at + 112);
             PutU32(block, kBiClrUsed - kFileHeader, 256);
             return block;
         }},
        {"bfOffBits leaving a gap", B::Indexed8,
         [](Bytes& f) {
             PutU32(f, kBfOffBits, kRowsAt + 3);
             f.insert(f.begin() + kRowsAt, 3, 0xEE);
         },
         O::Block,
         [](const Bytes& original, const Bytes&) {
             Bytes block = AfterFileHeader(original);
             PutU32(block, kBiClrUsed - kFileHeader, 256);
             return block;
         }},
        // biSize
        {"biSize 0", B::Indexed8, Set32(kBiSize, 0), O::Refused},
        {"biSize 4", B::Indexed8, Set32(kBiSize, 4), O::Refused},
        {"biSize 39", B::Indexed8, Set32(kBiSize, 39), O::Refused},
        {"biSize 41", B::Indexed8, Set32(kBiSize, 41), O::Refused},
        {"biSize 64 (OS/2 2.x)", B::Indexed8, Set32(kBiSize, 64), O::Refused},
        {"biSize 1000", B::Indexed8, Set32(kBiSize, 1000), O::Refused},
        {"biSize 0xFFFFFFFF", B::Indexed8, Set32(kBiSize, 0xFFFFFFFF), O::Refused},
        // Read as a core header, the width's high half becomes a height of 0.
        {"biSize 12 on a 40-byte header", B::Indexed8, Set32(kBiSize, 12), O::Refused},
        // Read as a V4 header, the first 17 colours become header bytes: rows stay at bfOffBits.
        {"biSize 108 on a 40-byte header", B::Indexed8, Set32(kBiSize, 108), O::Sane},
        // Dimensions
        {"width 0", B::Indexed8, Set32(kBiWidth, 0), O::Refused},
        {"width -13", B::Indexed8, Set32(kBiWidth, static_cast<DWORD>(-13)), O::Refused},
        {"width 16385", B::Indexed8, Set32(kBiWidth, 16385), O::Refused},
        {"width 0x7FFFFFFF", B::Indexed8, Set32(kBiWidth, 0x7FFFFFFF), O::Refused},
        {"height 0", B::Indexed8, Set32(kBiHeight, 0), O::Refused},
        {"height 32768", B::Indexed8, Set32(kBiHeight, 32768), O::Refused},
        {"height -32768", B::Indexed8, Set32(kBiHeight, static_cast<DWORD>(-32768)), O::Refused},
        {"height -2^31", B::Indexed8, Set32(kBiHeight, 0x80000000), O::Refused},
        {"core width 0", B::Core8, Set16(18, 0), O::Refused},
        {"core width 16385", B::Core8, Set16(18, 16385), O::Refused},
        {"core height 65535", B::Core8, Set16(20, 65535), O::Refused},
        // Allowed by the header, but 1 GiB of rows: the memory cap the test sets refuses it.
        {"16384 x 16384 at 32 bits with 112 bytes of rows", B::Indexed8,
         [](Bytes& f) {
             PutU32(f, kBiWidth, 16384);
             PutU32(f, kBiHeight, 16384);
             PutU16(f, kBiBitCount, 32);
             PutU32(f, kBfOffBits, 54);
         },
         O::Refused},
        // Planes, bit counts and compressions
        {"biPlanes 0", B::Indexed8, Set16(kBiPlanes, 0), O::Refused},
        {"biPlanes 2", B::Indexed8, Set16(kBiPlanes, 2), O::Refused},
        {"biBitCount 0", B::Indexed8, Set16(kBiBitCount, 0), O::Refused},
        {"biBitCount 2", B::Indexed8, Set16(kBiBitCount, 2), O::Refused},
        {"biBitCount 7", B::Indexed8, Set16(kBiBitCount, 7), O::Refused},
        {"biBitCount 9", B::Indexed8, Set16(kBiBitCount, 9), O::Refused},
        {"biBitCount 64", B::Indexed8, Set16(kBiBitCount, 64), O::Refused},
        {"core biBitCount 16", B::Core8, Set16(24, 16), O::Refused},
        {"core biBitCount 32", B::Core8, Set16(24, 32), O::Refused},
        {"BI_JPEG", B::Indexed8, Set32(kBiCompression, BI_JPEG), O::Refused},
        {"BI_PNG", B::Indexed8, Set32(kBiCompression, BI_PNG), O::Refused},
        {"compression 6", B::Indexed8, Set32(kBiCompression, 6), O::Refused},
        {"compression 0xFFFFFFFF", B::Indexed8, Set32(kBiCompression, 0xFFFFFFFF), O::Refused},
        {"RLE4 at 8 bits", B::Indexed8, Set32(kBiCompression, BI_RLE4), O::Refused},
        {"RLE8 at 4 bits", B::Rle4, Set32(kBiCompression, BI_RLE8), O::Refused},
        {"RLE8 at 24 bits", B::Rgb24, Set32(kBiCompression, BI_RLE8), O::Refused},
        {"bit fields at 8 bits", B::Indexed8, Set32(kBiCompression, BI_BITFIELDS), O::Refused},
        {"bit fields at 24 bits", B::Rgb24, Set32(kBiCompression, BI_BITFIELDS), O::Refused},
        {"top-down run-length data", B::Rle8, Set32(kBiHeight, static_cast<DWORD>(-7)), O::Refused},
        {"mask with a hole", B::Bitfields565, Set32(54, 0xF0F0), O::Refused},
        {"mask beyond 16 bits", B::Bitfields565, Set32(58, 0x1F0000), O::Refused},
        {"mask of bits 0 to 15", B::Bitfields565, Set32(58, 0xFFFF), O::Block, Unchanged},
        {"mask of bits 0 to 16", B::Bitfields565, Set32(58, 0x1FFFF), O::Refused},
        {"all masks 0", B::Bitfields565,
         [](Bytes& f) {
             PutU32(f, 54, 0);
             PutU32(f, 58, 0);
             PutU32(f, 62, 0);
         },
         O::Block, Unchanged},
        // Colour counts
        {"biClrUsed 1000 at 8 bits", B::Indexed8, Set32(kBiClrUsed, 1000), O::SamePicture},
        {"biClrUsed 0x7FFFFFFF at 8 bits", B::Indexed8, Set32(kBiClrUsed, 0x7FFFFFFF), O::SamePicture},
        {"biClrUsed 0xFFFFFFFF at 24 bits", B::Rgb24, Set32(kBiClrUsed, 0xFFFFFFFF), O::SamePicture},
        {"biClrUsed 65536 at 24 bits", B::Rgb24, Set32(kBiClrUsed, 65536), O::SamePicture},
        {"biClrUsed 2 at 8 bits with rows still at 1078", B::Indexed8, Set32(kBiClrUsed, 2), O::Sane},
        // biSizeImage
        {"biSizeImage 0", B::Indexed8, Set32(kBiSizeImage, 0), O::Block, Unchanged},
        {"biSizeImage 1 on rows", B::Indexed8, Set32(kBiSizeImage, 1), O::Block, WithRowSize},
        {"biSizeImage 0xFFFFFFFF on rows", B::Indexed8, Set32(kBiSizeImage, 0xFFFFFFFF), O::Block, WithRowSize},
        {"biSizeImage 0xFFFFFFFF on run-length data", B::Rle8, Set32(kBiSizeImage, 0xFFFFFFFF), O::Block, RunLengthToTheEnd},
        {"biSizeImage 10 on run-length data", B::Rle8, Set32(kBiSizeImage, 10), O::Block, RunLengthPrefix(10)},
        {"biSizeImage 0 on RLE4 data with bytes after it", B::Rle4,
         [](Bytes& f) {
             PutU32(f, kBiSizeImage, 0);
             f.insert(f.end(), 5, 0x44);
         },
         O::Block, RunLengthToTheEnd},
        // Two bytes per pixel, per row end and to close, doubled: 2 * (2 * 91 + 2 * 7 + 2) = 396.
        {"biSizeImage 0 and 1000 bytes after the data: cut at the longest stream", B::Rle8,
         [](Bytes& f) {
             PutU32(f, kBiSizeImage, 0);
             f.insert(f.end(), 1000, 0x66);
         },
         O::Block,
         [](const Bytes&, const Bytes& damaged) {
             Bytes block(damaged.begin() + kFileHeader, damaged.begin() + kRowsAt + 396);
             PutU32(block, kBiSizeImage - kFileHeader, 396);
             return block;
         }},
        {"biSizeImage 5000 on data with 1000 bytes after it", B::Rle8,
         [](Bytes& f) {
             PutU32(f, kBiSizeImage, 5000);
             f.insert(f.end(), 1000, 0x66);
         },
         O::Block, RunLengthPrefix(396)},
        // Run-length data that runs off the picture is loaded as it is: painting clips it.
        {"runs past the row end, absolute run cut short", B::Rle8,
         RunLengthData({255, 3, 0, 0, 0, 2, 250, 1, 10, 4, 0, 0, 0, 3, 1, 2}), O::Block, Unchanged},
        {"delta past the top row, then more runs", B::Rle8,
         RunLengthData({5, 1, 0, 2, 0, 200, 5, 2, 0, 0, 0, 0, 7, 7, 0, 1}), O::Block, Unchanged},
        {"no end of bitmap, end of lines past the top", B::Rle4,
         RunLengthData({4, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0x34}), O::Block, Unchanged},
        // Bytes after the picture
        {"bytes after the rows", B::Indexed8, Append(1000), O::Block, Undamaged},
        {"bytes after the core rows", B::Core8, Append(10), O::SamePicture},
    };
}

class DamagedFileTest : public BmpReaderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, IsRefusedOrLoadsSanely) {
    const DamageCase& c = GetParam();
    const BaseFile base = MakeBase(c.base);
    Bytes file = base.file;
    c.damage(file);
    // The huge-dimension case would otherwise allocate 1 GiB of zeros; as a viewer opening
    // untrusted files does, cap memory so that it is refused.
    SetGlobalMemoryLimit(64u << 20);
    const Load load = LoadBytes("damaged.bmp", file);

    if (c.outcome == Outcome::Refused) {
        EXPECT_FALSE(load.loaded);
        return;
    }
    ASSERT_TRUE(load.loaded);
    const DibReading dib = ReadDib(load.block);
    ASSERT_EQ(dib.problem, "");
    if (c.outcome == Outcome::Block) {
        EXPECT_EQ(load.block, c.expected(base.file, file));
    } else if (c.outcome == Outcome::SamePicture) {
        EXPECT_TRUE(SamePicture(dib.picture, base.picture));
    }
}

INSTANTIATE_TEST_SUITE_P(Made, DamagedFileTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return Identifier(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Files that cannot be had, and memory that cannot be had

TEST_F(BmpReaderTest, MissingFileOrDirectoryGivesZero) {
    EXPECT_EQ(ReadBmpFile(FixturePath("no such file.bmp").c_str()), 0);
    fs::create_directories(FixturePath("a directory.bmp"));
    EXPECT_EQ(ReadBmpFile(FixturePath("a directory.bmp").c_str()), 0);
}

TEST_F(BmpReaderTest, BlockThatCannotBeAllocatedGivesZeroAndLeavesNothing) {
    struct Case {
        const char* name;
        BmpLayout format;
    };
    const auto palette = Palette(256);
    const Picture picture = IndexedPicture(300, 300, palette);
    const Case cases[] = {
        {"uncompressed rows", {.bitCount = 8}},
        {"run-length data", {.bitCount = 8, .compression = BI_RLE8}},
        {"run-length data of unknown length", {.bitCount = 8, .compression = BI_RLE8, .sizeImage = false}},
        {"converted top-down rows", {.bitCount = 8, .topDown = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = WriteBmp(picture, palette, c.format);
        SetGlobalMemoryLimit(GlobalMemoryInUse() + file.size() / 2);
        EXPECT_FALSE(LoadBytes(Identifier(c.name) + ".bmp", file).loaded);
        SetGlobalMemoryLimit(0);
        EXPECT_TRUE(LoadBytes(Identifier(c.name) + ".bmp", file).loaded) << "loads without the limit";
    }
}

// ---------------------------------------------------------------------------------------------
// ReadBmpSource: the same parser from a read function

// Hands out a file's bytes in counts chosen at random, most of them short (one byte, a few, or
// anything up to what was asked), so that every read of the reader is split at every kind of
// place. `whole` gives every read all it asks for instead. The read numbered `overlongAt`
// answers one byte more than it was asked, as a broken read function might.
struct ChoppedSource {
    const Bytes* bytes = nullptr;
    std::mt19937 random;
    bool whole = false;
    int overlongAt = -1;
    std::size_t at = 0;
    int reads = 0;
};

std::size_t ChoppedRead(void* user, std::uint8_t* into, std::size_t max) {
    auto& source = *static_cast<ChoppedSource*>(user);
    if (source.reads++ == source.overlongAt) return max + 1;
    const std::size_t left = source.bytes->size() - source.at;
    std::size_t count = max;
    if (!source.whole) {
        switch (source.random() % 3) {
            case 0: count = 1; break;
            case 1: count = 1 + source.random() % 7; break;
            default: count = 1 + source.random() % std::max<std::size_t>(max, 1); break;
        }
    }
    count = std::min({count, max, left});
    if (count == 0) return 0;
    std::memcpy(into, source.bytes->data() + source.at, count);
    source.at += count;
    return count;
}

class SourceTest : public BmpReaderTest {
  protected:
    static Load LoadChopped(const Bytes& file, unsigned seed, BmpSourceReport* report = nullptr) {
        ChoppedSource source{&file, std::mt19937(seed)};
        return Take(ReadBmpSource(ChoppedRead, &source, nullptr, nullptr, report));
    }
    // ReadBmpFile's block of `file` and ReadBmpSource's, from whole reads and from chopped
    // ones with several seeds, are the same bytes, or both are none.
    static void ExpectSameAsFile(const Bytes& file) {
        const Load fromFile = LoadBytes("same.bmp", file);
        for (unsigned seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(seed == 0 ? std::string("whole reads") : "seed " + std::to_string(seed));
            ChoppedSource source{&file, std::mt19937(seed), seed == 0};
            const Load fromSource = Take(ReadBmpSource(ChoppedRead, &source));
            EXPECT_EQ(fromSource.loaded, fromFile.loaded);
            EXPECT_TRUE(fromSource.block == fromFile.block) << "the blocks differ";
        }
    }
};

// Every file of the BMP Suite, whole and cut at each part of its layout.
TEST_F(SourceTest, GivesTheFileReadersBlockForEverySuiteFile) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSuiteDir)) {
        if (entry.path().extension() != ".bmp") continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        const Bytes file = ReadFile(entry.path());
        ASSERT_GT(file.size(), kBfOffBits + 4);
        const std::size_t rowsAt = GetU32(file, kBfOffBits);
        for (std::size_t size : {file.size(), std::size_t{0}, std::size_t{1}, kFileHeader - 1,
                                 kFileHeader, std::size_t{30}, std::size_t{54}, rowsAt,
                                 rowsAt + 1, file.size() - 1}) {
            if (size > file.size()) continue;
            SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
            ExpectSameAsFile(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
        }
    }
    EXPECT_GE(files, std::size(kSuiteCases));
}

TEST_F(SourceTest, GivesTheFileReadersBlockForEveryLayout) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        ExpectSameAsFile(WriteBmp(c.picture, c.palette, c.format));
    }
}

class SourceDamageTest : public SourceTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SourceDamageTest, GivesTheFileReadersBlock) {
    const DamageCase& c = GetParam();
    Bytes file = MakeBase(c.base).file;
    c.damage(file);
    SetGlobalMemoryLimit(64u << 20);  // as for the file reader's own damage cases
    ExpectSameAsFile(file);
}

INSTANTIATE_TEST_SUITE_P(Made, SourceDamageTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return Identifier(info.param.name); });

// A read function that answers more than it was asked is not trusted past that read: the data
// ends there, as a file cut after the bytes it gave before. Answering all that was asked (the
// "whole reads" of ExpectSameAsFile) is the other side of that edge.
TEST_F(SourceTest, OverlongReadEndsTheData) {
    for (Base base : {Base::Indexed8, Base::Rle8, Base::Bitfields565}) {
        const Bytes file = MakeBase(base).file;
        for (int overlongAt : {0, 1, 2, 3, 5, 40, 120}) {
            SCOPED_TRACE("base " + std::to_string(static_cast<int>(base)) + ", overlong read " +
                         std::to_string(overlongAt));
            ChoppedSource source{&file, std::mt19937(7), false, overlongAt};
            const Load fromSource = Take(ReadBmpSource(ChoppedRead, &source));
            EXPECT_LE(source.reads, overlongAt + 1) << "asked again after the overlong read";
            const Bytes given(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(source.at));
            const Load fromFile = LoadBytes("given.bmp", given);
            EXPECT_EQ(fromSource.loaded, fromFile.loaded);
            EXPECT_TRUE(fromSource.block == fromFile.block) << "the blocks differ";
        }
    }
}

// Why no block was given, and how many row bytes a given block lacks.
TEST_F(SourceTest, ReportsWhyAndWhatIsMissing) {
    struct Case {
        const char* name;
        Base base;
        std::function<void(Bytes&)> damage;
        BmpFailure failure;
        DWORD missingRowBytes = 0;
    };
    const auto same = [](Bytes&) {};
    const Case cases[] = {
        {"whole", Base::Indexed8, same, BmpFailure::kNone},
        {"whole run-length data", Base::Rle8, same, BmpFailure::kNone},
        {"empty", Base::Indexed8, Cut(0), BmpFailure::kNotBmp},
        {"13 bytes", Base::Indexed8, Cut(13), BmpFailure::kNotBmp},
        {"BA magic", Base::Indexed8, [](Bytes& f) { f[1] = 'A'; }, BmpFailure::kNotBmp},
        {"only the file header", Base::Indexed8, Cut(14), BmpFailure::kCutShort},
        {"cut inside the info header", Base::Indexed8, Cut(30), BmpFailure::kCutShort},
        {"cut inside the masks", Base::Bitfields565, Cut(60), BmpFailure::kCutShort},
        {"cut inside the colour table", Base::Indexed8, Cut(300), BmpFailure::kCutShort},
        {"biSize 41", Base::Indexed8, Set32(kBiSize, 41), BmpFailure::kUnknownHeader},
        {"biPlanes 2", Base::Indexed8, Set16(kBiPlanes, 2), BmpFailure::kUnsupported},
        {"biBitCount 7", Base::Indexed8, Set16(kBiBitCount, 7), BmpFailure::kUnsupported},
        {"BI_JPEG", Base::Indexed8, Set32(kBiCompression, BI_JPEG), BmpFailure::kUnsupported},
        {"mask with a hole", Base::Bitfields565, Set32(54, 0xF0F0), BmpFailure::kUnsupported},
        {"width 0", Base::Indexed8, Set32(kBiWidth, 0), BmpFailure::kDamaged},
        {"bfOffBits inside the info header", Base::Indexed8, Set32(kBfOffBits, 40), BmpFailure::kDamaged},
        {"width 16385", Base::Indexed8, Set32(kBiWidth, 16385), BmpFailure::kTooLarge},
        {"height -32768", Base::Indexed8, Set32(kBiHeight, static_cast<DWORD>(-32768)), BmpFailure::kTooLarge},
        {"height 32768", Base::Indexed8, Set32(kBiHeight, 32768), BmpFailure::kTooLarge},
        // Past 1 GiB of rows: 16384 x 16385 at 32 bits.
        {"rows of more than 1 GiB", Base::Indexed8,
         [](Bytes& f) {
             PutU32(f, kBiWidth, 16384);
             PutU32(f, kBiHeight, 16385);
             PutU16(f, kBiBitCount, 32);
             PutU32(f, kBfOffBits, 54);
         },
         BmpFailure::kTooLarge},
        {"16384 x 16384 at 32 bits past the memory cap", Base::Indexed8,
         [](Bytes& f) {
             PutU32(f, kBiWidth, 16384);
             PutU32(f, kBiHeight, 16384);
             PutU16(f, kBiBitCount, 32);
             PutU32(f, kBfOffBits, 54);
         },
         BmpFailure::kNoMemory},
        {"cut where the rows begin", Base::Indexed8, Cut(kRowsAt), BmpFailure::kNoRows},
        {"run-length data cut where it begins", Base::Rle8, Cut(kRowsAt), BmpFailure::kNoRows},
        {"one byte of rows", Base::Indexed8, Cut(kRowsAt + 1), BmpFailure::kNone, 111},
        {"half the rows", Base::Indexed8, Cut(kRowsAt + 56), BmpFailure::kNone, 56},
        {"all but the last byte", Base::Indexed8, CutFromEnd(1), BmpFailure::kNone, 1},
        {"run-length data cut inside", Base::Rle8, Cut(kRowsAt + 7), BmpFailure::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakeBase(c.base).file;
        c.damage(file);
        SetGlobalMemoryLimit(64u << 20);
        BmpSourceReport report;
        const Load load = LoadChopped(file, 3, &report);
        SetGlobalMemoryLimit(0);
        EXPECT_EQ(load.loaded, c.failure == BmpFailure::kNone);
        EXPECT_EQ(static_cast<int>(report.failure), static_cast<int>(c.failure));
        EXPECT_EQ(report.missingRowBytes, c.missingRowBytes);
    }
}

// The header as far as it was read, also when it is refused for its size.
TEST_F(SourceTest, ReportsTheSizeTheHeaderStates) {
    Bytes file = MakeBase(Base::Indexed8).file;
    PutU32(file, kBiWidth, 100000);
    PutU32(file, kBiHeight, static_cast<DWORD>(-70000));
    BmpSourceReport report;
    EXPECT_FALSE(LoadChopped(file, 1, &report).loaded);
    EXPECT_EQ(static_cast<int>(report.failure), static_cast<int>(BmpFailure::kTooLarge));
    EXPECT_TRUE(report.sizeKnown);
    EXPECT_EQ(report.header.width, 100000);
    EXPECT_EQ(report.header.height, 70000);
    EXPECT_EQ(report.header.bitCount, 8);

    EXPECT_FALSE(LoadChopped(Bytes{'B', 'M', 0, 0}, 1, &report).loaded);
    EXPECT_FALSE(report.sizeKnown);
}

// The check sees the header before any block is allocated and before the colour table or any
// row is read; refusing gives no block, accepting the same block as ReadBmpFile.
TEST_F(SourceTest, AsksTheCheckBeforeAllocatingOrReadingRows) {
    struct Seen {
        int calls = 0;
        BmpHeaderInfo header;
        std::size_t memory = 0;
        std::size_t readSoFar = 0;
        const ChoppedSource* source = nullptr;
        bool accept = false;
    };
    const auto check = [](void* user, const BmpHeaderInfo& header) {
        auto& seen = *static_cast<Seen*>(user);
        ++seen.calls;
        seen.header = header;
        seen.memory = GlobalMemoryInUse();
        seen.readSoFar = seen.source->at;
        return seen.accept;
    };
    struct Case {
        const char* name;
        Base base;
        WORD bitCount;
        DWORD compression;
        DWORD rowBytes;
        std::size_t headerBytes;  // what the check is asked after: headers and masks
    };
    // 13 x 7: 8-bit rows of 16 bytes; 16-bit rows of 28; run-length data of biSizeImage bytes.
    const Case cases[] = {
        {"8-bit", Base::Indexed8, 8, BI_RGB, 112, 54},
        {"bit fields", Base::Bitfields565, 16, BI_BITFIELDS, 196, 66},
        {"run-length", Base::Rle8, 8, BI_RLE8, 0, 54},
        {"core", Base::Core8, 8, BI_RGB, 112, 26},
    };
    for (const Case& c : cases) {
        const Bytes file = MakeBase(c.base).file;
        for (bool accept : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (accept ? ", accepted" : ", refused"));
            ChoppedSource source{&file, std::mt19937(5)};
            Seen seen;
            seen.source = &source;
            seen.accept = accept;
            const std::size_t before = GlobalMemoryInUse();
            BmpSourceReport report;
            const Load load = Take(ReadBmpSource(ChoppedRead, &source, check, &seen, &report));
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.memory, before) << "a block was allocated before the check";
            EXPECT_EQ(seen.readSoFar, c.headerBytes);
            EXPECT_EQ(seen.header.width, 13);
            EXPECT_EQ(seen.header.height, 7);
            EXPECT_EQ(seen.header.bitCount, c.bitCount);
            EXPECT_EQ(seen.header.compression, c.compression);
            const DWORD rowBytes = c.compression == BI_RLE8 ? GetU32(file, kBiSizeImage) : c.rowBytes;
            EXPECT_EQ(seen.header.rowBytes, rowBytes);
            EXPECT_EQ(load.loaded, accept);
            if (accept) {
                EXPECT_TRUE(load.block == LoadBytes("checked.bmp", file).block);
            } else {
                EXPECT_EQ(static_cast<int>(report.failure), static_cast<int>(BmpFailure::kRefused));
            }
        }
    }
}

TEST_F(SourceTest, NoReadFunctionGivesNoBlock) {
    BmpSourceReport report;
    EXPECT_EQ(ReadBmpSource(nullptr, nullptr, nullptr, nullptr, &report), 0);
    EXPECT_EQ(static_cast<int>(report.failure), static_cast<int>(BmpFailure::kNotBmp));
}

}  // namespace
}  // namespace mirelbok
