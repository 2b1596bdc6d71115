// The file header: fields, "DMY" blocks, extension blocks, the caller's values, the checks
// that refuse a file, the default palette, and the record that a good header begins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/pi_header.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

using DmyChars = std::pair<std::uint8_t, std::uint8_t>;

// The -1 defaults leave position and transparent colour to the file. Other negatives differ by
// kind: an x of -5 also takes the file's value, while a transparent value of -2 is kept as a
// colour (see CallerNegativeXTakesTheFile and CallerMinusTwoIsAColour).
PiStatus Parse(const Bytes& bytes, PiHeader& header, std::int16_t x = -1, std::int16_t y = -1,
               std::int16_t transparent = -1) {
    return ParsePiHeader(bytes.data(), bytes.size(), x, y, transparent, header);
}

// ---- Fields of good headers ----------------------------------------------------------

struct HeaderCase {
    const char* name;
    // Runs on a default PiHeaderFields before the bytes are written. It is a plain function
    // pointer, so the lambdas in the table cannot capture anything.
    void (*setup)(PiHeaderFields&);
    std::int16_t callerX = -1;
    std::int16_t callerY = -1;
    std::int16_t callerTransparent = -1;
    // The values after caller and file have been combined. The defaults are what a header without
    // extension blocks gives to a caller that passes -1.
    int x = 0;
    int y = 0;
    int transparent = -1;
    // The file's own values, kept even when the caller's win: CallerXZeroStays expects x 0 beside
    // fileX 10.
    int fileX = 0;
    int fileY = 0;
    int fileTransparent = -1;
    bool doubleRows = false;
    // Without a "DMY" block the text follows the two magic bytes directly. With one it starts at 9
    // plus the skip: 2 magic bytes, 3 letters, the 2 characters of the skip count and 2 more
    // bytes.
    std::size_t textStart = 2;
    long dmySkip = -1;  // -1: no "DMY" block
};

// Designated initializers must keep the order in which HeaderCase declares its members. A case
// names what differs from the defaults; width, height, planes, mode and aspect need no expected
// value here, because the test compares them with the fields that were written.
const HeaderCase kHeaderCases[] = {
    {.name = "Plain", .setup = [](PiHeaderFields&) {}},
    {.name = "Planes8",
     .setup =
         [](PiHeaderFields& s) {
             s.planes = 8;
             s.width = 640;
             s.height = 400;
         }},
    {.name = "Comment", .setup = [](PiHeaderFields& s) { s.text = "A cat on a wall, 1993"; }},
    {.name = "Dmy2130",
     .setup =
         [](PiHeaderFields& s) {
             // The first character counts in steps of 128 above 0x20, the second in ones: (0x21 -
             // 0x20) * 128 + (0x30 - 0x20) = 144, so the text starts at 9 + 144 = 153.
             s.dmy = DmyChars{0x21, 0x30};
             s.text = "x";
         },
     .textStart = 153,
     .dmySkip = 144},
    {.name = "Dmy2020",
     .setup =
         [](PiHeaderFields& s) {
             // Two characters of 0x20 give a skip of 0. The block is still present, which is why
             // "no block" has to be -1 and not 0 in dmySkip.
             s.dmy = DmyChars{0x20, 0x20};
             s.text = "x";
         },
     .textStart = 9,
     .dmySkip = 0},
    {.name = "DmySecondAboveTheRange",
     .setup =
         [](PiHeaderFields& s) {
             // 0xA5 - 0x20 is 133, more than the 127 that the second character can add. The 128 is
             // dropped and does not carry into the first character's part, which leaves 5.
             s.dmy = DmyChars{0x20, 0xA5};
         },
     .textStart = 14,
     .dmySkip = 5},
    {.name = "DmySecondFF",
     .setup =
         [](PiHeaderFields& s) {
             // 0xFF - 0x20 is 223, and without its 128 that leaves 95.
             s.dmy = DmyChars{0x20, 0xFF};
         },
     .textStart = 104,
     .dmySkip = 95},
    {.name = "DmyFirstBelow32",
     .setup =
         [](PiHeaderFields& s) {
             // 0x10 - 0x20 wraps around within a byte to 240 instead of going negative: 240 * 128
             // + 16 = 30736.
             s.dmy = DmyChars{0x10, 0x30};
         },
     .textStart = 30745,
     .dmySkip = 30736},
    {.name = "DmyLargestInRange",
     .setup =
         [](PiHeaderFields& s) {
             // Neither character wraps here: (0x7F - 0x20) * 128 + (0x9F - 0x20) = 95 * 128 + 127
             // = 12287.
             s.dmy = DmyChars{0x7F, 0x9F};
         },
     .textStart = 12296,
     .dmySkip = 12287},
    {.name = "DmxIsText", .setup = [](PiHeaderFields& s) { s.text = "DMX!0 comment"; }},
    {.name = "Aspect21Doubles",
     .setup =
         [](PiHeaderFields& s) {
             // Rows are doubled for the exact pair 2:1. The cases after this one show that 3:1,
             // 2:2 and 2:0 do not double, so a test such as "first greater than second" would be
             // wrong.
             s.aspect[0] = 2;
             s.aspect[1] = 1;
         },
     .doubleRows = true},
    {.name = "Aspect12",
     .setup =
         [](PiHeaderFields& s) {
             s.aspect[0] = 1;
             s.aspect[1] = 2;
         }},
    {.name = "Aspect22",
     .setup =
         [](PiHeaderFields& s) {
             s.aspect[0] = 2;
             s.aspect[1] = 2;
         }},
    {.name = "Aspect31",
     .setup =
         [](PiHeaderFields& s) {
             s.aspect[0] = 3;
             s.aspect[1] = 1;
         }},
    {.name = "Aspect20",
     .setup =
         [](PiHeaderFields& s) {
             s.aspect[0] = 2;
             s.aspect[1] = 0;
         }},
    {.name = "Aspect11",
     .setup =
         [](PiHeaderFields& s) {
             s.aspect[0] = 1;
             s.aspect[1] = 1;
         }},
    {.name = "DefaultPalette16", .setup = [](PiHeaderFields& s) { s.mode = 0x80; }},
    {.name = "DefaultPalette256",
     .setup =
         [](PiHeaderFields& s) {
             // 0xFF includes bit 0x80, so no palette is stored and the pixel stream follows the
             // height directly.
             s.mode = 0xFF;
             s.planes = 8;
         }},
    {.name = "Mode7FStoresAPalette",
     .setup =
         [](PiHeaderFields& s) {
             // 0x7F sets the seven other bits but not 0x80, so 768 palette bytes are still
             // expected before the stream.
             s.mode = 0x7F;
             s.planes = 8;
         }},
    {.name = "ReservedBytesKept",
     .setup =
         [](PiHeaderFields& s) {
             s.reserved[0] = 'A';
             s.reserved[1] = 'B';
             s.reserved[2] = 'C';
             s.reserved[3] = 'D';
         }},
    {.name = "PositionBlock",
     .setup = [](PiHeaderFields& s) { AppendPositionBlock(s.extension, 10, 20); },
     .x = 10,
     .y = 20,
     .fileX = 10,
     .fileY = 20},
    {.name = "SecondPositionBlockWins",
     .setup =
         [](PiHeaderFields& s) {
             // A later position block replaces an earlier one. Transparent blocks work the other
             // way round, as FirstTransparentBlockWins shows.
             AppendPositionBlock(s.extension, 10, 20);
             AppendPositionBlock(s.extension, 300, 400);
         },
     .x = 300,
     .y = 400,
     .fileX = 300,
     .fileY = 400},
    {.name = "CallerXZeroStays",
     .setup = [](PiHeaderFields& s) { AppendPositionBlock(s.extension, 10, 20); },
     .callerX = 0,
     .callerY = -1,
     .x = 0,
     .y = 20,
     .fileX = 10,
     .fileY = 20},
    {.name = "CallerNegativeXTakesTheFile",
     .setup = [](PiHeaderFields& s) { AppendPositionBlock(s.extension, 10, 20); },
     .callerX = -5,
     .callerY = 7,
     .x = 10,
     .y = 7,
     .fileX = 10,
     .fileY = 20},
    {.name = "NegativeFilePosition",
     .setup = [](PiHeaderFields& s) { AppendPositionBlock(s.extension, 0xFFF0, 0x8000); },
     .x = -16,
     .y = -32768,
     .fileX = -16,
     .fileY = -32768},
    {.name = "CallerTransparentStays",
     .setup = [](PiHeaderFields& s) { AppendTransparentBlock(s.extension, 3); },
     .callerTransparent = 7,
     .transparent = 7,
     .fileTransparent = 3},
    {.name = "FirstTransparentBlockWins",
     .setup =
         [](PiHeaderFields& s) {
             // Once a transparent colour has been found, later blocks leave it alone: 3 stays and
             // 9 is ignored.
             AppendTransparentBlock(s.extension, 3);
             AppendTransparentBlock(s.extension, 9);
         },
     .transparent = 3,
     .fileTransparent = 3},
    {.name = "TransparentFFFFLeavesItOpen",
     .setup =
         [](PiHeaderFields& s) {
             // 0xFFFF stands for "no colour" and does not count as the first one found, so the 5
             // in the next block is still taken.
             AppendTransparentBlock(s.extension, 0xFFFF);
             AppendTransparentBlock(s.extension, 5);
         },
     .transparent = 5,
     .fileTransparent = 5},
    {.name = "TransparentFFFFOnly",
     .setup = [](PiHeaderFields& s) { AppendTransparentBlock(s.extension, 0xFFFF); },
     .transparent = -1,
     .fileTransparent = -1},
    {.name = "CallerMinusTwoIsAColour",
     .setup = [](PiHeaderFields& s) { AppendTransparentBlock(s.extension, 3); },
     .callerTransparent = -2,
     .transparent = -2,
     .fileTransparent = 3},
    {.name = "UnknownTypesPassOneByte",
     .setup =
         [](PiHeaderFields& s) {
             // None of these five bytes is 1 or 2, so the reader moves on by one byte for each and
             // reaches the position block in step. A 1 or 2 among them would be read as the start
             // of a block and swallow the bytes behind it.
             s.extension = {5, 0, 3, 255, 4};
             AppendPositionBlock(s.extension, 7, 8);
             s.extension.push_back(200);
             AppendTransparentBlock(s.extension, 12);
         },
     .x = 7,
     .y = 8,
     .transparent = 12,
     .fileX = 7,
     .fileY = 8,
     .fileTransparent = 12},
    {.name = "PartialPositionBlockIgnored",
     .setup =
         [](PiHeaderFields& s) {
             AppendPositionBlock(s.extension, 1, 2);
             // A position block is the type and four bytes, and here the last one is missing. The
             // block is dropped whole, so the earlier 1 and 2 stay; the missing byte must not be
             // borrowed from the width, which follows the area.
             s.extension.insert(s.extension.end(), {1, 0, 9, 0});
         },
     .x = 1,
     .y = 2,
     .fileX = 1,
     .fileY = 2},
    {.name = "PartialTransparentBlockIgnored",
     .setup =
         [](PiHeaderFields& s) {
             // A transparent block is the type, two bytes that are passed over and a two-byte
             // value. The area ends after the first byte of the value.
             s.extension = {2, 0x5A, 0xC3, 0};
         }},
    {.name = "ExtensionLengthZero",
     .setup = [](PiHeaderFields& s) { s.extension.clear(); },
     .callerX = -1,
     .callerY = -1},
    {.name = "Width2", .setup = [](PiHeaderFields& s) { s.width = 2; }},
    {.name = "Width4096", .setup = [](PiHeaderFields& s) { s.width = 4096; }},
    {.name = "Height0", .setup = [](PiHeaderFields& s) { s.height = 0; }},
    {.name = "Height32767", .setup = [](PiHeaderFields& s) { s.height = 32767; }},
    {.name = "Height16383Doubled",
     .setup =
         [](PiHeaderFields& s) {
             // The height limit of 32767 applies after doubling: 2 * 16383 = 32766 still fits. One
             // row more is refused by Height16384Doubled.
             s.height = 16383;
             s.aspect[0] = 2;
             s.aspect[1] = 1;
         },
     .doubleRows = true},
    {.name = "Height16384NotDoubled",
     .setup =
         [](PiHeaderFields& s) {
             // The aspect pair 1:2 does not double, so 16384 rows pass although the same height
             // with 2:1 is refused.
             s.height = 16384;
             s.aspect[0] = 1;
             s.aspect[1] = 2;
         }},
    {.name = "Everything",
     .setup =
         [](PiHeaderFields& s) {
             // Puts the optional parts together, so that an error in one offset shows in the later
             // ones: the text starts at 153, is 7 bytes long, and the extension area starts at 153
             // + 7 + 11 = 171.
             s.dmy = DmyChars{0x21, 0x30};
             s.text = "comment";
             s.aspect[0] = 2;
             s.aspect[1] = 1;
             s.planes = 8;
             s.width = 321;
             s.height = 99;
             AppendPositionBlock(s.extension, 4, 5);
             AppendTransparentBlock(s.extension, 250);
         },
     .x = 4,
     .y = 5,
     .transparent = 250,
     .fileX = 4,
     .fileY = 5,
     .fileTransparent = 250,
     .doubleRows = true,
     .textStart = 153,
     .dmySkip = 144},
};

class HeaderFieldsTest : public ::testing::TestWithParam<HeaderCase> {};

// Writes a header from the case's fields, parses it back and compares the result with the fields,
// the case's expected values and offsets worked out here by hand.
TEST_P(HeaderFieldsTest, ParsesEveryField) {
    const HeaderCase& c = GetParam();
    PiHeaderFields fields;
    c.setup(fields);
    const Bytes bytes = WritePiHeader(fields);
    Bytes withStream = bytes;
    // Bytes after the header make the buffer longer than the header, so pixelStart has to come
    // from the parsed layout and cannot simply be the buffer's size.
    withStream.insert(withStream.end(), 16, 0xA5);

    PiHeader header{};
    ASSERT_EQ(Parse(withStream, header, c.callerX, c.callerY, c.callerTransparent), kPiOk);
    EXPECT_EQ(header.x, c.x);
    EXPECT_EQ(header.y, c.y);
    EXPECT_EQ(header.transparent, c.transparent);
    EXPECT_EQ(header.fileX, c.fileX);
    EXPECT_EQ(header.fileY, c.fileY);
    EXPECT_EQ(header.fileTransparent, c.fileTransparent);
    EXPECT_EQ(header.width, fields.width);
    EXPECT_EQ(header.height, fields.height);
    EXPECT_EQ(header.planes, fields.planes);
    EXPECT_EQ(header.mode, fields.mode);
    EXPECT_EQ(header.defaultPalette, (fields.mode & 0x80) != 0);
    EXPECT_EQ(header.aspect[0], fields.aspect[0]);
    EXPECT_EQ(header.aspect[1], fields.aspect[1]);
    EXPECT_EQ(header.doubleRows, c.doubleRows);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(header.reserved[i], fields.reserved[i]);

    EXPECT_EQ(header.hasDmy, c.dmySkip >= 0);
    if (c.dmySkip >= 0) {
        // fields.dmy is read in this branch, so a case that gives a dmySkip of 0 or more must also
        // set dmy in its setup.
        EXPECT_EQ(header.dmySkip, static_cast<std::uint32_t>(c.dmySkip));
        EXPECT_EQ(header.dmyC1, fields.dmy->first);
        EXPECT_EQ(header.dmyC2, fields.dmy->second);
    }
    EXPECT_EQ(header.textStart, c.textStart);
    EXPECT_EQ(header.textLength, fields.text.size());
    // After the text and its zero: mode, aspect pair, planes, 4 bytes, extension length.
    EXPECT_EQ(header.extensionStart, c.textStart + fields.text.size() + 1 + 4 + 4 + 2);
    EXPECT_EQ(header.extensionLength, fields.extension.size());
    // The last 4 bytes are the width and the height, two bytes each.
    const std::size_t afterSize = header.extensionStart + fields.extension.size() + 4;
    // Three bytes for each of 2^planes colours: 3 << 4 = 48 or 3 << 8 = 768. With mode bit 0x80
    // there are none.
    const std::size_t paletteBytes = (fields.mode & 0x80) ? 0 : 3u << fields.planes;
    if (paletteBytes != 0) {
        EXPECT_EQ(header.paletteStart, afterSize);
    }
    EXPECT_EQ(header.pixelStart, afterSize + paletteBytes);
    // Checks the sum above against the writer as well: the stream begins exactly where the written
    // header ends.
    EXPECT_EQ(header.pixelStart, bytes.size());
}

// The case name becomes part of the test's name, and GoogleTest wants such names unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Headers, HeaderFieldsTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Headers that are refused ----------------------------------------------------------

struct RefusedCase {
    const char* name;
    void (*setup)(PiHeaderFields&);
    // Runs after the bytes are written, for damage that is made directly in them; setup runs
    // before. A case usually needs one of the two and leaves the other empty.
    void (*patch)(Bytes&);
    PiStatus status;
};

const RefusedCase kRefusedCases[] = {
    {"MagicCapitalI", [](PiHeaderFields&) {}, [](Bytes& b) { b[1] = 'I'; }, kPiNotPi},
    {"MagicLowerCase", [](PiHeaderFields&) {}, [](Bytes& b) { b[0] = 'p'; }, kPiNotPi},
    {"MagicBmp", [](PiHeaderFields&) {},
     [](Bytes& b) {
         b[0] = 'B';
         b[1] = 'M';
     },
     kPiNotPi},
    {"Planes1", [](PiHeaderFields& s) { s.planeCountByte = 1; }, [](Bytes&) {}, kPiBadPlanes},
    {"Planes24", [](PiHeaderFields& s) { s.planeCountByte = 24; }, [](Bytes&) {}, kPiBadPlanes},
    {"Planes0", [](PiHeaderFields& s) { s.planeCountByte = 0; }, [](Bytes&) {}, kPiBadPlanes},
    {"Planes16", [](PiHeaderFields& s) { s.planeCountByte = 16; }, [](Bytes&) {}, kPiBadPlanes},
    {"Planes2", [](PiHeaderFields& s) { s.planeCountByte = 2; }, [](Bytes&) {}, kPiBadPlanes},
    {"Width0", [](PiHeaderFields& s) { s.width = 0; }, [](Bytes&) {}, kPiWidthOutOfRange},
    {"Width1", [](PiHeaderFields& s) { s.width = 1; }, [](Bytes&) {}, kPiWidthOutOfRange},
    {"Width4097", [](PiHeaderFields& s) { s.width = 4097; }, [](Bytes&) {}, kPiWidthOutOfRange},
    {"Width65535", [](PiHeaderFields& s) { s.width = 65535; }, [](Bytes&) {}, kPiWidthOutOfRange},
    {"Height32768", [](PiHeaderFields& s) { s.height = 32768; }, [](Bytes&) {}, kPiHeightOutOfRange},
    {"Height65535", [](PiHeaderFields& s) { s.height = 65535; }, [](Bytes&) {}, kPiHeightOutOfRange},
    {"Height16384Doubled",
     [](PiHeaderFields& s) {
         // 2 * 16384 = 32768, one above the limit, although the stored height alone would pass.
         s.height = 16384;
         s.aspect[0] = 2;
         s.aspect[1] = 1;
     },
     [](Bytes&) {}, kPiHeightOutOfRange},
    {"TextWithoutEnd", [](PiHeaderFields&) {},
     [](Bytes& b) {
         // 200 bytes without a single zero: the search for the end of the text runs out of data.
         b.assign(200, 'x');
         b[0] = 'P';
         b[1] = 'i';
     },
     kPiHeaderTruncated},
    {"ExtensionPastTheFile", [](PiHeaderFields& s) { s.extension.assign(10, 7); },
     [](Bytes& b) {  // the extension length of the plain header lies at bytes 11 and 12
         // The length becomes 0x7FFF = 32767 bytes, counted from byte 13, while the file holds far
         // fewer.
         b[11] = 0x7F;
         b[12] = 0xFF;
     },
     kPiHeaderTruncated},
    {"DmyPastTheFile", [](PiHeaderFields&) {},
     [](Bytes& b) { b = {'P', 'i', 'D', 'M', 'Y', 0x30, 0x30, 0, 0, 0, 0}; }, kPiHeaderTruncated},
};

class RefusedHeaderTest : public ::testing::TestWithParam<RefusedCase> {};

// The exact status matters, not just the failure: callers can tell a file that is no Pi picture
// from one that is cut short or has a size out of range.
TEST_P(RefusedHeaderTest, ParseGivesTheStatus) {
    PiHeaderFields fields;
    GetParam().setup(fields);
    Bytes bytes = WritePiHeader(fields);
    GetParam().patch(bytes);
    PiHeader header{};
    EXPECT_EQ(Parse(bytes, header), GetParam().status);
}

// From a file, the file is closed again; the decode's helper checks that.
TEST_P(RefusedHeaderTest, DecodeMakesNoPictureAndClosesTheFile) {
    PiHeaderFields fields;
    GetParam().setup(fields);
    Bytes bytes = WritePiHeader(fields);
    GetParam().patch(bytes);
    // The added bytes must not cure the fault. 0x55 is not zero, so TextWithoutEnd still has no
    // end, and 64 bytes are far too few for the 32767 of ExtensionPastTheFile or the skip of 16 *
    // 128 + 16 = 2064 in DmyPastTheFile.
    bytes.insert(bytes.end(), 64, 0x55);  // a stream, so that only the header is at fault
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        const DecodedPicture picture = DecodeFrom(source, bytes);
        EXPECT_FALSE(picture.created);
        EXPECT_EQ(picture.report.status, GetParam().status);
        // A refused header must be noticed before the record is begun, so there is nothing to
        // undo.
        EXPECT_FALSE(picture.report.begun);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, RefusedHeaderTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderTruncationTest, EveryShorterPrefixIsTruncated) {
    PiHeaderFields fields;
    // A skip of 2, so that some prefixes end inside the skipped bytes. The text and the two blocks
    // added below give the cuts further places to fall.
    fields.dmy = DmyChars{0x20, 0x22};
    fields.text = "text";
    AppendPositionBlock(fields.extension, 1, 2);
    AppendTransparentBlock(fields.extension, 3);
    const Bytes bytes = WritePiHeader(fields);
    PiHeader header{};
    // Starts at 2 because a prefix must hold both magic bytes to be recognised as a cut Pi header
    // at all.
    for (std::size_t length = 2; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Parse(prefix, header), kPiHeaderTruncated) << "prefix of " << length;
    }
    // Ending exactly at the file's end is not running past it.
    EXPECT_EQ(Parse(bytes, header), kPiOk);
}

// The parser sees the first buffer fill and no more, so a header is also refused when its stream
// would start beyond that fill, however long the file is. A pixel start of 40175 passes and 40176
// does not, with either palette size or with none.
TEST(HeaderTruncationTest, StreamMustStartInsideTheFirstFill) {
    struct Case {
        const char* name;
        int planes;
        std::uint8_t mode;
        std::size_t pixelStart;
        PiStatus status;
    };
    const Case cases[] = {
        {"LastByte16", 4, 0, 40175, kPiOk},
        {"PastTheFill16", 4, 0, 40176, kPiHeaderTruncated},
        {"LastByte256", 8, 0, 40175, kPiOk},
        {"PastTheFill256", 8, 0, 40176, kPiHeaderTruncated},
        {"LastByteNoPalette", 8, 0x80, 40175, kPiOk},
        {"PastTheFillNoPalette", 8, 0x80, 40176, kPiHeaderTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiHeaderFields fields;
        fields.planes = c.planes;
        fields.mode = c.mode;
        const std::size_t bare = WritePiHeader(fields).size();
        // Each character of text moves the pixel start by one byte, so filling up the difference
        // puts it exactly on the wanted offset. The ASSERT below confirms it.
        fields.text.assign(c.pixelStart - bare, 't');
        Bytes bytes = WritePiHeader(fields);
        ASSERT_EQ(bytes.size(), c.pixelStart);
        bytes.resize(kInputBufferSize + 100, 0x33);  // a longer file: a whole first fill
        PiHeader header{};
        // The size passed is that of the first fill, not bytes.size(), just as the decoder would
        // see a longer file.
        EXPECT_EQ(ParsePiHeader(bytes.data(), kInputBufferSize, -1, -1, -1, header), c.status);
        if (c.status == kPiOk) {
            EXPECT_EQ(header.pixelStart, c.pixelStart);
        }

        // Bytes in memory fill the buffer as the file does: the first fill is as long.
        for (Source source : kBothSources) {
            SCOPED_TRACE(SourceName(source));
            const DecodedPicture picture = DecodeFrom(source, bytes);
            EXPECT_EQ(picture.report.status, c.status);
            // Status and creation are compared, but not the pixels: the 0x33 bytes are filler and
            // not a picture written for the test.
            EXPECT_EQ(picture.created, c.status == kPiOk);
        }
    }
}

// ---- Extension blocks one by one -------------------------------------------------------

TEST(ExtensionBlockTest, ReadsEachKindAndStopsAtTheAreaEnd) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t position;
        std::size_t areaEnd;
        std::size_t next;
        BYTE type;
        bool complete;
        int x;
        int y;
        // In x, y and value, -1 means "not compared". Real results in the table avoid it: the
        // negative y is -2, and 0xFFFF is expected as 65535.
        int value;
    };
    // Numbers are stored high byte first. 0x12 0x34 gives x = 0x1234, and 0xFF 0xFE gives y = -2,
    // since positions are signed; the transparent value is not, so 0xFF 0xFF stays 0xFFFF.
    // PositionAtAnOffset starts at 2 and ends at 2 + 5 = 7.
    const Case cases[] = {
        {"Position", {1, 0x12, 0x34, 0xFF, 0xFE}, 0, 5, 5, 1, true, 0x1234, -2, -1},
        {"PositionAtAnOffset", {9, 9, 1, 0, 3, 0, 4, 9}, 2, 8, 7, 1, true, 3, 4, -1},
        {"PositionCutByTheEnd", {1, 0x12, 0x34, 0xFF, 0xFE}, 0, 3, 3, 1, false, -1, -1, -1},
        {"PositionOneShort", {1, 0x12, 0x34, 0xFF, 0xFE}, 0, 4, 4, 1, false, -1, -1, -1},
        {"Transparent", {2, 0xAA, 0xBB, 0x01, 0x07}, 0, 5, 5, 2, true, -1, -1, 0x0107},
        {"TransparentFFFF", {2, 0, 0, 0xFF, 0xFF}, 0, 5, 5, 2, true, -1, -1, 0xFFFF},
        {"TransparentCut", {2, 0xAA, 0xBB, 0x01, 0x07}, 0, 4, 4, 2, false, -1, -1, -1},
        {"Unknown", {5, 1, 2, 3, 4}, 0, 5, 1, 5, true, -1, -1, -1},
        {"TypeZero", {0, 1, 2, 3, 4}, 0, 5, 1, 0, true, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiExtensionBlock block{};
        // The return value is where the next block starts. A block that is cut short returns
        // areaEnd, which ends a walk over the area, and an unknown type returns position + 1, so a
        // walk keeps moving forward.
        EXPECT_EQ(ReadExtensionBlock(c.bytes.data(), c.position, c.areaEnd, block), c.next);
        EXPECT_EQ(block.type, c.type);
        // An unknown type counts as complete, since its one byte is there; complete is false just
        // for a type 1 or 2 whose bytes run past areaEnd.
        EXPECT_EQ(block.complete, c.complete);
        // The pair is skipped when both are -1, so a case may still expect -1 for one of them.
        if (c.x != -1 || c.y != -1) {
            EXPECT_EQ(block.x, c.x);
            EXPECT_EQ(block.y, c.y);
        }
        if (c.value != -1) {
            EXPECT_EQ(block.value, c.value);
        }
    }
}

// ---- The default palette ---------------------------------------------------------------

TEST(DefaultPaletteTest, IndexBitsReadGreenRedBlue) {
    // Room for 256 colours of three bytes. The bytes lie in the order red, green, blue, although
    // the bits of the index are read as green, red, blue.
    std::array<BYTE, 768> triples{};
    BuildDefaultPalette(triples.data());
    for (const DefaultColour& e : kDefaultPaletteExamples) {
        EXPECT_EQ(triples[3 * e.index], e.red) << "red of " << e.index;
        EXPECT_EQ(triples[3 * e.index + 1], e.green) << "green of " << e.index;
        EXPECT_EQ(triples[3 * e.index + 2], e.blue) << "blue of " << e.index;
    }
    // The 16 colours of a 4-plane file are the table's first 16.
    const std::vector<std::uint8_t>& sixteen = DefaultPalette16();
    EXPECT_TRUE(std::equal(sixteen.begin(), sixteen.end(), triples.begin()));
}

// ---- What a good header begins -----------------------------------------------------------

std::vector<std::uint8_t> Pattern(int width, int height, int planes) {
    // Pixels step by 7 along the file and by one more for each row. Without the row term a 16-wide
    // picture of 16 colours would repeat the same row, since 7 * 16 is a multiple of 16, and a row
    // lost or swapped would go unnoticed. At width 10 the first row begins 0, 7, 14, 5 and the
    // second begins with 71 % 16 = 7.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / width) % (1u << planes));
    return pixels;
}

TEST(NewRecordTest, SixteenColoursTenByThree) {
    PiHeaderFields fields;
    fields.width = 10;
    fields.height = 3;
    const auto pixels = Pattern(10, 3, 4);
    const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
    ASSERT_TRUE(picture.created);
    // 40 bytes of header, 16 colours of 4 bytes and 36 bytes of pixels: 40 + 64 + 36 = 140.
    EXPECT_EQ(picture.blockSize, 140u);
    EXPECT_EQ(picture.header.biSize, 40u);
    EXPECT_EQ(picture.header.biWidth, 10);
    EXPECT_EQ(picture.header.biHeight, 3);
    EXPECT_EQ(picture.header.biPlanes, 1);
    EXPECT_EQ(picture.header.biBitCount, 8);
    EXPECT_EQ(picture.header.biCompression, 0u);
    // Rows are padded to a multiple of 4 bytes, as in a DIB: 10 pixels take 12 bytes, times 3
    // rows.
    EXPECT_EQ(picture.header.biSizeImage, 36u);
    EXPECT_EQ(picture.header.biXPelsPerMeter, 0);
    // This member carries the transparent colour, and -1 says there is none; biXPelsPerMeter
    // carries the position.
    EXPECT_EQ(picture.header.biYPelsPerMeter, -1);
    EXPECT_EQ(picture.header.biClrUsed, 16u);
    EXPECT_EQ(picture.header.biClrImportant, 0u);
    EXPECT_TRUE(SamePixels(picture.pixels, pixels, 10));
    ExpectColourTable(picture.colours, TestPalette(4));
    EXPECT_EQ(picture.report.status, kPiOk);
    EXPECT_TRUE(picture.report.complete);
    EXPECT_EQ(picture.report.rowsDelivered, 3u);
    EXPECT_EQ(picture.report.header.width, 10);
    EXPECT_EQ(picture.report.header.height, 3);
}

TEST(NewRecordTest, PositionAndTransparentGoIntoTheHeader) {
    struct Case {
        const char* name;
        int fileX, fileY, fileTransparent;  // -1: no block
        std::int16_t callerX, callerTransparent;
        // Both 16-bit halves hold x: 16 gives 0x100010 and -16 gives 0xFFF0FFF0.
        LONG xPels;
        LONG yPels;
    };
    const Case cases[] = {
        {"FromTheFile", 16, 5, 3, -1, -1, 0x100010, 3},
        {"FromTheCaller", 16, 5, 3, 5, 7, 0x50005, 7},
        {"NegativeX", 0xFFF0, 0, -1, -1, -1, static_cast<LONG>(0xFFF0FFF0u), -1},
        {"CallerMinusTwo", -1, -1, 3, -1, -2, 0, -2},
        {"TransparentFFFF", -1, -1, 0xFFFF, -1, -1, 0, -1},
        {"Transparent255", -1, -1, 255, -1, -1, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiHeaderFields fields;
        fields.width = 6;
        fields.height = 5;
        // The file values are ints, so 0xFFF0 and 0xFFFF are not mistaken for the -1 that means
        // "no block".
        if (c.fileX != -1) AppendPositionBlock(fields.extension, c.fileX, c.fileY);
        if (c.fileTransparent != -1) AppendTransparentBlock(fields.extension, c.fileTransparent);
        std::vector<std::uint8_t> pixels(30, 3);  // all of the transparent colour
        // One pixel in the second row, second column, differs, so that the picture is not a single
        // flat colour.
        pixels[7] = 1;
        const DecodedPicture picture =
            DecodeInMemory(WritePiFile(fields, pixels), c.callerX, -1, c.callerTransparent);
        ASSERT_TRUE(picture.created);
        EXPECT_EQ(picture.header.biXPelsPerMeter, c.xPels);
        EXPECT_EQ(picture.header.biYPelsPerMeter, c.yPels);
        // A new record receives every pixel, the transparent ones too, from column 0.
        EXPECT_TRUE(SamePixels(picture.pixels, pixels, 6));
    }
}

TEST(NewRecordTest, HeightZeroGivesARecordWithoutRows) {
    for (int planes : {4, 8}) {
        PiHeaderFields fields = PiHeaderOfSize(12, 0, planes);
        // No rows means no pixels to encode, yet the decode must still produce a record with its
        // colour table and report it as complete.
        const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, {}));
        ASSERT_TRUE(picture.created);
        EXPECT_EQ(picture.header.biWidth, 12);
        EXPECT_EQ(picture.header.biHeight, 0);
        EXPECT_EQ(picture.header.biSizeImage, 0u);
        // Header and colour table alone: 40 + 64 = 104 bytes for 4 planes, 40 + 1024 = 1064 for 8.
        EXPECT_EQ(picture.blockSize, 40u + (4u << planes));
        ExpectColourTable(picture.colours, TestPalette(planes));
        EXPECT_TRUE(picture.report.complete);
        EXPECT_EQ(picture.report.rowsDelivered, 0u);
    }
}

TEST(NewRecordTest, PalettesReachTheColourTable) {
    struct Case {
        const char* name;
        int planes;
        std::uint8_t mode;
        bool ownPalette;
    };
    const Case cases[] = {
        {"Stored16", 4, 0x00, true},       {"Stored256", 8, 0x00, true},
        {"Mode7F256", 8, 0x7F, true},      {"Mode7F16", 4, 0x7F, true},
        {"Default16", 4, 0x80, false},     {"Default256", 8, 0x80, false},
        {"DefaultModeFF", 8, 0xFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiHeaderFields fields = PiHeaderOfSize(16, 16, c.planes);
        fields.mode = c.mode;
        std::vector<std::uint8_t> expected;
        if (c.ownPalette) {
            // Each channel follows its own formula, so swapped channels show up: colour 1 is 254,
            // 3, 0x5B. The green value wraps at 256, so colour 100 gets 300 - 256 = 44.
            for (int i = 0; i < (1 << c.planes); ++i)
                expected.insert(expected.end(), {static_cast<std::uint8_t>(255 - i),
                                                 static_cast<std::uint8_t>(i * 3),
                                                 static_cast<std::uint8_t>(i ^ 0x5A)});
            fields.palette = expected;
        }
        const auto pixels = Pattern(16, 16, c.planes);
        const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
        ASSERT_TRUE(picture.created);
        EXPECT_EQ(picture.header.biClrUsed, 1u << c.planes);
        if (c.ownPalette) {
            ExpectColourTable(picture.colours, expected);
        } else if (c.planes == 4) {
            ExpectColourTable(picture.colours, DefaultPalette16());
        } else {
            ExpectDefaultColours(picture.colours);
        }
        // The stream starts after the palette, or right after the height without one.
        EXPECT_TRUE(SamePixels(picture.pixels, pixels, 16));
    }
}

TEST(NewRecordTest, DoublingDoublesTheRecordHeight) {
    PiHeaderFields fields;
    fields.width = 8;
    fields.height = 200;
    fields.aspect[0] = 2;
    fields.aspect[1] = 1;
    const auto pixels = Pattern(8, 200, 4);
    const DecodedPicture picture = DecodeInMemory(WritePiFile(fields, pixels));
    ASSERT_TRUE(picture.created);
    EXPECT_EQ(picture.header.biHeight, 400);
    // The report counts rows of the file, while biHeight counts rows of the record: 200 delivered
    // rows fill a height of 400.
    EXPECT_EQ(picture.report.rowsDelivered, 200u);
    EXPECT_TRUE(picture.report.complete);
}

// ---- Files that never get as far as a header ------------------------------------------

TEST(OpeningTest, PathsThatCannotBeOpened) {
    TestFolder folder;
    // A name that does not exist and the path of the folder itself must both end as kPiCannotOpen.
    const std::string paths[] = {(folder.path() / "missing.pi").string(), folder.path().string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const DecodedPicture picture = DecodeToNewPicture(path);
        EXPECT_FALSE(picture.created);
        EXPECT_EQ(picture.report.status, kPiCannotOpen);
        EXPECT_FALSE(picture.report.begun);
    }
}

// An empty file and empty bytes alike: the data ends before anything is begun.
TEST(OpeningTest, EmptyFileEndsBeforeTheHeader) {
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        const DecodedPicture picture = DecodeFrom(source, {});
        EXPECT_FALSE(picture.created);
        // Empty input is not an error, so a status of kPiOk alone does not prove that there is a
        // picture; begun and complete tell the difference.
        EXPECT_EQ(picture.report.status, kPiOk);
        EXPECT_FALSE(picture.report.begun);
        EXPECT_FALSE(picture.report.complete);
    }
}

TEST(OpeningTest, OneByteFileIsNoPicture) {
    for (Source source : kBothSources) {
        SCOPED_TRACE(SourceName(source));
        const DecodedPicture picture = DecodeFrom(source, {'P'});
        EXPECT_FALSE(picture.created);
        EXPECT_FALSE(picture.report.begun);
        // The test asks for a failure but does not fix which status a lone first magic byte gives.
        EXPECT_NE(picture.report.status, kPiOk);
    }
}

}  // namespace
}  // namespace mirelbok::testing
