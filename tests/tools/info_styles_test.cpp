// `pitool info --short` and `--json`: the one-line form field by field and the comment's cut at
// 40 characters on each side, the JSON object against what the face reads from the same file,
// and many files as one line each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

// Each test writes small PI files into the scratch folder, runs pitool on them and judges the exit
// status and the text printed. The short form is compared with whole expected lines, while the
// JSON form is parsed and set against a second decode of the same bytes through the library's C
// interface, so those expected values are not typed in by hand. Write turns header fields into a
// file and hands back its path, which the tests then pass to pitool and look for in its output.
class InfoStylesTest : public ScratchFolderTest {
protected:
    std::string Write(const std::string& name, const PiHeaderFields& fields) {
        // One byte per stored pixel, so a doubled picture still gets its stored height: 16 x 8
        // gives 128 bytes even when it is shown as 16 x 16. The cast comes before the
        // multiplication so that the product is taken in size_t. The value 1 fits both 4 and 8
        // planes.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(fields.width) * fields.height, 1);
        WriteBytes(PathOf(name), WritePiFile(fields, pixels));
        return PathOf(name);
    }
};

// Each case changes one feature of the same 16 x 8 picture, so a wrong line points to the field
// that broke. The whole line is compared, which also pins the order of the fields and the
// punctuation between them.
TEST_F(InfoStylesTest, ShortLineSaysEachField) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        void (*change)(PiHeaderFields&);
        const char* after;  // the line after "NAME: "
    };
    const Case cases[] = {
        {"Plain", [](PiHeaderFields&) {},
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent none, no comment"},
        {"Doubled", [](PiHeaderFields& f) { f.aspect[0] = 2; f.aspect[1] = 1; },
         "16 x 16, 16 colours, doubled, at 0, 0, transparent none, no comment"},
        {"TwoFiftySix", [](PiHeaderFields& f) { f.planes = 8; f.palette.clear(); },
         "16 x 8, 256 colours, not doubled, at 0, 0, transparent none, no comment"},
        {"Placed", [](PiHeaderFields& f) { AppendPositionBlock(f.extension, -3, 200); },
         "16 x 8, 16 colours, not doubled, at -3, 200, transparent none, no comment"},
        {"Transparent", [](PiHeaderFields& f) { AppendTransparentBlock(f.extension, 5); },
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent 5, no comment"},
        {"OnlyTheEndMark", [](PiHeaderFields& f) { f.text = "\x1A"; },
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent none, no comment"},
        {"ShortComment", [](PiHeaderFields& f) { f.text = "hello\x1A"; },
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent none, \"hello\""},
        {"FortyCharacters", [](PiHeaderFields& f) { f.text = std::string(40, 'a'); },
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent none, \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""},
        {"FortyOneCharacters", [](PiHeaderFields& f) { f.text = std::string(41, 'a'); },
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent none, \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"..."},
        // 0x90 0xAF is one character, shown in three bytes of UTF-8.
        {"FortyTwoByteCharacters",
         [](PiHeaderFields& f) { for (int i = 0; i < 40; ++i) f.text += "\x90\xAF"; },
         nullptr},
        {"LineBreakStaysOnTheLine", [](PiHeaderFields& f) { f.text = "a\r\nb"; },
         "16 x 8, 16 colours, not doubled, at 0, 0, transparent none, \"a\\r\\nb\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header is made anew for each case, so a change does not leak into the next one. The
        // file a.pi is simply written over.
        PiHeaderFields fields = PiHeaderOfSize(16, 8, 4);
        c.change(fields);
        const std::string path = Write("a.pi", fields);
        const ToolRun run = RunPitool({"info", "--short", path});
        // A failed ASSERT returns from the whole test, so the cases after it do not run; the trace
        // above tells which case it was.
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // A null `after` marks the case whose expected line is built here rather than written out
        // in the table.
        if (c.after) {
            EXPECT_EQ(run.out, path + ": " + c.after + "\n");
        } else {
            // Forty characters are 80 bytes in the file and 120 in UTF-8, yet the line is expected
            // whole, without the three dots. The limit of 40 therefore counts characters; counting
            // bytes would cut this comment.
            std::string stars;
            for (int i = 0; i < 40; ++i) stars += "星";
            EXPECT_EQ(run.out, path + ": 16 x 8, 16 colours, not doubled, at 0, 0, transparent none, \"" +
                                   stars + "\"\n");
        }
        EXPECT_EQ(RunPitool({"info", "-s", path}).out, run.out) << "-s is --short";
    }
}

TEST_F(InfoStylesTest, JsonHoldsEveryFieldTheFaceReads) {
    struct Case {
        const char* name;
        void (*change)(PiHeaderFields&);
    };
    const Case cases[] = {
        {"Plain", [](PiHeaderFields&) {}},
        {"Everything", [](PiHeaderFields& f) {
             // The pair 2, 1 makes the shown height 16 while the stored height stays 8, so mixing
             // up the two JSON fields would fail. Bit 7 of the mode selects the default palette,
             // and bit 0 shows that the mode is given as a whole byte.
             f.aspect[0] = 2; f.aspect[1] = 1; f.mode = 0x81; f.palette.clear();
             // Exactly four bytes are copied, without the literal's closing zero; the tag is then
             // expected as 41424344.
             std::copy_n("ABCD", 4, f.reserved);
             AppendPositionBlock(f.extension, 7, -9);
             // 300 lies outside the 16 colours of this picture and does not fit a byte, so the
             // value has to come through as stored.
             AppendTransparentBlock(f.extension, 300);
             // Quotes, a backslash and control characters need escaping in JSON. The byte 0x81
             // begins a two-byte character that 0x20 cannot complete, so the text also holds an
             // invalid sequence.
             f.text = "\"quoted\" \\ and \x90\xAF \x81" "\x20" " \x1F\x1A \x1A";
         }},
        {"TwoFiftySix", [](PiHeaderFields& f) { f.planes = 8; f.palette.clear(); f.aspect[0] = 3; f.aspect[1] = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiHeaderFields fields = PiHeaderOfSize(16, 8, 4);
        c.change(fields);
        const std::string path = Write("a.pi", fields);
        const Bytes file = ReadBytes(path);
        // The expected values come from the bytes read back from disk, the same ones pitool is
        // given.
        const FaceDecode face = DecodeWithFace(file);
        ASSERT_EQ(face.status, MIRELBOK_OK);
        const mirelbok_pi_info& info = face.info;
        const ToolRun run = RunPitool({"info", "--json", path});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // This is checked before parsing because the parser would also accept an object spread
        // over several lines.
        ASSERT_EQ(Lines(run.out).size(), 1u) << "one object, one line";
        const nlohmann::json json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json.at("file"), path);
        EXPECT_EQ(json.at("width"), info.width);
        EXPECT_EQ(json.at("height"), info.height);
        EXPECT_EQ(json.at("stored_height"), info.stored_height);
        EXPECT_EQ(json.at("planes"), info.planes);
        EXPECT_EQ(json.at("colours"), info.colours);
        // The face gives its flags as integers. The JSON library does not treat the number 1 as
        // equal to true, so the flag is made a bool first.
        EXPECT_EQ(json.at("doubled"), info.doubled != 0);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(json.at("aspect"), (nlohmann::json{info.aspect[0], info.aspect[1]}));
        EXPECT_EQ(json.at("mode"), info.mode);
        EXPECT_EQ(json.at("default_palette"), info.default_palette != 0);
        EXPECT_EQ(json.at("x"), info.x);
        EXPECT_EQ(json.at("y"), info.y);
        // A negative value means no transparent colour in the face; JSON has to say so with null,
        // not with the number.
        if (info.transparent < 0) EXPECT_TRUE(json.at("transparent").is_null());
        else EXPECT_EQ(json.at("transparent"), info.transparent);
        EXPECT_EQ(json.at("header_size"), info.header_size);
        auto hex = [](const std::uint8_t* bytes, std::size_t count) {
            std::string text;
            // Two digits and the terminating zero.
            char digits[3];
            for (std::size_t i = 0; i < count; ++i) {
                std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
                text += digits;
            }
            return text;
        };
        EXPECT_EQ(json.at("tag"), hex(info.tag, 4));
        EXPECT_EQ(json.at("comment_bytes"), hex(info.comment, info.comment_size));
        // Three bytes a colour: 48 for 16 colours and 768 for 256. The palette is compared even
        // when the file stores none, as in the case with mode 0x81.
        EXPECT_EQ(json.at("palette"), hex(info.palette, 3 * info.colours));
        // The extra byte leaves room for a terminating zero. The count the call returns then
        // becomes the string's length, so the padding does not take part in the comparison.
        std::string utf8(info.comment_utf8_size + 1, '\0');
        utf8.resize(mirelbok_pi_comment_utf8(&info, utf8.data(), utf8.size()));
        EXPECT_EQ(json.at("comment"), utf8);
    }
}

TEST_F(InfoStylesTest, NameThatIsNotUtf8StillGivesJson) {
    // The byte 0xFF cannot occur in UTF-8, and a raw line break in the output would split the
    // object over two lines.
    const std::string path = Write("bad\xFF" "name\n.pi", PiHeaderOfSize(16, 8, 4));
    const ToolRun run = RunPitool({"info", "--json", path});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(Lines(run.out).size(), 1u);
    const nlohmann::json json = nlohmann::json::parse(run.out);
    // The bad byte is expected as U+FFFD, three bytes in UTF-8, and the line break comes back
    // after parsing. A search is enough because the scratch folder's path stands before the name.
    EXPECT_NE(json.at("file").get<std::string>().find("bad\xEF\xBF\xBDname\n.pi"), std::string::npos);
}

TEST_F(InfoStylesTest, ManyFilesGiveOneLineEachInTheirOrder) {
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        // Widths run from 16 to 27, so the width alone tells which file a line belongs to.
        PiHeaderFields fields = PiHeaderOfSize(16 + i, 8, 4);
        paths.push_back(Write("f" + std::to_string(100 + i) + ".pi", fields));
    }
    WriteBytes(PathOf("f105.pi"), Bytes{'n', 'o'});  // fails in the middle
    for (const char* style : {"--short", "--json"}) {
        SCOPED_TRACE(style);
        std::vector<std::string> args{"info", style, "-q", "-j", "4"};
        args.insert(args.end(), paths.begin(), paths.end());
        const ToolRun run = RunPitool(args);
        // One bad file makes the exit status 1, but the other eleven must still be printed.
        EXPECT_EQ(run.exitStatus, 1);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 11u) << run.out;
        std::size_t line = 0;
        for (int i = 0; i < 12; ++i) {
            if (i == 5) continue;
            const std::string width = std::to_string(16 + i);
            // The conversion to std::string compares the text; two char pointers would be compared
            // by address.
            if (std::string(style) == "--short")
                EXPECT_EQ(lines[line].rfind(paths[i] + ": " + width + " x 8,", 0), 0u) << lines[line];
            else
                EXPECT_EQ(nlohmann::json::parse(lines[line]).at("width"), 16 + i);
            ++line;
        }
        // The failure is still reported by name although -q is given.
        EXPECT_NE(run.err.find(PathOf("f105.pi")), std::string::npos);
    }
    // The two styles exclude each other, which counts as a usage error and prints nothing to
    // stdout.
    const ToolRun both = RunPitool({"info", "--short", "--json", paths[0]});
    EXPECT_EQ(both.exitStatus, 2);
    EXPECT_EQ(both.out, "");
}

}  // namespace
}  // namespace mirelbok::testing
