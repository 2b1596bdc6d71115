// Failures at pitool's edge: for every kind of bad input, every command exits nonzero with
// one line on stderr naming the file and the reason, and no command leaves a file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "tests/support/pi_stream_writer.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

enum class InputKind { File, Missing, Folder, Fifo, Device };

struct BadInputCase {
    const char* name;
    InputKind kind;
    Bytes (*content)();  // for InputKind::File
    const char* phrase;  // part of the reason the message must give
};

// A header that parses up to the width and height, with a little stream after it.
Bytes HeaderWithSize(int width, int height, bool doubled) {
    PiHeaderFields header;
    header.width = width;
    header.height = height;
    if (doubled) {
        header.aspect[0] = 2;
        header.aspect[1] = 1;
    }
    Bytes file = WritePiHeader(header);
    file.resize(file.size() + 16, 0);
    return file;
}

Bytes PlaneCount(int planes) {
    PiHeaderFields header;
    header.planeCountByte = planes;
    return WritePiFile(header, std::vector<std::uint8_t>(header.width * header.height, 1));
}

const BadInputCase kBadInputs[] = {
    {"Missing", InputKind::Missing, nullptr, "cannot open the file (No such file or directory)"},
    {"Folder", InputKind::Folder, nullptr, "is a directory"},
    // A FIFO is read as a file is; opened while no one writes to it, it ends at once rather
    // than waiting for a writer.
    {"FifoWithoutWriter", InputKind::Fifo, nullptr, "the file is empty"},
    // A device may never end (/dev/zero) or never answer (a terminal), so none is read; the
    // name leads to /dev/null, which would read as empty if it were.
    {"Device", InputKind::Device, nullptr, "is not a regular file or a pipe"},
    {"Empty", InputKind::File, [] { return Bytes{}; }, "the file is empty"},
    {"CapitalI", InputKind::File, [] { return Bytes{'P', 'I', 0, 0, 4, 0, 0, 0, 0}; },
     "not a PI file: it does not begin with \"Pi\""},
    {"OtherFormat", InputKind::File, [] { return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}; },
     "not a PI file"},
    {"OneByte", InputKind::File, [] { return Bytes{'P'}; }, "not a PI file"},
    {"OnePlane", InputKind::File, [] { return PlaneCount(1); }, "bits per pixel are neither 4 nor 8"},
    {"TwentyFourPlanes", InputKind::File, [] { return PlaneCount(24); },
     "bits per pixel are neither 4 nor 8"},
    {"CommentWithoutEnd", InputKind::File, [] { return Bytes{'P', 'i', 'a', 'b', 'c'}; },
     "the data ends inside the PI header"},
    {"CutInPalette", InputKind::File,
     [] {
         Bytes file = WritePiHeader(PiHeaderFields{});
         file.resize(file.size() - 5);
         return file;
     },
     "the data ends inside the PI header"},
    {"ExtensionPastEnd", InputKind::File,
     [] {
         // An extension area of 16 bytes announced, 2 present.
         return Bytes{'P', 'i', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 16, 1, 0};
     },
     "the data ends inside the PI header"},
    {"WidthZero", InputKind::File, [] { return HeaderWithSize(0, 4, false); },
     "width is outside 2 to 4096 pixels"},
    {"WidthOne", InputKind::File, [] { return HeaderWithSize(1, 4, false); },
     "width is outside 2 to 4096 pixels"},
    {"Width4097", InputKind::File, [] { return HeaderWithSize(4097, 4, false); },
     "width is outside 2 to 4096 pixels"},
    {"Height32768", InputKind::File, [] { return HeaderWithSize(8, 32768, false); },
     "more rows than 32767"},
    {"DoubledHeight16384", InputKind::File, [] { return HeaderWithSize(8, 16384, true); },
     "more rows than 32767"},
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

using BadInputParam = std::tuple<BadInputCase, const char*>;

class BadInputTest : public ScratchFolderTestWithParam<BadInputParam> {};

TEST_P(BadInputTest, FailsWithOneLineNamingTheFileAndLeavesNoOutput) {
    const auto& [c, command] = GetParam();
    const std::string input = PathOf("in.pi");
    switch (c.kind) {
        case InputKind::File:
            WriteBytes(input, c.content());
            break;
        case InputKind::Folder:
            fs::create_directory(input);
            break;
        case InputKind::Fifo:
            ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
            break;
        case InputKind::Device:
            fs::create_symlink("/dev/null", input);
            break;
        case InputKind::Missing:
            break;
    }
    const std::vector<std::string> before = FolderListing(folder());

    std::vector<std::string> args = {command, input};
    if (std::string(command) == "convert") args.push_back(PathOf("out.png"));
    if (std::string(command) == "compose") args = {command, PathOf("out.png"), input};
    const ToolRun run = RunPitool(args);

    // info takes a folder for the files in it: an empty one gives none.
    const bool infoOfFolder = c.kind == InputKind::Folder && std::string(command) == "info";
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, input, infoOfFolder ? "a folder without files ending in .pi" : c.phrase);
    EXPECT_EQ(FolderListing(folder()), before) << "no output and no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, BadInputTest,
    ::testing::Combine(::testing::ValuesIn(kBadInputs),
                       ::testing::Values("convert", "info", "compose")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// Output that cannot be made: the message names the output, and nothing is left behind.
struct BadOutputCase {
    const char* name;
    const char* output;   // relative to the scratch folder
    bool outputIsFolder;  // made as a folder before the run
    int exitStatus;
    const char* phrase;
};

const BadOutputCase kBadOutputs[] = {
    {"UnknownExtension", "out.gif", false, 2, "unknown output format"},
    {"NoExtension", "out", false, 2, "unknown output format"},
    {"OnlyAnExtension", ".png", false, 2, "unknown output format"},
    {"MissingFolder", "no/such/folder/out.png", false, 1, "No such file or directory"},
    {"OutputIsAFolder", "taken.bmp", true, 1, "Is a directory"},
};

void PrintTo(const BadOutputCase& c, std::ostream* out) { *out << c.name; }

using BadOutputParam = std::tuple<BadOutputCase, const char*>;

class BadOutputTest : public ScratchFolderTestWithParam<BadOutputParam> {};

TEST_P(BadOutputTest, FailsWithOneLineNamingTheOutputAndLeavesNothingBehind) {
    const auto& [c, command] = GetParam();
    PiHeaderFields header;
    const std::string input = PathOf("in.pi");
    const std::vector<std::uint8_t> pixels(header.width * header.height, 2);
    WriteBytes(input, WritePiFile(header, pixels));
    const std::string output = PathOf(c.output);
    if (c.outputIsFolder) fs::create_directory(output);
    const std::vector<std::string> before = FolderListing(folder());

    const ToolRun run = std::string(command) == "compose"
                            ? RunPitool({command, output, input})
                            : RunPitool({command, input, output});

    // A folder among the names is an input, never the destination (see output_naming_test.cpp):
    // the picture is written beside its input, and the folder, which holds no PI file, fails
    // with a line that says how to write into it.
    if (c.outputIsFolder && std::string(command) == "convert") {
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_NE(run.err.find("pitool: " + output + ": a folder without files ending in .pi"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("-o " + output), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(output));
        EXPECT_TRUE(fs::is_regular_file(folder() / "in.png"));
        return;
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    ExpectOneLineFailure(run, output, c.phrase);
    EXPECT_EQ(FolderListing(folder()), before);
    if (c.outputIsFolder) {
        EXPECT_TRUE(fs::is_empty(output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    WritingCommands, BadOutputTest,
    ::testing::Combine(::testing::ValuesIn(kBadOutputs), ::testing::Values("convert", "compose")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// The command line itself: CLI11 does the parsing, pitool gives usage errors status 2.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    const char* stdoutPhrase;  // null: stdout must be empty
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, ExitStatusAndHelp) {
    const UsageCase& c = GetParam();
    const ToolRun run = RunPitool(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    if (c.stdoutPhrase) {
        EXPECT_NE(run.out.find(c.stdoutPhrase), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("pitool: ")) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}, 2, nullptr},
        UsageCase{"UnknownCommand", {"show", "a.pi"}, 2, nullptr},
        UsageCase{"ConvertWithNothing", {"convert"}, 2, nullptr},
        UsageCase{"ConvertToAMissingUnknownName", {"convert", "a.pi", "b.pi"}, 2, nullptr},
        UsageCase{"InfoWithNothing", {"info"}, 2, nullptr},
        UsageCase{"ComposeWithoutInputs", {"compose", "out.png"}, 2, nullptr},
        UsageCase{"ComposeWithNothing", {"compose"}, 2, nullptr},
        UsageCase{"Help", {"--help"}, 0, "convert"},
        UsageCase{"ConvertHelp", {"convert", "--help"}, 0, "pitool convert"},
        UsageCase{"InfoHelp", {"info", "--help"}, 0, "pitool info"},
        UsageCase{"ComposeHelp", {"compose", "--help"}, 0, "pitool compose"},
        UsageCase{"HelpNamesCompose", {"--help"}, 0, "compose"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
