// The checks every writing command makes of its output before anything is written: never over
// one of its own inputs, whatever name leads there, and encode's output named .pi unless
// --format pi says otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/pi_stream_writer.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// A good small PI file, so that every command would otherwise succeed.
Bytes SmallPi() {
    PiHeaderFields header;
    header.width = 6;
    header.height = 4;
    return WritePiFile(header, std::vector<std::uint8_t>(24, 3));
}

// How the one file is named once as an input and once as the output. The file itself is
// sub/pic.png, holding a PI picture (the commands tell inputs apart by their bytes, and a .png
// name is one convert and compose may write).
struct SameFileCase {
    const char* name;
    const char* input;   // relative to the scratch folder
    const char* output;
    std::function<void(const fs::path& folder)> setUp = nullptr;
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

const SameFileCase kSameFileCases[] = {
    {"SameName", "sub/pic.png", "sub/pic.png"},
    {"DotSlash", "sub/pic.png", "sub/./pic.png"},
    {"DotDot", "sub/pic.png", "sub/../sub/pic.png"},
    {"HardLink", "sub/pic.png", "other.png",
     [](const fs::path& folder) { fs::create_hard_link(folder / "sub/pic.png", folder / "other.png"); }},
    {"OutputIsASymbolicLink", "sub/pic.png", "link.png",
     [](const fs::path& folder) { fs::create_symlink("sub/pic.png", folder / "link.png"); }},
    {"InputIsASymbolicLink", "link.png", "sub/pic.png",
     [](const fs::path& folder) { fs::create_symlink("sub/pic.png", folder / "link.png"); }},
    {"LinkToALinkInAnotherFolder", "sub/pic.png", "far/link.png",
     [](const fs::path& folder) {
         fs::create_directory(folder / "far");
         fs::create_symlink("../link.png", folder / "far/link.png");
         fs::create_symlink("sub/pic.png", folder / "link.png");
     }},
};

using SameFileParam = std::tuple<SameFileCase, const char*>;

class SameFileTest : public ScratchFolderTestWithParam<SameFileParam> {};

TEST_P(SameFileTest, IsRefusedBeforeAnythingIsWritten) {
    const auto& [c, command] = GetParam();
    fs::create_directory(folder() / "sub");
    const Bytes original = SmallPi();
    WriteBytes(folder() / "sub/pic.png", original);
    if (c.setUp) c.setUp(folder());
    const std::string input = PathOf(c.input);
    const std::string output = PathOf(c.output);
    const std::vector<std::string> before = FolderListing(folder());
    const std::vector<std::string> subBefore = FolderListing(folder() / "sub");

    std::vector<std::string> args;
    const std::string name = command;
    if (name == "compose") args = {"compose", output, input};
    if (name == "convert") args = {"convert", input, output};
    if (name == "encode") args = {"encode", input, output, "--format", "pi"};
    const ToolRun run = RunPitool(args);

    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, output, "is the same file as the input " + input);
    EXPECT_NE(run.err.find("choose another output name"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(folder() / "sub/pic.png"), original);
    EXPECT_EQ(FolderListing(folder()), before);
    EXPECT_EQ(FolderListing(folder() / "sub"), subBefore) << "no temporary file either";
    EXPECT_TRUE(fs::is_symlink(folder() / "link.png") || !fs::exists(folder() / "link.png"));
}

INSTANTIATE_TEST_SUITE_P(
    WritingCommands, SameFileTest,
    ::testing::Combine(::testing::ValuesIn(kSameFileCases),
                       ::testing::Values("convert", "encode", "compose")),
    [](const ::testing::TestParamInfo<SameFileParam>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

class OutputChecksTest : public ScratchFolderTest {};

// compose draws every input it can and names each one it refuses; the output among them is
// refused by the same check, wherever it stands in the list.
TEST_F(OutputChecksTest, ComposeRefusesTheOutputAmongSeveralInputs) {
    const Bytes original = SmallPi();
    WriteBytes(folder() / "a.pi", original);
    WriteBytes(folder() / "canvas.png", original);
    fs::create_hard_link(folder() / "canvas.png", folder() / "b.pi");
    const ToolRun run =
        RunPitool({"compose", PathOf("canvas.png"), PathOf("a.pi"), PathOf("b.pi"), PathOf("a.pi")});
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, PathOf("canvas.png"), "is the same file as the input " + PathOf("b.pi"));
    EXPECT_EQ(ReadBytes(folder() / "canvas.png"), original);
}

// Two different files with equal contents are not the same file: only device and inode count.
TEST_F(OutputChecksTest, ACopyOfTheInputIsReplaced) {
    const Bytes original = SmallPi();
    WriteBytes(folder() / "pic.png", original);
    WriteBytes(folder() / "copy.png", original);
    const ToolRun run = RunPitool({"convert", PathOf("pic.png"), PathOf("copy.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(ReadBytes(folder() / "copy.png"), original);
    EXPECT_EQ(ReadBytes(folder() / "pic.png"), original);
}

struct EncodeNameCase {
    const char* name;
    const char* output;
    bool formatPi;   // --format pi given
    bool written;    // else refused with exit status 2
};

void PrintTo(const EncodeNameCase& c, std::ostream* out) { *out << c.name; }

const EncodeNameCase kEncodeNames[] = {
    {"LowerCase", "out.pi", false, true},
    {"UpperCase", "OUT.PI", false, true},
    {"MixedCase", "out.Pi", false, true},
    {"ShortestName", "a.pi", false, true},
    {"PngName", "out.png", false, false},
    {"PiThenPng", "out.pi.png", false, false},
    {"NoDot", "outpi", false, false},
    {"OnlyAnExtension", ".pi", false, false},
    {"PiWithoutTheDot", "pi", false, false},
    {"PngNameWithFormatPi", "out.png", true, true},
    {"NoExtensionWithFormatPi", "out", true, true},
    {"PiNameWithFormatPi", "out.pi", true, true},
};

class EncodeNameTest : public ScratchFolderTestWithParam<EncodeNameCase> {};

TEST_P(EncodeNameTest, WritesOnlyPiNamesUnlessFormatPiIsGiven) {
    const EncodeNameCase& c = GetParam();
    WriteBytes(folder() / "in.pi", SmallPi());
    const std::string output = PathOf(c.output);
    std::vector<std::string> args = {"encode", PathOf("in.pi"), output};
    if (c.formatPi) args.insert(args.end(), {"--format", "pi"});
    const ToolRun run = RunPitool(args);
    if (c.written) {
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const FaceDecode decoded = DecodeWithFace(ReadBytes(output));
        EXPECT_EQ(decoded.status, MIRELBOK_OK) << "a PI file, whatever its name";
        EXPECT_EQ(decoded.pixels, std::vector<std::uint8_t>(24, 3));
    } else {
        EXPECT_EQ(run.exitStatus, 2);
        ExpectOneLineFailure(run, output, "does not end in .pi");
        EXPECT_NE(run.err.find("--format pi"), std::string::npos) << "names the fix: " << run.err;
        EXPECT_EQ(FolderListing(folder()), std::vector<std::string>{"in.pi"});
    }
}

INSTANTIATE_TEST_SUITE_P(Names, EncodeNameTest, ::testing::ValuesIn(kEncodeNames),
                         [](const auto& info) { return std::string(info.param.name); });

// encode writes only PI files: --format takes no other value there (its one value in any
// case, as convert's and compose's take theirs).
TEST_F(OutputChecksTest, EncodeTakesNoOtherFormat) {
    WriteBytes(folder() / "in.pi", SmallPi());
    for (const char* format : {"png", "bmp", "gif", ""}) {
        SCOPED_TRACE(format);
        const ToolRun run =
            RunPitool({"encode", PathOf("in.pi"), PathOf("out.png"), "--format", format});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find("--format"), std::string::npos) << run.err;
        EXPECT_EQ(FolderListing(folder()), std::vector<std::string>{"in.pi"});
    }
}

}  // namespace
}  // namespace mirelbok::testing
