// `pitool info`: the header's fields as printed, for headers that differ in one feature
// each. The files hold the header alone, which also shows that info decodes no picture.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/pi_stream_writer.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

// A table pairs small header builders with the lines pitool should print for them. One
// parameterised test writes each header to a file, runs info, splits the output into named fields
// and extension block lines, and compares these with the table. A separate test builds two long
// headers, one on each side of the probe's limit, and checks that the first is shown and the
// second refused. Byte offsets in the expected text follow from the header's layout, so a change
// to that layout touches many cases at once.
struct InfoCase {
    const char* name;
    PiHeaderFields (*header)();
    // A case lists the fields it cares about; a field left out here is not checked, so a new
    // output line does not break the table.
    std::map<std::string, std::string> fields;  // field name (without ':') -> exact value
    // Unlike the fields, this list is compared whole: an empty one demands that no block line is
    // printed.
    std::vector<std::string> blocks;            // the extension block lines, in order
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name.
std::ostream& operator<<(std::ostream& out, const InfoCase& c) { return out << c.name; }

const InfoCase kInfoCases[] = {
    {"Plain16",
     [] {
         // The fields not set here keep their defaults, which the expected values below spell out.
         // Width and height take bytes 13 to 16, and the 48 palette bytes from 17 on put the pixel
         // data at 65.
         PiHeaderFields header;
         header.width = 8;
         header.height = 4;
         return header;
     },
     {{"size", "8 x 4"},
      {"planes", "4 (16 colours)"},
      {"aspect", "0, 0 (rows not doubled)"},
      {"position", "x 0, y 0"},
      {"transparent", "none"},
      {"mode", "0x00"},
      // "Pi", the comment's zero byte, mode, aspect pair, planes, 4 reserved bytes and the
      // extension length come first: 13 bytes, then width and height.
      {"palette", "stored (48 bytes at byte 17)"},
      {"comment", "none"},
      {"DMY block", "none"},
      {"reserved", "00 00 00 00"},
      {"extensions", "none"},
      {"pixel data", "begins at byte 65"}},
     {}},
    {"Doubled256",
     [] {
         // 256 colours of three bytes make 768, and 17 + 768 = 785. The height in the header stays
         // 100; only the shown size is doubled.
         PiHeaderFields header = PiHeaderOfSize(320, 100, 8);
         header.aspect[0] = 2;
         header.aspect[1] = 1;
         return header;
     },
     {{"size", "320 x 100 (shown as 320 x 200: every row doubled)"},
      {"planes", "8 (256 colours)"},
      {"aspect", "2, 1 (rows doubled)"},
      {"palette", "stored (768 bytes at byte 17)"},
      {"pixel data", "begins at byte 785"}},
     {}},
    {"AspectOneTwoIsNotDoubled",
     [] {
         PiHeaderFields header;
         // The same two numbers as in the doubled case but the other way round, so a test for
         // unequal values alone would be wrong.
         header.aspect[0] = 1;
         header.aspect[1] = 2;
         return header;
     },
     {{"size", "8 x 4"}, {"aspect", "1, 2 (rows not doubled)"}},
     {}},
    {"DefaultPalette",
     [] {
         PiHeaderFields header;
         // With no palette stored, the pixel data moves up to byte 17, right after the width and
         // height.
         header.mode = 0x80;
         return header;
     },
     {{"mode", "0x80"},
      {"palette", "default (mode bit 7 set: no palette stored)"},
      {"pixel data", "begins at byte 17"}},
     {}},
    {"PositionAndTransparent",
     [] {
         PiHeaderFields header;
         // Each of these two blocks takes five bytes with its type byte, hence 10 bytes in all.
         // The area starts at byte 13, after its own length field.
         AppendPositionBlock(header.extension, 10, 20);
         AppendTransparentBlock(header.extension, 3);
         return header;
     },
     {{"position", "x 10, y 20"},
      {"transparent", "3"},
      {"extensions", "10 bytes at byte 13, 2 blocks"}},
     {"type 1 (position): x 10, y 20", "type 2 (transparent colour): value 3"}},
    {"LaterPositionWins",
     [] {
         PiHeaderFields header;
         AppendPositionBlock(header.extension, 1, 2);
         // An unknown type has no known length, so it takes one byte and reading goes on at the
         // next: 5 + 1 + 5 = 11 bytes. Were more skipped, the second position would be lost and 1,
         // 2 would stand.
         header.extension.push_back(5);
         AppendPositionBlock(header.extension, -3, 300);
         return header;
     },
     {{"position", "x -3, y 300"}, {"extensions", "11 bytes at byte 13, 3 blocks"}},
     {"type 1 (position): x 1, y 2", "type 5 (unknown: the type byte alone)",
      "type 1 (position): x -3, y 300"}},
    {"TransparentNoneThenSet",
     [] {
         PiHeaderFields header;
         // 0xFFFF means none and does not settle the matter, so the 9 after it is taken. The 4
         // then comes too late: the first real colour wins here, whereas for positions the last
         // one does. All three blocks are still listed.
         AppendTransparentBlock(header.extension, 0xFFFF);
         AppendTransparentBlock(header.extension, 9);
         AppendTransparentBlock(header.extension, 4);
         return header;
     },
     {{"transparent", "9"}},
     {"type 2 (transparent colour): value 65535 (means none)",
      "type 2 (transparent colour): value 9", "type 2 (transparent colour): value 4"}},
    {"TransparentAbove7FFF",
     [] {
         PiHeaderFields header;
         // The value is unsigned: read as a signed 16-bit number, 0x9000 would be negative and
         // could pass for none.
         AppendTransparentBlock(header.extension, 0x9000);
         return header;
     },
     {{"transparent", "36864"}},
     {"type 2 (transparent colour): value 36864"}},
    {"PartialBlock",
     [] {
         PiHeaderFields header;
         // Type 1 needs four bytes after it and has two. The block is counted and listed, but the
         // position stays at 0, 0 instead of taking up half a value.
         header.extension = {1, 0, 5};
         return header;
     },
     {{"position", "x 0, y 0"}, {"extensions", "3 bytes at byte 13, 1 block"}},
     {"type 1 (position): partial, runs past the end of the area and is ignored"}},
    {"DmyBlock",
     [] {
         PiHeaderFields header;
         // The 144 bytes skipped are three times c2, which is 48. The size is checked too, since a
         // wrong skip would read width and height from the wrong place.
         header.dmy = std::pair<std::uint8_t, std::uint8_t>{0x21, 0x30};
         return header;
     },
     {{"DMY block", "c1 0x21, c2 0x30, 144 bytes skipped"}, {"size", "8 x 4"}},
     {}},
    {"ShiftJisComment",
     [] {
         PiHeaderFields header;
         // Seven bytes in the file, two for each kana and three for " PI", become nine in UTF-8;
         // the count printed is that of the file.
         header.text = "\x82\xa0\x83\x73 PI";  // "あピ PI"
         return header;
     },
     {{"comment", "\"\xE3\x81\x82\xE3\x83\x94 PI\" (7 bytes)"}},
     {}},
    {"InvalidShiftJisIsEscaped",
     [] {
         PiHeaderFields header;
         // The literal is split because B is a hexadecimal digit and would otherwise be read as
         // part of the escape before it.
         header.text = "A\xFF" "B\x82";  // 0xFF is no character; 0x82 lacks its second byte
         return header;
     },
     {{"comment", "\"A\\xFFB\\x82\" (4 bytes)"}},
     {}},
    {"ControlCharactersAreEscaped",
     [] {
         PiHeaderFields header;
         // The end mark is counted among the 7 bytes but not shown as text.
         header.text = "a\r\nb\\c\x1A";
         return header;
     },
     {{"comment", "\"a\\r\\nb\\\\c\" (7 bytes with the end mark 0x1A)"}},
     {}},
    {"LongCommentIsCut",
     [] {
         PiHeaderFields header;
         header.text = std::string(2500, 'a');
         return header;
     },
     {{"comment", "\"" + std::string(2000, 'a') + "\" (2500 bytes, the first 2000 shown)"}},
     {}},
    {"ReservedTag",
     [] {
         PiHeaderFields header;
         // An array of four chars is used because a string literal would bring a fifth byte, its
         // closing zero. As all four are printable, they are also shown as text.
         const std::uint8_t tag[4] = {'M', 'R', 'B', 'K'};
         std::copy(tag, tag + 4, header.reserved);
         return header;
     },
     {{"reserved", "4D 52 42 4B (\"MRBK\")"}},
     {}},
    {"ReservedBytes",
     [] {
         PiHeaderFields header;
         // None of these bytes is printable, so the hexadecimal form stands alone.
         const std::uint8_t bytes[4] = {0x00, 0x01, 0x7F, 0xFF};
         std::copy(bytes, bytes + 4, header.reserved);
         return header;
     },
     {{"reserved", "00 01 7F FF"}},
     {}},
};

class InfoTest : public ScratchFolderTestWithParam<InfoCase> {};

TEST_P(InfoTest, PrintsTheHeaderFields) {
    const InfoCase& c = GetParam();
    const std::string input = PathOf("header.pi");
    WriteBytes(input, WritePiHeader(c.header()));

    const ToolRun run = RunPitool({"info", input});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const InfoOutput info = ParseInfo(run.out);
    EXPECT_EQ(info.fields.at("file"), input);
    for (const auto& [name, value] : c.fields) {
        // Checked first so that a missing field fails with the whole output shown, rather than
        // with an exception from at().
        ASSERT_TRUE(info.fields.contains(name)) << "no field " << name << " in:\n" << run.out;
        EXPECT_EQ(info.fields.at(name), value) << name;
    }
    EXPECT_EQ(info.blocks, c.blocks);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Headers, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// info reads the file's first 40176 bytes, the most a header can take: one that ends at byte
// 40175 (its pixel stream beginning inside them) is shown, one a byte longer is not a header
// any reader takes. The files go on past those bytes.
using InfoProbeTest = ScratchFolderTest;

TEST_F(InfoProbeTest, ReadsTheFirst40176Bytes) {
    struct Case {
        const char* name;
        std::size_t pixelStart;
        int exitStatus;
    };
    // The limit is tested from both sides: a pixel stream at byte 40175 has its first byte inside
    // the 40176 read, one at 40176 has none.
    for (const Case& c : {Case{"ends within", 40175, 0}, Case{"a byte longer", 40176, 1}}) {
        SCOPED_TRACE(c.name);
        PiHeaderFields header;
        // "Pi", the comment, its zero byte, 10 more header bytes, the size and 48 of palette.
        header.text = std::string(c.pixelStart - 65, 'a');
        Bytes file = WritePiHeader(header);
        // Guards the sum above: 65 bytes without a comment plus 40110 or 40111 of text. If the
        // header layout changed, the test would stop here instead of probing the wrong length.
        ASSERT_EQ(file.size(), c.pixelStart);
        // The zeros after the header make sure that the refusal comes from the limit and not from
        // the end of the file.
        file.resize(file.size() + 1000, 0);
        const std::string input = PathOf("long-header.pi");
        WriteBytes(input, file);
        const ToolRun run = RunPitool({"info", input});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        if (c.exitStatus == 0) {
            EXPECT_EQ(ParseInfo(run.out).fields.at("pixel data"),
                      "begins at byte " + std::to_string(c.pixelStart));
        } else {
            ExpectOneLineFailure(run, input, "the PI header does not end within the first 40175 bytes");
        }
    }
}

}  // namespace
}  // namespace mirelbok::testing
