// `pitool encode` of GIF files: the first frame's indices and colour table kept as they are
// (16 colours for tables of up to 16 entries and for pictures that use no more, 256 above),
// its transparent colour from the graphic control block, interlaced rows put back in order,
// a frame smaller than the screen laid on the background colour; cut-off files refused unless
// only the end marks are missing, and hostile sizes refused from the header.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/random_pixels.h"
#include "tests/tools/gif_maker.h"
#include "tests/tools/tool_harness.h"
#include "tools/pitool/encode_memory.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// Encodes `gif` and decodes the PI file pitool wrote with the face.
FaceDecode EncodeGif(const ScratchFolderTest& test, const std::string& in, const std::string& out,
                     const Bytes& gif, const std::vector<std::string>& options = {},
                     ToolRun* runOut = nullptr) {
    WriteBytes(in, gif);
    std::vector<std::string> args{"encode", in, out};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunPitool(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (runOut) *runOut = run;
    (void)test;
    return DecodeWithFace(ReadBytes(out));
}

GifPicture OneFrame(int width, int height, int entries, const Bytes& indices) {
    GifPicture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalColours = DistinctColours(entries);
    gif.frames.push_back(FrameOf(0, 0, width, height, indices));
    return gif;
}

// Indices below `used`, every one of them present.
Bytes IndicesBelow(int width, int height, int used, unsigned seed) {
    Bytes indices = RandomPixels(width, height, 8, seed);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>(i < static_cast<std::size_t>(used) ? i : indices[i] % used);
    return indices;
}

// ---------------------------------------------------------------------------------------------
// Colour tables

struct TableCase {
    const char* name;
    int entries;   // in the GIF's table: 2, 4, ... 256
    int used;      // indices the picture uses
    int colours;   // the PI file's
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

const TableCase kTables[] = {
    {"TwoEntries", 2, 2, 16},
    {"SixteenEntries", 16, 16, 16},
    {"ThirtyTwoEntriesSixteenUsed", 32, 16, 16},
    {"ThirtyTwoEntriesSeventeenUsed", 32, 17, 256},
    {"TwoHundredFiftySixEntries", 256, 256, 256},
};

class GifTableTest : public ScratchFolderTestWithParam<TableCase> {};

TEST_P(GifTableTest, KeepsIndicesAndColours) {
    const TableCase& c = GetParam();
    const Bytes indices = IndicesBelow(61, 37, c.used, 3);
    const FaceDecode pi =
        EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(OneFrame(61, 37, c.entries, indices)));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    EXPECT_EQ(pi.info.colours, static_cast<std::uint32_t>(c.colours));
    EXPECT_EQ(pi.info.transparent, -1);
    EXPECT_TRUE(pi.pixels == indices);
    const Bytes table = DistinctColours(c.entries);
    const std::size_t kept = std::min<std::size_t>(table.size(), pi.palette.size());
    EXPECT_TRUE(std::equal(table.begin(), table.begin() + kept, pi.palette.begin()));
    // Entries past the GIF's table are black.
    for (std::size_t i = kept; i < pi.palette.size(); ++i) EXPECT_EQ(pi.palette[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, GifTableTest, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The transparent colour

struct TransparentCase {
    const char* name;
    int entries;
    std::optional<int> inGif;  // the graphic control block's, if there is one
    int inPi;                  // the PI file's, -1 for none
};

void PrintTo(const TransparentCase& c, std::ostream* out) { *out << c.name; }

const TransparentCase kTransparent[] = {
    {"None", 16, std::nullopt, -1},
    {"Index5", 16, 5, 5},
    {"LastEntry", 16, 15, 15},
    {"PastTheTable", 16, 16, -1},
    {"LastOf256", 256, 255, 255},
};

class GifTransparentTest : public ScratchFolderTestWithParam<TransparentCase> {};

TEST_P(GifTransparentTest, BecomesThePiTransparentColour) {
    const TransparentCase& c = GetParam();
    GifPicture gif = OneFrame(20, 10, c.entries, IndicesBelow(20, 10, std::min(c.entries, 16), 4));
    gif.frames[0].transparent = c.inGif;
    const FaceDecode pi = EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(gif));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    EXPECT_EQ(pi.info.transparent, c.inPi);
}

INSTANTIATE_TEST_SUITE_P(Blocks, GifTransparentTest, ::testing::ValuesIn(kTransparent),
                         [](const auto& info) { return std::string(info.param.name); });

class GifFileTest : public ScratchFolderTest {};

// --transparent outranks the GIF's.
TEST_F(GifFileTest, TransparentOptionOutranksTheGif) {
    GifPicture gif = OneFrame(20, 10, 16, IndicesBelow(20, 10, 16, 4));
    gif.frames[0].transparent = 5;
    const FaceDecode pi = EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(gif),
                                    {"--transparent", "2"});
    EXPECT_EQ(pi.info.transparent, 2);
}

// ---------------------------------------------------------------------------------------------
// Interlaced rows, at every height where a pass is empty or just begins

class GifInterlaceTest : public ScratchFolderTestWithParam<int> {};

TEST_P(GifInterlaceTest, GivesTheRowsInOrder) {
    const int height = GetParam();
    const Bytes indices = RandomPixels(9, height, 4, static_cast<unsigned>(height));
    GifPicture gif = OneFrame(9, height, 16, indices);
    gif.frames[0].interlaced = true;
    const FaceDecode pi = EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(gif));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    EXPECT_TRUE(pi.pixels == indices);
}

INSTANTIATE_TEST_SUITE_P(Heights, GifInterlaceTest,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 33));

// ---------------------------------------------------------------------------------------------
// Frames and the screen

TEST_F(GifFileTest, FrameSmallerThanTheScreenLiesOnTheBackground) {
    GifPicture gif;
    gif.screenWidth = 40;
    gif.screenHeight = 30;
    gif.background = 3;
    gif.globalColours = DistinctColours(16);
    const Bytes frame = RandomPixels(10, 8, 4, 9);
    gif.frames.push_back(FrameOf(5, 7, 10, 8, frame));
    // Only the first frame counts.
    gif.frames.push_back(FrameOf(0, 0, 40, 30, Bytes(40 * 30, 1)));
    const FaceDecode pi = EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(gif));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    ASSERT_EQ(pi.info.width, 40u);
    ASSERT_EQ(pi.info.height, 30u);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inFrame = x >= 5 && x < 15 && y >= 7 && y < 15;
            const int expected = inFrame ? frame[(y - 7) * 10 + (x - 5)] : 3;
            ASSERT_EQ(pi.pixels[y * 40 + x], expected) << x << ", " << y;
        }
}

TEST_F(GifFileTest, FrameReachingPastTheScreenWidensIt) {
    GifPicture gif;
    gif.screenWidth = 8;
    gif.screenHeight = 4;
    gif.background = 1;
    gif.globalColours = DistinctColours(4);
    const Bytes frame = RandomPixels(6, 5, 2, 1);
    gif.frames.push_back(FrameOf(4, 1, 6, 5, frame));
    const FaceDecode pi = EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(gif));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    EXPECT_EQ(pi.info.width, 10u);
    EXPECT_EQ(pi.info.height, 6u);
    EXPECT_EQ(pi.pixels[0], 1);
    EXPECT_EQ(pi.pixels[5 * 10 + 9], frame[4 * 6 + 5]);
}

TEST_F(GifFileTest, FrameOwnTableOutranksTheScreens) {
    GifPicture gif = OneFrame(12, 6, 4, IndicesBelow(12, 6, 4, 2));
    Bytes local = DistinctColours(4);
    for (std::uint8_t& b : local) b = static_cast<std::uint8_t>(b ^ 0x5A);
    gif.frames[0].localColours = local;
    const FaceDecode pi = EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), MakeGif(gif));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    EXPECT_TRUE(std::equal(local.begin(), local.end(), pi.palette.begin()));
}

// A frame's code size may exceed its table: giflib's writer cannot make that, so a GIF of a
// 256-entry screen table has it cut to 16 entries afterwards. Its index 200 is kept, in a file
// of 256 colours; the encode's memory is checked again for them.
Bytes GifWithIndicesPastItsTable(Bytes& indices, int width = 30, int height = 20) {
    indices = IndicesBelow(width, height, 16, 8);
    indices[7] = 200;
    Bytes file = MakeGif(OneFrame(width, height, 256, indices));
    file[10] = static_cast<std::uint8_t>((file[10] & ~7) | 3);  // a table of 2^(3+1) entries
    file.erase(file.begin() + 13 + 48, file.begin() + 13 + 768);
    return file;
}

TEST_F(GifFileTest, IndicesPastTheTableAreKept) {
    Bytes indices;
    const FaceDecode pi =
        EncodeGif(*this, PathOf("in.gif"), PathOf("out.pi"), GifWithIndicesPastItsTable(indices));
    ASSERT_EQ(pi.status, MIRELBOK_OK);
    EXPECT_EQ(pi.info.colours, 256u);
    EXPECT_TRUE(pi.pixels == indices);
}

pitool::PictureShape GifShape(std::uint64_t width, std::uint64_t height, int indexBits) {
    pitool::PictureShape shape;
    shape.width = width;
    shape.height = height;
    shape.indexed = true;
    shape.indexBits = indexBits;
    shape.readerBytes = pitool::kGifReaderBytes;
    return shape;
}

pitool::EncodeWork KeptIndices(int planes) {
    pitool::EncodeWork work;
    work.planes = planes;
    work.recolour = false;
    work.quantize = false;
    return work;
}

// At exactly the cap the encode runs; a byte less and it is refused, with nothing written:
// from the header for a table's own indices, after the rows for indices past it. The number of
// planes changes the encoder's need only for large pictures, hence 2000 x 2000 for the second.
TEST_F(GifFileTest, MemoryCapEdgeForGif) {
    struct Edge {
        const char* name;
        Bytes file;
        std::uint64_t need;
    };
    Bytes ignored;
    const Bytes plain = MakeGif(OneFrame(300, 200, 16, IndicesBelow(300, 200, 16, 6)));
    const std::uint64_t need4 = pitool::EncodeMemoryNeeded(GifShape(300, 200, 4), KeptIndices(4));
    const std::uint64_t need8 = pitool::EncodeMemoryNeeded(GifShape(2000, 2000, 8), KeptIndices(8));
    ASSERT_LT(pitool::EncodeMemoryNeeded(GifShape(2000, 2000, 4), KeptIndices(4)), need8 - 1)
        << "the second check would test nothing";
    const Edge edges[] = {{"SixteenEntries", plain, need4},
                          {"IndicesPastTheTable", GifWithIndicesPastItsTable(ignored, 2000, 2000), need8}};
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        const std::string input = PathOf("in.gif");
        WriteBytes(input, edge.file);
        const ToolRun below = RunPitool(
            {"encode", input, PathOf("out.pi")},
            {.environment = {{"PITOOL_MEMORY_LIMIT", std::to_string(edge.need - 1)}}});
        EXPECT_EQ(below.exitStatus, 1);
        ExpectOneLineFailure(below, input, "more than pitool's memory limit of");
        EXPECT_FALSE(fs::exists(PathOf("out.pi")));
        const ToolRun at =
            RunPitool({"encode", input, PathOf("out.pi")},
                      {.environment = {{"PITOOL_MEMORY_LIMIT", std::to_string(edge.need)}}});
        EXPECT_EQ(at.exitStatus, 0) << at.err;
        EXPECT_TRUE(fs::exists(PathOf("out.pi")));
        fs::remove(PathOf("out.pi"));
    }
}

// ---------------------------------------------------------------------------------------------
// Cut-off files

struct CutCase {
    const char* name;
    std::size_t (*keep)(const Bytes& file);  // how many bytes of the file are kept
    const char* phrase;                      // null: encoded whole
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// The file below: a 16-entry screen table (13 + 48 bytes), the frame's descriptor (10 bytes),
// then its code size and data, the block end and the trailer.
constexpr std::size_t kDataStart = 13 + 48 + 10;

const CutCase kCuts[] = {
    {"InsideTheScreen", [](const Bytes&) -> std::size_t { return 9; }, "ends before its picture does"},
    {"InsideTheTable", [](const Bytes&) -> std::size_t { return 13 + 20; }, "ends before its picture does"},
    {"BeforeTheFrame", [](const Bytes&) -> std::size_t { return 13 + 48; }, "ends before its picture does"},
    {"InsideTheDescriptor", [](const Bytes&) -> std::size_t { return kDataStart - 3; }, "ends before its picture does"},
    {"AtAQuarterOfTheData", [](const Bytes& f) { return kDataStart + (f.size() - kDataStart) / 4; },
     "ends before its picture does (after "},
    {"AtThreeQuartersOfTheData", [](const Bytes& f) { return kDataStart + (f.size() - kDataStart) * 3 / 4; },
     "ends before its picture does (after "},
    {"WithoutTheTrailer", [](const Bytes& f) { return f.size() - 1; }, nullptr},
    {"WithoutTheBlockEnd", [](const Bytes& f) { return f.size() - 2; }, nullptr},
};

class GifCutTest : public ScratchFolderTestWithParam<CutCase> {};

TEST_P(GifCutTest, IsRefusedUnlessEveryPixelArrived) {
    const CutCase& c = GetParam();
    const Bytes indices = RandomPixels(64, 50, 4, 12);
    Bytes file = MakeGif(OneFrame(64, 50, 16, indices));
    ASSERT_EQ(file.back(), ';');
    file.resize(c.keep(file));
    const std::string input = PathOf("in.gif");
    WriteBytes(input, file);
    const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")});
    if (!c.phrase) {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(DecodeWithFace(ReadBytes(PathOf("out.pi"))).pixels == indices);
        return;
    }
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, input, c.phrase);
    EXPECT_FALSE(fs::exists(PathOf("out.pi")));
}

INSTANTIATE_TEST_SUITE_P(Places, GifCutTest, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// Both made from a GIF of one frame and a 4-entry screen table (13 + 12 bytes before the frame):
// the frame replaced by the trailer, or the table taken out and its flag cleared.
TEST_F(GifFileTest, GifWithoutAPictureOrTableIsRefused) {
    const Bytes whole = MakeGif(OneFrame(10, 10, 4, Bytes(100, 1)));
    ASSERT_EQ(whole[25], ',');
    Bytes empty(whole.begin(), whole.begin() + 25);
    empty.push_back(';');
    const std::string input = PathOf("in.gif");
    WriteBytes(input, empty);
    ExpectOneLineFailure(RunPitool({"encode", input, PathOf("out.pi")}), input,
                         "the GIF file holds no picture");
    Bytes untabled = whole;
    untabled[10] = static_cast<std::uint8_t>(untabled[10] & 0x7F);
    untabled.erase(untabled.begin() + 13, untabled.begin() + 25);
    WriteBytes(input, untabled);
    ExpectOneLineFailure(RunPitool({"encode", input, PathOf("out.pi")}), input,
                         "has no colour table");
}

// ---------------------------------------------------------------------------------------------
// Hostile sizes, refused from the header under a limit on the address space far below what
// they state

struct HostileCase {
    const char* name;
    int screenWidth, screenHeight;
    int left, top, width, height;  // the frame's; its data is a few bytes
    const char* phrase;
    const char* memoryLimit;       // PITOOL_MEMORY_LIMIT, or null
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

const HostileCase kHostile[] = {
    {"ScreenOf65535x65535", 65535, 65535, 0, 0, 4, 4,
     "the picture is 65535 x 65535; a PI file holds 2 to 4096 pixels per row", nullptr},
    {"FrameOf65535x65535", 4, 4, 0, 0, 65535, 65535, "the picture is 65535 x 65535", nullptr},
    {"FrameFarOffTheScreen", 4, 4, 65535, 65535, 4, 4, "the picture is 65539 x 65539", nullptr},
    {"ScreenOneColumnTooWide", 4097, 2, 0, 0, 4, 2, "the picture is 4097 x 2", nullptr},
    {"LargestPiPastALowerCap", 4096, 32767, 0, 0, 4096, 32767,
     "the picture is 4096 x 32767: encoding it takes up to", "512M"},
};

class GifHostileTest : public ScratchFolderTestWithParam<HostileCase> {};

TEST_P(GifHostileTest, IsRefusedBeforeThePixelsAreRead) {
    const HostileCase& c = GetParam();
    // A real frame of 4 x 2 whose descriptor is then made to state the hostile size.
    GifPicture gif = OneFrame(4, 2, 4, Bytes(8, 1));
    Bytes file = MakeGif(gif);
    auto put16 = [&file](std::size_t at, int value) {
        file[at] = static_cast<std::uint8_t>(value & 0xFF);
        file[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(6, c.screenWidth);
    put16(8, c.screenHeight);
    const std::size_t frame = 13 + 12;  // past the screen and its 4-entry table
    ASSERT_EQ(file[frame], ',');
    put16(frame + 1, c.left);
    put16(frame + 3, c.top);
    put16(frame + 5, c.width);
    put16(frame + 7, c.height);
    const std::string input = PathOf("in.gif");
    WriteBytes(input, file);
    RunSetting setting;
    setting.addressSpace = 400'000'000;
    if (c.memoryLimit) setting.environment.emplace_back("PITOOL_MEMORY_LIMIT", c.memoryLimit);
    const ToolRun run = RunPitool({"encode", input, PathOf("out.pi")}, setting);
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, input, c.phrase);
    if (AddressSpaceCanBeLimited()) {
        EXPECT_LT(run.peakResidentBytes, std::uint64_t{64} << 20);
    }
    EXPECT_FALSE(fs::exists(PathOf("out.pi")));
}

INSTANTIATE_TEST_SUITE_P(Headers, GifHostileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
