// Every BMP file pitool writes, it reads: the largest PI picture through convert to BMP and
// encode back, and BMP heights on each side of the reader's limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

// An 8-bit bottom-up BMP of `width` x `height` (a multiple of 4 wide) whose pixel (x, y) is
// colour (x / 64 + y) % 16 of a grey ramp (short runs, which the encoder gets through faster
// than long ones).
Bytes GreyBmp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t offset = 14 + 40 + 1024;
    Bytes file(offset + std::size_t{width} * height, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(&file[at], &value, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t value) { std::memcpy(&file[at], &value, 2); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    put16(26, 1);
    put16(28, 8);
    put32(46, 256);
    for (int i = 0; i < 256; ++i) file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t y = height - 1 - row;
        std::uint8_t* out = &file[offset + std::size_t{row} * width];
        for (std::uint32_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>((x / 64 + y) % 16);
    }
    return file;
}

class BmpRoundTripTest : public ScratchFolderTest {};

TEST_F(BmpRoundTripTest, TheLargestPiPictureComesBackThroughBmp) {
    WriteBytes(PathOf("in.bmp"), GreyBmp(4096, 32767));
    ToolRun run = RunPitool({"encode", PathOf("in.bmp"), PathOf("a.pi")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    run = RunPitool({"convert", PathOf("a.pi"), PathOf("a.bmp")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::filesystem::remove(PathOf("in.bmp"));
    run = RunPitool({"encode", PathOf("a.bmp"), PathOf("b.pi")});
    ASSERT_EQ(run.exitStatus, 0) << "pitool reads the BMP it wrote: " << run.err;
    run = RunPitool({"convert", PathOf("b.pi"), PathOf("b.bmp")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ParseInfo(RunPitool({"info", PathOf("b.pi")}).out).fields["size"], "4096 x 32767");
    EXPECT_TRUE(ReadBytes(PathOf("a.bmp")) == ReadBytes(PathOf("b.bmp")))
        << "the same picture and colours after a second trip";
}

TEST_F(BmpRoundTripTest, HeightsOnEachSideOfTheLimit) {
    struct Case {
        std::uint32_t height;
        int exitStatus;
        const char* phrase;
    };
    for (const Case& c : {Case{16385, 0, ""}, Case{32767, 0, ""},
                          Case{32768, 1, "the picture is 4 x 32768; a PI file holds"}}) {
        SCOPED_TRACE(c.height);
        WriteBytes(PathOf("in.bmp"), GreyBmp(4, c.height));
        const ToolRun run = RunPitool({"encode", PathOf("in.bmp"), PathOf("x.pi")});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        if (c.exitStatus != 0) {
            ExpectOneLineFailure(run, PathOf("in.bmp"), c.phrase);
            continue;
        }
        const Bytes file = ReadBytes(PathOf("x.pi"));
        const FaceDecode face = DecodeWithFace(file);
        ASSERT_EQ(face.status, MIRELBOK_OK);
        EXPECT_EQ(face.info.height, c.height);
        EXPECT_EQ(face.pixels[std::size_t{4} * (c.height - 1)], (c.height - 1) % 16) << "the last row";
    }
}

}  // namespace
}  // namespace mirelbok::testing
