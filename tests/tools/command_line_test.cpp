// pitool's command line as people expect it: --version, `pitool help [COMMAND]` giving the same
// text as --help, help without CLI11's {false} marks, usage errors that name what was wrong,
// both spellings of --colours, compose -o, and the words of --comment's refusal.
#include <gtest/gtest.h>

#include <regex>

#include "mirelbok/pi.h"
#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

// The expected line is built from the library's own version string, so a new version needs no edit
// here, and a tool that printed a number of its own would fail.
TEST(CommandLineTest, VersionComesFromTheLibrary) {
    const ToolRun run = RunPitool({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, std::string("pitool ") + mirelbok_version_string() + "\n");
    EXPECT_EQ(run.err, "");
}

// Asks for each help text twice, as "help NAME" and as "NAME --help", and compares the two. The
// list is written by hand, so a new command is covered only once it is added; the empty entry
// stands for pitool's own help.
TEST(CommandLineTest, HelpOfEveryCommandIsCleanAndTheSameBothWays) {
    for (const char* command : {"", "convert", "encode", "compose", "info", "thumbnail", "help"}) {
        SCOPED_TRACE(command);
        const std::string name = command;
        // An empty name has to be left out rather than passed on, since {"help", ""} would hand
        // pitool an empty argument. So "" gives {"help"} and "convert" gives {"help", "convert"}.
        const ToolRun byHelp = RunPitool(name.empty() ? std::vector<std::string>{"help"}
                                                      : std::vector<std::string>{"help", name});
        const ToolRun byFlag = RunPitool(name.empty() ? std::vector<std::string>{"--help"}
                                                      : std::vector<std::string>{name, "--help"});
        EXPECT_EQ(byHelp.exitStatus, 0) << byHelp.err;
        EXPECT_EQ(byFlag.exitStatus, 0) << byFlag.err;
        EXPECT_EQ(byHelp.out, byFlag.out);
        EXPECT_EQ(byHelp.err, "");
        const std::string& text = byFlag.out;
        EXPECT_NE(text.find("Usage: pitool" + (name.empty() ? "" : " " + name)), std::string::npos)
            << text;
        EXPECT_FALSE(std::regex_search(text, std::regex("\\{(true|false)\\}"))) << text;
        // CLI11's own names for a value's type, where the help should say what it is.
        EXPECT_FALSE(std::regex_search(text, std::regex("\\b(UINT|INT|TEXT:[A-Z]|FLOAT)\\b")))
            << text;
        // Limited to the commands that are expected to document the status for incomplete
        // pictures; info, thumbnail and help are compared and searched like the rest but not for
        // this phrase.
        if (name == "convert" || name == "encode" || name == "compose") {
            EXPECT_NE(text.find("exit status 3"), std::string::npos) << "the incomplete status";
        }
    }
    const ToolRun top = RunPitool({"--help"});
    EXPECT_NE(top.out.find("3 when every output was written but a picture's data ended early"),
              std::string::npos);
    const ToolRun encode = RunPitool({"encode", "--help"});
    EXPECT_NE(encode.out.find("--colours,--colors 16|256"), std::string::npos) << encode.out;
    // The two spaces before and the one after are part of the check: the option must stand alone
    // in its column, so "--no-dither{false}" or a second spelling joined by a comma would not
    // match.
    EXPECT_NE(encode.out.find("  --no-dither "), std::string::npos) << encode.out;
}

// None of the files named in the cases is created, so each command line has to be turned down for
// its arguments, with status 2, and not for a file that cannot be opened, which gives status 1 in
// the batch tests.
TEST(CommandLineTest, UsageErrorsNameWhatWasWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* phrase;
        // Null leaves both this line and the number of lines unchecked, as for the unknown output
        // format.
        const char* hint;  // the help the second line points to
    };
    // The near misses each exercise one rule. "--halev" is "--halve" with two letters swapped;
    // "--rcursiv" lacks two letters of "--recursive" and "--rcrsiv" three, which puts them on
    // either side of the limit. "--verb" is three letters short of "--verbose", so only the rule
    // for beginnings can find it. For "--form=bmp" the part before the equals sign is what
    // resembles "--format", while the message repeats the argument whole.
    const Case cases[] = {
        {{}, "A subcommand is required", "pitool --help"},
        {{"show", "a.pi"}, "there is no command \"show\"", "pitool --help"},
        {{"convert", "--bogus", "a.pi"}, "there is no option --bogus\n", "pitool convert --help"},
        // Values of the wrong kind, in words, on each side of both ends of the range.
        {{"convert", "-j", "0", "a.pi"}, "-j takes a number of jobs, 1 to 1024: '0'",
         "pitool convert --help"},
        {{"convert", "-j", "1025", "a.pi"}, "-j takes a number of jobs, 1 to 1024: '1025'",
         "pitool convert --help"},
        {{"convert", "-j", "abc", "a.pi"}, "-j takes a number of jobs, 1 to 1024: 'abc'",
         "pitool convert --help"},
        {{"info", "--jobs", "-3", "a.pi"}, "-j takes a number of jobs, 1 to 1024: '-3'",
         "pitool info --help"},
        {{"encode", "-j", "4x", "a.png", "b.pi"}, "-j takes a number of jobs, 1 to 1024: '4x'",
         "pitool encode --help"},
        {{"thumbnail", "-s", "0", "a.pi", "b.png"}, "-s takes a size in pixels, 1 to 4096: '0'",
         "pitool thumbnail --help"},
        {{"thumbnail", "-s", "4097", "a.pi", "b.png"},
         "-s takes a size in pixels, 1 to 4096: '4097'", "pitool thumbnail --help"},
        {{"thumbnail", "-s", "big", "a.pi", "b.png"},
         "-s takes a size in pixels, 1 to 4096: 'big'", "pitool thumbnail --help"},
        // A mistyped long option: the nearest one the command has, by a letter dropped,
        // added, changed or two swapped, or by the only option it begins.
        {{"convert", "--recusive", "a.pi"}, "there is no option --recusive; did you mean --recursive?",
         "pitool convert --help"},
        {{"convert", "--recurrsive", "a.pi"}, "did you mean --recursive?", "pitool convert --help"},
        {{"encode", "--colous", "16", "a.png", "b.pi"}, "did you mean --colours?",
         "pitool encode --help"},
        {{"encode", "--nodither", "a.png", "b.pi"}, "did you mean --no-dither?",
         "pitool encode --help"},
        {{"encode", "--halev", "a.png", "b.pi"}, "did you mean --halve?", "pitool encode --help"},
        {{"convert", "--form=bmp", "a.pi"}, "there is no option --form=bmp; did you mean --format?",
         "pitool convert --help"},
        {{"convert", "--presrve", "a.pi"}, "did you mean --preserve?", "pitool convert --help"},
        {{"info", "--verb", "a.pi"}, "did you mean --verbose?", "pitool info --help"},
        {{"thumbnail", "--sise", "8", "a.pi", "b.png"}, "did you mean --size?",
         "pitool thumbnail --help"},
        // Too far from every option, or after "--" (where it is a name): no suggestion.
        {{"convert", "--xyzzy", "a.pi"}, "there is no option --xyzzy\n", "pitool convert --help"},
        // Two letters away still counts, three do not.
        {{"convert", "--rcursiv", "a.pi"}, "did you mean --recursive?", "pitool convert --help"},
        {{"convert", "--rcrsiv", "a.pi"}, "there is no option --rcrsiv\n", "pitool convert --help"},
        {{"convert", "--format", "gif", "a.pi"}, "gif", "pitool convert --help"},
        {{"convert", "a.pi", "b.gif"}, "unknown output format", nullptr},
        {{"encode", "--colours", "17", "a.png", "b.pi"}, "not 17", "pitool encode --help"},
        {{"encode", "--colors", "x", "a.png", "b.pi"}, "x", "pitool encode --help"},
        {{"encode", "--aspect", "2", "a.png", "b.pi"}, "\"2\"", "pitool encode --help"},
        {{"info"}, "FILE is required", "pitool info --help"},
        {{"compose", "-o", "out.png"}, "INPUT", "pitool compose --help"},
        {{"compose", "out.png"}, "INPUT", "pitool compose --help"},
        {{"compose"}, "INPUT", "pitool compose --help"},
        {{"help", "nope"}, "\"nope\"", "pitool --help"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& arg : c.args) trace += arg + " ";
        SCOPED_TRACE(trace);
        const ToolRun run = RunPitool(c.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].starts_with("pitool: ")) << lines[0];
        // A phrase ending in a line break must end the line: nothing was suggested.
        EXPECT_NE((lines[0] + "\n").find(c.phrase), std::string::npos) << lines[0];
        // The count is asserted first because lines[1] is read next; it also rules out a full help
        // text printed after the error.
        if (c.hint) {
            ASSERT_EQ(lines.size(), 2u) << run.err;
            EXPECT_EQ(lines[1], std::string("Run '") + c.hint + "' for usage.");
        }
    }
}

class CommandLineFileTest : public ScratchFolderTest {};

// Both spellings write the same out.pi, so the exit status is asserted before info runs: after a
// failed second run, info could otherwise read the file left by the first.
TEST_F(CommandLineFileTest, BothSpellingsOfColours) {
    const std::string input = PathOf("in.png");
    WriteBytes(input, MakeIndexedPng(16, 4, 40));
    for (const char* option : {"--colours", "--colors"}) {
        SCOPED_TRACE(option);
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi"), option, "16"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const ToolRun info = RunPitool({"info", PathOf("out.pi")});
        // Four planes give each pixel 4 bits, hence 2^4 = 16 colours.
        EXPECT_EQ(ParseInfo(info.out).fields["planes"], "4 (16 colours)");
    }
}

TEST_F(CommandLineFileTest, ComposeTakesItsOutputAsAnOption) {
    const std::string input = PathOf("in.pi");
    // The pixel count, 8 * 4 = 32, has to suit the header it is written with, here the default
    // PiHeaderFields, so neither can be changed alone.
    std::vector<std::uint8_t> pixels(8 * 4, 3);
    WriteBytes(input, WritePiFile(PiHeaderFields{}, pixels));
    // As a plain argument compose takes its output first and the inputs after it, the reverse of
    // encode and convert. That is why "compose out.png" above is refused for want of an INPUT.
    ASSERT_EQ(RunPitool({"compose", PathOf("positional.png"), input}).exitStatus, 0);
    const ToolRun run = RunPitool({"compose", "-o", PathOf("option.png"), input});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the bytes of both files.
    EXPECT_TRUE(ReadBytes(PathOf("option.png")) == ReadBytes(PathOf("positional.png")));
}

TEST_F(CommandLineFileTest, CommentRefusalNamesTheCharacter) {
    const std::string input = PathOf("in.png");
    WriteBytes(input, MakeIndexedPng(16, 4, 4));
    struct Case {
        const char* comment;
        const char* phrase;
    };
    // Positions count bytes from 1, not characters: "ok " fills bytes 1 to 3, so the four-byte
    // character after it is at byte 4. With two characters that do not fit, the phrase expects the
    // first, at byte 1. When adding a case, remember that a \x escape swallows every hex digit
    // after it: "\xA9t" ends where intended, "\xA9b" would not.
    const Case cases[] = {
        {"ok \xF0\x9F\x98\x80 no", "Shift-JIS cannot hold the character \"\xF0\x9F\x98\x80\" "
                                   "(U+1F600) at byte 4"},
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9\" (U+00E9) at byte 1"},  // é is not in code page 932
        {"ab\xFF", "the text is not UTF-8 (byte 0xFF at byte 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        const ToolRun run = RunPitool({"encode", input, PathOf("out.pi"), "--comment", c.comment});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
        // A refusal must come before any output is created. This holds as a check only while
        // nothing else has written out.pi, so the accepted comment has to stay after the loop.
        EXPECT_FALSE(std::filesystem::exists(PathOf("out.pi")));
    }
    // Shift-JIS holds these, so the comment is stored.
    EXPECT_EQ(RunPitool({"encode", input, PathOf("out.pi"), "--comment", "星 ok"}).exitStatus, 0);
}

}  // namespace
}  // namespace mirelbok::testing
