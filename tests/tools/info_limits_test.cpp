// `pitool info` at the edges of what it shows: the writer's tag shown as text only when all
// four bytes are printable (0x20 to 0x7E), comments shown whole up to 2000 bytes, and files too
// short to be a header, which are no PI file below two bytes and a header cut short from them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pi_stream_writer.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

struct ShownCase {
    const char* name;
    std::uint8_t tag[4];
    std::size_t commentBytes;
    const char* field;
    std::string value;
};

class InfoLimitsTest : public ScratchFolderTestWithParam<ShownCase> {};

TEST_P(InfoLimitsTest, ShowsTheField) {
    const ShownCase& c = GetParam();
    PiHeaderFields header;
    std::copy(c.tag, c.tag + 4, header.reserved);
    header.text = std::string(c.commentBytes, 'c');
    const std::string input = PathOf("header.pi");
    WriteBytes(input, WritePiHeader(header));
    const ToolRun run = RunPitool({"info", input});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ParseInfo(run.out).fields[c.field], c.value);
}

const ShownCase kShownCases[] = {
    {"TagFromSpaceToTilde", {' ', 'A', 'z', '~'}, 0, "reserved", "20 41 7A 7E (\" Az~\")"},
    {"TagWithUnitSeparator", {0x1F, 'A', 'B', 'C'}, 0, "reserved", "1F 41 42 43"},
    {"TagWithDelete", {'A', 'B', 'C', 0x7F}, 0, "reserved", "41 42 43 7F"},
    {"Comment2000", {0, 0, 0, 0}, 2000, "comment", "\"" + std::string(2000, 'c') + "\" (2000 bytes)"},
    {"Comment2001", {0, 0, 0, 0}, 2001, "comment",
     "\"" + std::string(2000, 'c') + "\" (2001 bytes, the first 2000 shown)"},
};

INSTANTIATE_TEST_SUITE_P(Fields, InfoLimitsTest, ::testing::ValuesIn(kShownCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShortCase {
    const char* name;
    Bytes file;
    const char* phrase;
};

class ShortFileTest : public ScratchFolderTestWithParam<ShortCase> {};

TEST_P(ShortFileTest, SaysWhatTheBytesAre) {
    const ShortCase& c = GetParam();
    const std::string input = PathOf("short.pi");
    WriteBytes(input, c.file);
    for (const char* command : {"info", "convert"}) {
        SCOPED_TRACE(command);
        const ToolRun run = std::string(command) == "info"
                                ? RunPitool({"info", input})
                                : RunPitool({"convert", input, PathOf("out.png")});
        EXPECT_EQ(run.exitStatus, 1);
        ExpectOneLineFailure(run, input, c.phrase);
    }
}

const ShortCase kShortCases[] = {
    {"OneByte", {'P'}, "not a PI file"},
    {"TwoBytes", {'P', 'i'}, "the data ends inside the PI header"},
    {"ThreeBytes", {'P', 'i', 0}, "the data ends inside the PI header"},
};

INSTANTIATE_TEST_SUITE_P(Files, ShortFileTest, ::testing::ValuesIn(kShortCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
