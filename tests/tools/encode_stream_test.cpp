// `pitool encode` reads its input as a stream and checks the header before the pixels: files
// whose headers lie are refused with one clear line at bounded memory (under an address-space
// limit where one can be set), the memory cap is checked from the header on both sides of its
// edge, PITOOL_MEMORY_LIMIT sets it, and a pipe whose writer never ends is refused from its
// header. PNG rows arrive one by one, interlaced or not, at every depth; PNG and BMP files cut
// short are refused or, for BMP, encoded with their missing rows as zeros and a warning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/bmp_file_builder.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"
#include "tests/tools/fifo_writer.h"
#include "tests/tools/png_maker.h"
#include "tests/tools/png_reader.h"
#include "tests/tools/tool_harness.h"
#include "tools/pitool/encode_memory.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;
using pitool::EncodeWork;
using pitool::PictureShape;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Every hostile run gets this much address space where a limit can be set: far less than any
// of the lying headers asks for, enough for pitool and the largest picture the cap lets by.
constexpr std::uint64_t kAddressSpace = 400'000'000;

void PutLittle16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void PutLittle32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP file header and 40-byte info header stating `width` x `height` at `bits` bits, its
// rows said to begin right after the headers, followed by `extra` bytes of 0x80.
Bytes BmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bits, std::size_t extra) {
    Bytes file(54 + extra, 0x80);
    std::fill(file.begin(), file.begin() + 54, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLittle32(file, 10, 54);
    PutLittle32(file, 14, 40);
    PutLittle32(file, 18, static_cast<std::uint32_t>(width));
    PutLittle32(file, 22, static_cast<std::uint32_t>(height));
    PutLittle16(file, 26, 1);
    PutLittle16(file, 28, bits);
    return file;
}

void PutBigEndian32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The CRC-32 of PNG chunks (reflected, polynomial 0xEDB88320), bit by bit: the chunks here are
// small.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// One PNG chunk: its length, the four-letter type, `data` and the CRC over type and data.
Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    PutBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutBigEndian32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

// The PNG signature and a sound header chunk saying what is asked, whatever follows it.
Bytes PngSignatureAndHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                            std::uint8_t colourType) {
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {depth, colourType, 0, 0, 0});
    const Bytes chunk = PngChunk("IHDR", header);
    file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

PngInterlace Interlace(bool interlaced) { return interlaced ? PngInterlace::kAdam7 : PngInterlace::kNone; }

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A chunk header claiming `length` bytes of `type`, and only `present` bytes of it.
Bytes ChunkCutShort(const char* type, std::uint32_t length, std::size_t present) {
    Bytes chunk;
    PutBigEndian32(chunk, length);
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), present, 0x78);
    return chunk;
}

Bytes TwoColours() { return Bytes{10, 20, 30, 200, 100, 50}; }

// A PI header of the largest picture, 4096 x 32767 at 256 colours, and a few stream bytes.
Bytes LargestPiCutShort() {
    Bytes file = WritePiHeader(PiHeaderOfSize(4096, 32767, 8));
    file.insert(file.end(), 20, 0x55);
    return file;
}

struct HostileCase {
    const char* name;
    std::function<void(const fs::path&)> write;  // makes the input file
    const char* phrase;                          // part of the one line that must be given
    std::vector<std::pair<std::string, std::string>> environment;
    std::uint64_t peakBound = 64 * kMiB;         // the most resident memory pitool may take
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

std::function<void(const fs::path&)> FileOf(Bytes (*make)()) {
    return [make](const fs::path& path) { WriteBytes(path, make()); };
}

const HostileCase kHostileCases[] = {
    // The rest of the 3 GiB are zeros that take no room on disk: read whole, as pitool once
    // did, they would pass every cap.
    {"PngHeaderInA3GiBSparseFile",
     [](const fs::path& path) {
         WriteBytes(path, PngSignatureAndHeader(4096, 4096, 8, 2));
         fs::resize_file(path, std::uintmax_t{3} << 30);
     },
     "not a PNG file that can be read", {}},
    {"PngHeaderOf65535x65535", FileOf([] { return Joined({PngSignatureAndHeader(65535, 65535, 8, 2), Bytes(8, 0)}); }),
     "the picture is 65535 x 65535; a PI file holds 2 to 4096 pixels per row", {}},
    // Under a cap below what the largest picture needs, its header alone is enough to refuse it.
    {"PngHeaderPastTheMemoryCap", FileOf([] { return Joined({PngSignatureAndHeader(4096, 32767, 8, 3), Bytes(8, 0)}); }),
     "the picture is 4096 x 32767: encoding it takes up to", {{"PITOOL_MEMORY_LIMIT", "512M"}}},
    {"PngPixelDataClaiming2GiB",
     FileOf([] {
         return Joined({PngSignatureAndHeader(2000, 2000, 8, 3), PngChunk("PLTE", TwoColours()),
                        ChunkCutShort("IDAT", 0x7FFFFFFF, 3)});
     }),
     "the PNG file ends before its picture does", {}},
    {"PngTextChunkClaiming2GiB",
     FileOf([] { return Joined({PngSignatureAndHeader(64, 64, 8, 2), ChunkCutShort("tEXt", 0x7FFFFF00, 12)}); }),
     "the PNG file ends before its picture does", {}},
    {"BmpHeaderOf100000x100000", FileOf([] { return BmpHeader(100000, 100000, 24, 10); }),
     "the picture is 100000 x 100000; a PI file holds", {}},
    {"BmpHeaderOf16384x16384At32Bits", FileOf([] { return BmpHeader(16384, -16384, 32, 10); }),
     "the picture is 16384 x 16384; a PI file holds", {}},
    {"BmpHeaderPastALowerMemoryCap", FileOf([] { return BmpHeader(4096, 16384, 32, 10); }),
     "the picture is 4096 x 16384: encoding it takes up to", {{"PITOOL_MEMORY_LIMIT", "256M"}}},
    {"PiHeaderOf4096x32767CutShort", FileOf(LargestPiCutShort),
     "the picture is 4096 x 32767: encoding it takes up to", {{"PITOOL_MEMORY_LIMIT", "512M"}}},
    // The default cap lets the largest picture in: decoded as far as its data goes, then refused.
    {"PiHeaderOf4096x32767CutShortUnderTheDefaultCap", FileOf(LargestPiCutShort),
     "the picture data ends early (", {}, 192 * kMiB},
    // Let past the cap, the picture is decoded as far as its data goes into its 128 MiB of
    // indices, and refused then.
    {"PiHeaderOf4096x32767CutShortUnderARaisedCap", FileOf(LargestPiCutShort),
     "the picture data ends early (", {{"PITOOL_MEMORY_LIMIT", "2G"}}, 192 * kMiB},
};

class HostileInputTest : public ScratchFolderTestWithParam<HostileCase> {};

TEST_P(HostileInputTest, IsRefusedWithOneLineAtBoundedMemory) {
    const HostileCase& c = GetParam();
    const std::string input = PathOf("input");
    c.write(input);
    const std::vector<std::string> before = FolderListing(folder());
    RunSetting setting;
    setting.addressSpace = kAddressSpace;
    setting.environment = c.environment;
    const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")}, setting);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    ExpectOneLineFailure(run, input, c.phrase);
    // Under AddressSanitizer the run has no address-space limit, and the peak counts this
    // process's copy, which its shadow memory makes far larger: there, only the message is
    // checked.
    if (AddressSpaceCanBeLimited()) {
        EXPECT_LT(run.peakResidentBytes, c.peakBound);
    }
    EXPECT_EQ(FolderListing(folder()), before) << "output left behind";
}

INSTANTIATE_TEST_SUITE_P(Headers, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The memory cap's edge

struct CapCase {
    const char* name;
    const char* file;                 // the input's name, for its kind
    std::function<Bytes()> make;
    std::vector<std::string> options;
    PictureShape shape;               // what the header says, as the reader tells it
    EncodeWork work;                  // what the options let the encode do
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

constexpr std::uint32_t kW = 40;
constexpr std::uint32_t kH = 30;

Bytes IndexedPixels(int colours) {
    Bytes pixels(kW * kH);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 7 + i % 5) % colours);
    return pixels;
}

Bytes Palette(int colours) {
    Bytes palette;
    for (int i = 0; i < colours; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 9), static_cast<std::uint8_t>(250 - i), 7});
    return palette;
}

// Indices of a `width` x `height` picture packed `depth` bits each, rows padded to whole bytes.
Bytes Packed(const Bytes& indices, int depth, std::uint32_t width = kW, std::uint32_t height = kH) {
    Bytes packed;
    for (std::uint32_t y = 0; y < height; ++y) {
        unsigned bits = 0, used = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            bits = (bits << depth) | indices[y * width + x];
            used += depth;
            if (used == 8) {
                packed.push_back(static_cast<std::uint8_t>(bits));
                bits = used = 0;
            }
        }
        if (used) packed.push_back(static_cast<std::uint8_t>(bits << (8 - used)));
    }
    return packed;
}

// Red, green, blue of 20 colours: few enough to keep exactly, too many for 16.
Bytes RgbPixels() {
    const Bytes palette = Palette(20);
    Bytes rgb;
    for (std::uint8_t i : IndexedPixels(20)) rgb.insert(rgb.end(), &palette[3u * i], &palette[3u * i] + 3);
    return rgb;
}

Bytes Bmp(int bits) {
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> table;
    const Bytes rgb = RgbPixels();
    if (bits == 8) {
        for (std::uint8_t i : IndexedPixels(20)) values.push_back(i);
        for (int i = 0; i < 20; ++i) table.push_back(static_cast<std::uint32_t>(i * 0x0A0B0C));
    } else {
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            values.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    return BuildBmpFile(kW, kH, values, table, {.bitCount = static_cast<std::uint16_t>(bits)});
}

PictureShape Shape(bool indexed, int indexBits, std::uint64_t readerBytes) {
    PictureShape shape;
    shape.width = kW;
    shape.height = kH;
    shape.indexed = indexed;
    shape.indexBits = indexBits;
    shape.readerBytes = readerBytes;
    return shape;
}

EncodeWork Work(int planes, int effort, bool recolour, bool quantize) {
    EncodeWork work;
    work.planes = planes;
    work.effort = effort;
    work.recolour = recolour;
    work.quantize = quantize;
    return work;
}

std::vector<CapCase> CapCases() {
    const std::uint64_t bmp8Rows = 40 * kH;       // 40 bytes a row at 8 bits
    const std::uint64_t bmp24Rows = 120 * kH;     // 120 bytes a row at 24 bits
    return {
        {"IndexedPng", "in.png", [] { return MakePng(kW, kH, 3, 8, IndexedPixels(20), Palette(20)); }, {},
         Shape(true, 8, pitool::PngReaderBytes(kW, kH, 8, false)), Work(8, 1, false, false)},
        {"FourBitPngAtTheBestEffort", "in.png", [] { return MakePng(kW, kH, 3, 4, Packed(IndexedPixels(16), 4), Palette(16)); },
         {"--best"}, Shape(true, 4, pitool::PngReaderBytes(kW, kH, 4, false)), Work(4, 2, false, false)},
        {"InterlacedTwoBitPng", "in.png", [] { return MakePng(kW, kH, 3, 2, Packed(IndexedPixels(4), 2), Palette(4), {}, PngInterlace::kAdam7); },
         {}, Shape(true, 2, pitool::PngReaderBytes(kW, kH, 2, true)), Work(4, 1, false, false)},
        {"IndexedPngToSixteenColours", "in.png", [] { return MakePng(kW, kH, 3, 8, IndexedPixels(20), Palette(20)); },
         {"--colors", "16"}, Shape(true, 8, pitool::PngReaderBytes(kW, kH, 8, false)), Work(4, 1, true, true)},
        {"IndexedPngOnTheDefaultPalette", "in.png", [] { return MakePng(kW, kH, 3, 8, IndexedPixels(2), Bytes{0, 0, 0, 0, 0, 85}); },
         {"--default-palette"}, Shape(true, 8, pitool::PngReaderBytes(kW, kH, 8, false)), Work(8, 1, true, false)},
        {"TrueColourPng", "in.png", [] { return MakePng(kW, kH, 2, 8, RgbPixels()); }, {},
         Shape(false, 8, pitool::PngReaderBytes(kW, kH, 8, false)), Work(8, 1, true, true)},
        {"EightBitBmp", "in.bmp", [] { return Bmp(8); }, {},
         Shape(true, 8, pitool::BmpReaderBytes(bmp8Rows)), Work(8, 1, false, false)},
        {"TrueColourBmp", "in.bmp", [] { return Bmp(24); }, {},
         Shape(false, 8, pitool::BmpReaderBytes(bmp24Rows)), Work(8, 1, true, true)},
        {"TrueColourBmpKeepingItsColours", "in.bmp", [] { return Bmp(24); }, {"--keep-indices", "--colors", "256"},
         Shape(false, 8, pitool::BmpReaderBytes(bmp24Rows)), Work(8, 1, false, false)},
        {"SixteenColourPi", "in.pi", [] { return WritePiFile(PiHeaderOfSize(kW, kH, 4), IndexedPixels(16)); }, {},
         Shape(true, 4, pitool::kPiReaderBytes), Work(4, 1, false, false)},
        {"PiTo256ColoursAtTheBestEffort", "in.pi", [] { return WritePiFile(PiHeaderOfSize(kW, kH, 4), IndexedPixels(16)); },
         {"--colors", "256", "--best"}, Shape(true, 4, pitool::kPiReaderBytes), Work(8, 2, false, false)},
    };
}

class MemoryCapTest : public ScratchFolderTestWithParam<CapCase> {};

// At a cap of exactly what the encode needs it runs; one byte less and it is refused before
// the pixels are read, with nothing written.
TEST_P(MemoryCapTest, RefusesOneByteBelowWhatTheEncodeNeeds) {
    const CapCase& c = GetParam();
    const std::string input = PathOf(c.file);
    WriteBytes(input, c.make());
    const std::uint64_t need = pitool::EncodeMemoryNeeded(c.shape, c.work);
    std::vector<std::string> args{"encode", input, PathOf("out.pi")};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ToolRun below =
        RunPitool(args, {.environment = {{"PITOOL_MEMORY_LIMIT", std::to_string(need - 1)}}});
    EXPECT_EQ(below.exitStatus, 1);
    ExpectOneLineFailure(below, input, "more than pitool's memory limit of");
    EXPECT_FALSE(fs::exists(PathOf("out.pi")));

    const ToolRun at = RunPitool(args, {.environment = {{"PITOOL_MEMORY_LIMIT", std::to_string(need)}}});
    EXPECT_EQ(at.exitStatus, 0) << at.err;
    EXPECT_EQ(at.err, "");
    EXPECT_TRUE(fs::exists(PathOf("out.pi")));
}

INSTANTIATE_TEST_SUITE_P(EveryInput, MemoryCapTest, ::testing::ValuesIn(CapCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class MemoryLimitTest : public ScratchFolderTest {};

// The figures a refusal gives: the need rounded up and the cap rounded down, so that a need
// past the cap never reads as equal to it.
TEST_F(MemoryLimitTest, RefusalNamesTheNeedAndTheCap) {
    const std::string input = PathOf("in.pi");
    WriteBytes(input, WritePiFile(PiHeaderOfSize(kW, kH, 4), IndexedPixels(16)));
    const std::uint64_t need =
        pitool::EncodeMemoryNeeded(Shape(true, 4, pitool::kPiReaderBytes), Work(4, 1, false, false));
    const std::uint64_t tenthsUp = (need * 10 + kMiB - 1) / kMiB;
    auto text = [](std::uint64_t tenths) {
        return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " MiB";
    };
    struct Case {
        std::uint64_t cap;
        std::string capText;
    };
    for (const Case& c : {Case{need - 1, text((need - 1) * 10 / kMiB)}, Case{kMiB, "1 MiB"},
                          Case{1000, "1000 bytes"}}) {
        SCOPED_TRACE(c.cap);
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")},
                                      {.environment = {{"PITOOL_MEMORY_LIMIT", std::to_string(c.cap)}}});
        ExpectOneLineFailure(run, input,
                             "the picture is 40 x 30: encoding it takes up to " + text(tenthsUp) +
                                 ", more than pitool's memory limit of " + c.capText +
                                 " (PITOOL_MEMORY_LIMIT sets another)");
    }
}

// ---------------------------------------------------------------------------------------------
// PITOOL_MEMORY_LIMIT

TEST_F(MemoryLimitTest, VariableIsReadOrRefused) {
    const std::string input = PathOf("in.pi");
    WriteBytes(input, WritePiFile(PiHeaderOfSize(kW, kH, 4), IndexedPixels(16)));
    struct Case {
        const char* value;
        bool accepted;
    };
    // 17179869184 GiB is 2^64 bytes, one more than the largest count.
    const Case cases[] = {
        {"512M", true}, {"64m", true}, {"1G", true}, {"1048576000", true}, {"1024000K", true},
        {"18446744073709551615", true}, {"17179869183G", true}, {"17179869184G", false},
        {"0", false}, {"0M", false}, {"", false}, {"M", false}, {"12x", false}, {"-5", false},
        {"5 M", false}, {"1T", false}, {"64MB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        fs::remove(PathOf("out.pi"));
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")},
                                      {.environment = {{"PITOOL_MEMORY_LIMIT", c.value}}});
        if (c.accepted) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_TRUE(fs::exists(PathOf("out.pi")));
        } else {
            EXPECT_EQ(run.exitStatus, 2);
            ExpectOneLineFailure(run, "PITOOL_MEMORY_LIMIT",
                                 std::string("\"") + c.value + "\" is not a memory limit");
        }
    }
}

// The same cap holds the memory blocks of the decoder and the canvas: compose's 640 x 480
// canvas of 300 KB does not fit under 100000 bytes, and does under 1 MiB.
TEST_F(MemoryLimitTest, VariableCapsTheCanvasToo) {
    const std::string input = PathOf("in.pi");
    WriteBytes(input, WritePiFile(PiHeaderOfSize(kW, kH, 4), IndexedPixels(16)));
    const ToolRun small = RunPitool({"compose", PathOf("out.png"), input},
                                    {.environment = {{"PITOOL_MEMORY_LIMIT", "100000"}}});
    ExpectOneLineFailure(small, PathOf("out.png"), "not enough memory for the canvas");
    const ToolRun enough = RunPitool({"compose", PathOf("out.png"), input},
                                     {.environment = {{"PITOOL_MEMORY_LIMIT", "1M"}}});
    EXPECT_EQ(enough.exitStatus, 0) << enough.err;
}

// ---------------------------------------------------------------------------------------------
// A pipe whose writer never ends

struct EndlessCase {
    const char* name;
    Bytes (*make)();
    const char* phrase;
    const char* memoryLimit;  // PITOOL_MEMORY_LIMIT for the run, or null for the default
};

void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.name; }

const EndlessCase kEndlessCases[] = {
    {"Png", [] { return Joined({PngSignatureAndHeader(65535, 65535, 8, 2), Bytes(8, 0)}); }, "65535 x 65535", nullptr},
    {"Bmp", [] { return BmpHeader(100000, 100000, 24, 10); }, "100000 x 100000", nullptr},
    // The face reads a PI header's first 40176 bytes, or all of a shorter file, before it
    // tells the size: the pipe gives that much. Every size a PI header can name fits the
    // default cap, so a lower one makes the largest too big.
    {"Pi",
     [] {
         Bytes file = LargestPiCutShort();
         file.resize(50000, 0x55);
         return file;
     },
     "4096 x 32767", "512M"},
};

class EndlessPipeTest : public ScratchFolderTestWithParam<EndlessCase> {};

// Read whole, the input would never end; read as a stream, its header is enough.
TEST_P(EndlessPipeTest, IsRefusedFromItsHeader) {
    const EndlessCase& c = GetParam();
    const std::string fifo = PathOf("input");
    FifoWriter pipe(fifo, c.make(), FifoWriter::End::kHoldOpen);
    RunSetting setting;
    if (c.memoryLimit) setting.environment.emplace_back("PITOOL_MEMORY_LIMIT", c.memoryLimit);
    const ToolRun run = RunPitool({"encode", fifo, PathOf("out.pi")}, setting);
    EXPECT_FALSE(pipe.ClosedOnItsOwn()) << "pitool waited for the end of the pipe";
    pipe.Release();
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, fifo, c.phrase);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, EndlessPipeTest, ::testing::ValuesIn(kEndlessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// PNG rows, one by one

// Runs encode, then convert, and reads the PNG that convert wrote back.
IndexedPng EncodeAndShow(const std::string& input,
                         const std::function<std::string(const std::string&)>& path) {
    const ToolRun run = RunPitool({"encode", input, path("out.pi")});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ToolRun convert = RunPitool({"convert", path("out.pi"), path("shown.png")});
    EXPECT_EQ(convert.exitStatus, 0) << convert.err;
    IndexedPng png;
    std::string error;
    EXPECT_TRUE(ReadIndexedPng(ReadBytes(path("shown.png")), png, error)) << error;
    return png;
}

Bytes ColoursOf(const IndexedPng& png) {
    Bytes rgb;
    for (std::uint8_t i : png.pixels) rgb.insert(rgb.end(), &png.palette[3u * i], &png.palette[3u * i] + 3);
    return rgb;
}

struct RowsCase {
    const char* name;
    std::uint8_t colourType;
    std::uint8_t depth;
    bool interlaced;
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

// An odd size, so that Adam7's passes leave rows and columns of their own and packed rows end
// inside a byte.
constexpr std::uint32_t kRowsW = 37;
constexpr std::uint32_t kRowsH = 23;

const RowsCase kRowsCases[] = {
    {"Indexed1Bit", 3, 1, false},          {"Indexed2Bit", 3, 2, false},
    {"Indexed4Bit", 3, 4, false},          {"Indexed8Bit", 3, 8, false},
    {"InterlacedIndexed1Bit", 3, 1, true}, {"InterlacedIndexed2Bit", 3, 2, true},
    {"InterlacedIndexed4Bit", 3, 4, true}, {"InterlacedIndexed8Bit", 3, 8, true},
    {"Rgb8Bit", 2, 8, false},              {"InterlacedRgb8Bit", 2, 8, true},
    {"Rgb16Bit", 2, 16, false},            {"InterlacedGreyAlpha8Bit", 4, 8, true},
};

class PngRowsTest : public ScratchFolderTestWithParam<RowsCase> {};

// Every pixel arrives in its place: indices and palette as they are, other colour types as
// the colours libspng gives for them.
TEST_P(PngRowsTest, EveryPixelArrives) {
    const RowsCase& c = GetParam();
    const std::string input = PathOf("in.png");
    const auto path = [this](const std::string& name) { return PathOf(name); };
    const std::size_t count = std::size_t{kRowsW} * kRowsH;
    if (c.colourType == 3) {
        const int colours = 1 << c.depth;
        const Bytes indices = RandomPixels(kRowsW, kRowsH, c.depth, 11);
        ASSERT_EQ(indices.size(), count);
        Bytes palette;
        for (int i = 0; i < colours; ++i)
            palette.insert(palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 99});
        const Bytes packed = Packed(indices, c.depth, kRowsW, kRowsH);
        WriteBytes(input, MakePng(kRowsW, kRowsH, 3, c.depth, packed, palette, {}, Interlace(c.interlaced)));
        const IndexedPng png = EncodeAndShow(input, path);
        EXPECT_EQ(png.pixels, indices);
        palette.resize(png.palette.size(), 0);
        EXPECT_EQ(png.palette, palette);
        return;
    }
    // At most 256 colours, so that they are kept exactly; each sample's bytes as stored.
    const int samples = c.colourType == 2 ? 3 : 2;
    const int bytes = c.depth / 8;
    Bytes stored;
    Bytes expected;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>((i * 37 + i / kRowsW) % 200);
        const std::uint8_t other = static_cast<std::uint8_t>(level / 5 * 5);
        const std::uint8_t values[3] = {level, other, static_cast<std::uint8_t>(255 - other)};
        for (int s = 0; s < samples; ++s) {
            // The alpha of grey with alpha is opaque; PI files have none.
            const std::uint8_t value = c.colourType == 4 && s == 1 ? 255 : values[s];
            if (bytes == 1) {
                stored.push_back(value);
                continue;
            }
            // libspng takes 16-bit samples in the machine's byte order; their low byte is
            // what reading them as 8 bits drops.
            const std::uint16_t sample = static_cast<std::uint16_t>(value << 8 | (value ^ 0x5A));
            std::uint8_t two[2];
            std::memcpy(two, &sample, 2);
            stored.insert(stored.end(), two, two + 2);
        }
        if (c.colourType == 4)
            expected.insert(expected.end(), {level, level, level});
        else
            expected.insert(expected.end(), values, values + 3);
    }
    WriteBytes(input, MakePng(kRowsW, kRowsH, c.colourType, c.depth, stored, {}, {}, Interlace(c.interlaced)));
    EXPECT_EQ(ColoursOf(EncodeAndShow(input, path)), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, PngRowsTest, ::testing::ValuesIn(kRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CutInputTest : public ScratchFolderTest {};

// A PNG whose pixel data ends early is refused, with the rows it held when they come in order.
TEST_F(CutInputTest, PngCutInsideItsPixelsIsRefused) {
    struct Case {
        const char* name;
        bool interlaced;
        std::string phrase;
    };
    const Case cases[] = {
        {"in order", false, "the PNG file ends before its picture does (after "},
        {"interlaced", true, "the PNG file ends before its picture does, so it is not encoded"},
    };
    const Bytes indices = RandomPixels(200, 150, 8, 5);
    Bytes palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), 3, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakePng(200, 150, 3, 8, indices, palette, {}, Interlace(c.interlaced));
        ASSERT_GT(file.size(), 20000u);
        file.resize(file.size() / 2);
        const std::string input = PathOf("cut.png");
        WriteBytes(input, file);
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")});
        EXPECT_EQ(run.exitStatus, 1);
        ExpectOneLineFailure(run, input, c.phrase);
        if (!c.interlaced) {
            EXPECT_NE(run.err.find(" of 150 rows), so it is not encoded"), std::string::npos) << run.err;
        }
        EXPECT_FALSE(fs::exists(PathOf("out.pi")));
    }
}

// A BMP file whose rows end early is encoded as the viewer shows it: the rows it holds, zeros
// for the rest, with a warning that counts the rows missing or cut. Its rows are stored bottom
// row first, so the missing ones are the top ones.
TEST_F(CutInputTest, BmpCutInsideItsRowsIsEncodedWithAWarning) {
    const int width = 21;
    const int height = 9;
    const std::size_t stride = 24;  // 21 bytes of 8-bit pixels, padded to 4
    std::vector<std::uint32_t> values;
    Bytes indices;
    for (int i = 0; i < width * height; ++i) {
        indices.push_back(static_cast<std::uint8_t>(1 + i % 37));
        values.push_back(indices.back());
    }
    std::vector<std::uint32_t> table;
    for (int i = 0; i < 40; ++i) table.push_back(static_cast<std::uint32_t>(i * 0x030201));
    const Bytes whole = BuildBmpFile(width, height, values, table, {.bitCount = 8, .clrUsed = 40});
    struct Case {
        const char* name;
        std::size_t rowBytesKept;
        int missingRows;
    };
    const Case cases[] = {
        {"all but one byte", stride * height - 1, 1},
        {"three rows and a half", stride * 3 + 12, 6},
        {"one byte of rows", 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t rowsAt = whole.size() - stride * height;
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(rowsAt + c.rowBytesKept));
        const std::string input = PathOf("cut.bmp");
        WriteBytes(input, file);
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")});
        EXPECT_EQ(run.exitStatus, 3) << "written, with rows missing: " << run.err;
        EXPECT_EQ(run.err, "pitool: warning: " + input + ": the BMP file ends inside its rows: " +
                               std::to_string(c.missingRows) + " of 9 rows were missing or cut "
                               "short and are written as zeros (colour 0, or black)\n");
        ASSERT_EQ(RunPitool({"convert", PathOf("out.pi"), PathOf("shown.png")}).exitStatus, 0);
        IndexedPng png;
        std::string error;
        ASSERT_TRUE(ReadIndexedPng(ReadBytes(PathOf("shown.png")), png, error)) << error;
        // Byte k of the rows is pixel (k % stride) of the row k / stride from the bottom.
        Bytes expected(indices.size(), 0);
        for (std::size_t k = 0; k < c.rowBytesKept; ++k) {
            const std::size_t x = k % stride;
            const std::size_t y = height - 1 - k / stride;
            if (x < static_cast<std::size_t>(width)) expected[y * width + x] = indices[y * width + x];
        }
        EXPECT_EQ(png.pixels, expected);
    }
}

// Why a BMP file gives no picture, in words a user can act on.
TEST_F(CutInputTest, BmpFailuresAreExplained) {
    const std::vector<std::uint32_t> values(8 * 4, 1);
    const std::vector<std::uint32_t> table{0x000000, 0xFFFFFF};
    const Bytes good = BuildBmpFile(8, 4, values, table, {.bitCount = 8, .clrUsed = 2});
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* phrase;
    };
    const Case cases[] = {
        {"cut in the file header", [](Bytes& f) { f.resize(10); }, "the BMP file ends inside its headers or colour table"},
        {"cut in the colour table", [](Bytes& f) { f.resize(58); }, "the BMP file ends inside its headers or colour table"},
        {"cut where the rows begin", [](Bytes& f) { f.resize(62); }, "the BMP file ends where its rows begin"},
        {"info header of 64 bytes", [](Bytes& f) { PutLittle32(f, 14, 64); }, "its info header is of no known size"},
        {"2 bits a pixel", [](Bytes& f) { PutLittle16(f, 28, 2); }, "bits per pixel, compression or colour masks"},
        {"rows inside the headers", [](Bytes& f) { PutLittle32(f, 10, 20); }, "the BMP file is damaged"},
        {"16385 rows", [](Bytes& f) { PutLittle32(f, 22, 16385); }, "the BMP picture is 8 x 16385; BMP pictures of more than 16384 rows"},
        {"width 4097", [](Bytes& f) { PutLittle32(f, 18, 4097); }, "the picture is 4097 x 4; a PI file holds"},
        {"width 1", [](Bytes& f) { PutLittle32(f, 18, 1); }, "the picture is 1 x 4; a PI file holds"},
        {"run-length data", [](Bytes& f) { PutLittle32(f, 30, 1); }, "run-length compressed BMP files cannot be encoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.damage(file);
        const std::string input = PathOf("bad.bmp");
        WriteBytes(input, file);
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")});
        EXPECT_EQ(run.exitStatus, 1);
        ExpectOneLineFailure(run, input, c.phrase);
    }
}

}  // namespace
}  // namespace mirelbok::testing
