// mirelbok_pi_probe on headers made by code: every field of the info, the magic, every prefix
// of a header, the limits of the size fields and of the header's length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/face/face_test_support.h"

namespace mirelbok::testing {
namespace {

// Builds PI headers, whole, cut or damaged, hands them to mirelbok_pi_probe and compares the
// status and the filled info with what was put in. Probe makes a copy of exactly the requested
// length and keeps it beside the result, because the comment pointer is good only while its Probed
// lives. Each table of named cases runs through one parameterised test, and the remaining tests
// stand alone. The last ones pin the limit set by MIRELBOK_PI_PROBE_BYTES, which separates input
// that is merely cut short from a header that is too long.
struct Probed {
    int32_t status;
    mirelbok_pi_info info;
    Bytes bytes;  // the exact-size copy the info's comment points into
};

Probed Probe(const Bytes& file, std::size_t size) {
    Probed probed{MIRELBOK_INVALID_ARGUMENT, {}, Prefix(file, size)};
    // The filler makes a field that the probe leaves unwritten show up as 0x5A bytes instead of
    // passing as a plausible zero.
    std::memset(&probed.info, 0x5A, sizeof probed.info);
    // The call gets the copy's pointer, not the caller's, so reads past the given size fall
    // outside the allocation, where a memory checker can see them.
    probed.status = mirelbok_pi_probe(probed.bytes.data(), probed.bytes.size(), &probed.info);
    return probed;
}

Probed Probe(const Bytes& file) { return Probe(file, file.size()); }

std::vector<std::uint8_t> PaletteOf(const mirelbok_pi_info& info) {
    return {info.palette, info.palette + sizeof info.palette};
}

// Extends a palette to the 256 entries of three bytes that the info holds: 16 colours give 48
// bytes and then 720 zeros.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> colours) {
    colours.resize(768, 0);
    return colours;
}

TEST(ProbeTest, PlainSixteenColourHeader) {
    const PiHeaderFields fields = PiHeaderOfSize(37, 21, 4);
    const Bytes header = WritePiHeader(fields);
    // The file is longer than its header, so the header_size check below fails if the probe
    // reports the input's length instead.
    Bytes file = header;
    file.insert(file.end(), {0x12, 0x34, 0x56});  // the start of a pixel stream
    const Probed probed = Probe(file);
    ASSERT_EQ(probed.status, MIRELBOK_OK);
    const mirelbok_pi_info& info = probed.info;
    EXPECT_EQ(info.width, 37u);
    EXPECT_EQ(info.height, 21u);
    EXPECT_EQ(info.stored_height, 21u);
    EXPECT_EQ(info.planes, 4u);
    EXPECT_EQ(info.colours, 16u);
    EXPECT_EQ(info.doubled, 0);
    EXPECT_EQ(info.aspect[0], 0);
    EXPECT_EQ(info.aspect[1], 0);
    EXPECT_EQ(info.mode, 0);
    EXPECT_EQ(std::memcmp(info.tag, "\0\0\0\0", 4), 0);
    EXPECT_EQ(info.default_palette, 0);
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 0);
    // With no transparent block in the header the value is -1, which can't be confused with colour
    // 0.
    EXPECT_EQ(info.transparent, -1);
    EXPECT_EQ(info.comment_size, 0u);
    EXPECT_EQ(info.comment_utf8_size, 0u);
    EXPECT_EQ(info.header_size, header.size());
    // Compares the entire palette array, so the unused entries behind the 16 colours must have
    // been cleared.
    EXPECT_EQ(PaletteOf(info), Padded(TestPalette(4)));
}

// Fields read straight from the header bytes, one header per row.
struct FieldCase {
    const char* name;
    int width, height, planes;
    std::uint8_t aspect0, aspect1, mode;
    // Exactly four bytes are copied and compared, so a tag may contain zero bytes but must not be
    // shorter than four.
    const char* tag;
    // The height after any doubling, while height above is the one stored in the file: 9 stored
    // rows at aspect 2:1 show as 18.
    std::uint32_t shownHeight;
    int doubled;
};

class ProbeFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ProbeFieldTest, ReportsTheHeader) {
    const FieldCase& c = GetParam();
    PiHeaderFields fields = PiHeaderOfSize(c.width, c.height, c.planes);
    fields.aspect[0] = c.aspect0;
    fields.aspect[1] = c.aspect1;
    fields.mode = c.mode;
    std::memcpy(fields.reserved, c.tag, 4);
    const Bytes header = WritePiHeader(fields);
    const Probed probed = Probe(header);
    // Stops here on a failure, since the info's fields mean nothing unless the status is OK.
    ASSERT_EQ(probed.status, MIRELBOK_OK) << mirelbok_status_string(probed.status);
    const mirelbok_pi_info& info = probed.info;
    EXPECT_EQ(info.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(info.stored_height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(info.height, c.shownHeight);
    EXPECT_EQ(info.doubled, c.doubled);
    EXPECT_EQ(info.planes, static_cast<std::uint32_t>(c.planes));
    EXPECT_EQ(info.colours, 1u << c.planes);
    EXPECT_EQ(info.aspect[0], c.aspect0);
    EXPECT_EQ(info.aspect[1], c.aspect1);
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(std::memcmp(info.tag, c.tag, 4), 0);
    // Only the top bit of the mode selects the default palette: 0x7F gives 0, while 0x80 and 0x81
    // both give 1.
    EXPECT_EQ(info.default_palette, (c.mode & 0x80) ? 1 : 0);
    EXPECT_EQ(info.header_size, header.size());
}

// The aspect rows show that only the exact pair 2, 1 doubles the height; 1:2, 2:2 and 2:0 leave it
// at 9. The last row combines doubling with the default palette, so 100 stored rows become 200.
constexpr FieldCase kFieldCases[] = {
    {"aspect_2_1_doubles", 40, 9, 4, 2, 1, 0x00, "MRBK", 18, 1},
    {"aspect_1_2_does_not", 40, 9, 4, 1, 2, 0x00, "MRBK", 9, 0},
    {"aspect_2_2_does_not", 40, 9, 8, 2, 2, 0x00, "abcd", 9, 0},
    {"aspect_2_0_does_not", 40, 9, 8, 2, 0, 0x00, "abcd", 9, 0},
    {"mode_7F_keeps_the_palette", 16, 3, 8, 0, 0, 0x7F, "\x01\x02\x03\x04", 3, 0},
    {"mode_80_default_palette", 16, 3, 8, 0, 0, 0x80, "\xFF\x00\xFF\x00", 3, 0},
    {"doubled_default_palette", 64, 100, 4, 2, 1, 0x81, "    ", 200, 1},
};

// The case's name becomes part of the test's name, so names must be unique within a table and keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Headers, ProbeFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeTest, DefaultPaletteHasTheKnownColours) {
    PiHeaderFields fields = PiHeaderOfSize(8, 4, 8);
    fields.mode = 0x80;
    const Probed probed = Probe(WritePiHeader(fields));
    ASSERT_EQ(probed.status, MIRELBOK_OK);
    EXPECT_EQ(probed.info.default_palette, 1);
    struct Entry { int index; std::uint8_t red, green, blue; };
    // Entries 4 and 32 each have a single channel at 36, red in one and green in the other, so
    // swapped channels can't go unnoticed.
    const Entry known[] = {{0, 0, 0, 0},       {4, 36, 0, 0},    {31, 255, 0, 255},
                           {32, 0, 36, 0},     {255, 255, 255, 255}};
    for (const Entry& entry : known) {
        SCOPED_TRACE("entry " + std::to_string(entry.index));
        // Entries are three bytes each in the order red, green, blue, so entry 31 occupies bytes
        // 93 to 95.
        EXPECT_EQ(probed.info.palette[3 * entry.index], entry.red);
        EXPECT_EQ(probed.info.palette[3 * entry.index + 1], entry.green);
        EXPECT_EQ(probed.info.palette[3 * entry.index + 2], entry.blue);
    }

    // With 16 colours, the first 16 of the same, and nothing past them.
    fields.planes = 4;
    const Probed sixteen = Probe(WritePiHeader(fields));
    ASSERT_EQ(sixteen.status, MIRELBOK_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(sixteen.info.palette, sixteen.info.palette + 48),
              std::vector<std::uint8_t>(probed.info.palette, probed.info.palette + 48));
    // A fixed value besides the comparison with the larger palette: the red byte of entry 4, at
    // offset 12.
    EXPECT_EQ(sixteen.info.palette[3 * 4], 36);
    // These 720 bytes held the 0x5A filler before the call, so the probe itself must have zeroed
    // them.
    EXPECT_EQ(std::vector<std::uint8_t>(sixteen.info.palette + 48, sixteen.info.palette + 768),
              std::vector<std::uint8_t>(720, 0));
}

TEST(ProbeTest, StoredPaletteOf256Colours) {
    PiHeaderFields fields = PiHeaderOfSize(8, 4, 8);
    const Probed probed = Probe(WritePiHeader(fields));
    ASSERT_EQ(probed.status, MIRELBOK_OK);
    // No padding is needed here, because 256 colours of three bytes fill all 768.
    EXPECT_EQ(PaletteOf(probed.info), TestPalette(8));
}

// Extension blocks: the position and the transparent value as the file stores them.
struct ExtensionCase {
    const char* name;
    std::vector<std::pair<int, std::pair<int, int>>> blocks;  // type 1: x, y; type 2: value
    // What the info must report once all blocks are read; -1 in transparent stands for no
    // transparent colour.
    int x, y, transparent;
};

class ProbeExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ProbeExtensionTest, PositionAndTransparent) {
    PiHeaderFields fields = PiHeaderOfSize(10, 6, 4);
    for (const auto& [type, values] : GetParam().blocks) {
        // Type 1 uses both values; anything else is written as a transparent block, which ignores
        // the second one.
        if (type == 1) AppendPositionBlock(fields.extension, values.first, values.second);
        else AppendTransparentBlock(fields.extension, values.first);
    }
    const Bytes header = WritePiHeader(fields);
    const Probed probed = Probe(header);
    ASSERT_EQ(probed.status, MIRELBOK_OK);
    EXPECT_EQ(probed.info.x, GetParam().x);
    EXPECT_EQ(probed.info.y, GetParam().y);
    EXPECT_EQ(probed.info.transparent, GetParam().transparent);
    EXPECT_EQ(probed.info.header_size, header.size());
}

// Positions are signed 16-bit values, so 0xFFF6 reads as 65526 - 65536 = -10, and the last
// position block wins. Transparent values go the other way: the first one counts, except that
// 0xFFFF means none and lets a later block supply it. They stay unsigned and are not cut to eight
// bits, so 0xFFFE and 0x105 come back unchanged.
const ExtensionCase kExtensionCases[] = {
    {"none", {}, 0, 0, -1},
    {"position", {{1, {128, 96}}}, 128, 96, -1},
    {"negative_position", {{1, {0xFFF6, 0x8000}}}, -10, -32768, -1},
    {"last_position_counts", {{1, {1, 2}}, {1, {3, 4}}}, 3, 4, -1},
    {"transparent_0", {{2, {0, 0}}}, 0, 0, 0},
    {"transparent_ffff_then_5", {{2, {0xFFFF, 0}}, {2, {5, 0}}}, 0, 0, 5},
    {"transparent_ffff_only", {{2, {0xFFFF, 0}}}, 0, 0, -1},
    {"first_transparent_counts", {{2, {3, 0}}, {2, {9, 0}}}, 0, 0, 3},
    {"transparent_above_255", {{2, {0x105, 0}}}, 0, 0, 0x105},
    {"transparent_fffe", {{2, {0xFFFE, 0}}}, 0, 0, 0xFFFE},
    {"both", {{2, {7, 0}}, {1, {640, 400}}}, 640, 400, 7},
};

INSTANTIATE_TEST_SUITE_P(Blocks, ProbeExtensionTest, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeTest, DmyBlockAndCommentArePassedOver) {
    PiHeaderFields fields = PiHeaderOfSize(12, 5, 4);
    fields.dmy = std::make_pair<std::uint8_t, std::uint8_t>(0x20, 0x30);  // 16 bytes passed over
    fields.text = "hello";
    const Bytes header = WritePiHeader(fields);
    const Probed probed = Probe(header);
    ASSERT_EQ(probed.status, MIRELBOK_OK);
    EXPECT_EQ(probed.info.width, 12u);
    // The header size must include both the 16 skipped bytes and the comment, or a decoder would
    // start reading pixels too early.
    EXPECT_EQ(probed.info.header_size, header.size());
    // The size is asserted before the text is read, because the string below takes five bytes from
    // the pointer without looking for a terminator.
    ASSERT_EQ(probed.info.comment_size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(probed.info.comment), 5), "hello");
}

TEST(ProbeTest, CommentPointsIntoTheProbedBytes) {
    PiHeaderFields fields = PiHeaderOfSize(12, 5, 4);
    fields.text = "\x8A\xBF\x8E\x9A\xB1\x1A";  // kanji, a half-width katakana, the end mark
    const Probed probed = Probe(WritePiHeader(fields));
    ASSERT_EQ(probed.status, MIRELBOK_OK);
    // Two kanji of two bytes, one katakana of one byte and the end mark make six, so the raw size
    // counts the mark.
    ASSERT_EQ(probed.info.comment_size, 6u);
    // The comment starts right after the two bytes of the magic, with no copy made.
    EXPECT_EQ(probed.info.comment, probed.bytes.data() + 2);
    // Each of the three characters takes three bytes in UTF-8, which gives 9.
    EXPECT_EQ(probed.info.comment_utf8_size, 9u);  // U+6F22 U+5B57 U+FF71, without U+001A
}

// Every prefix of a header is cut inside the header, and the whole header is enough.
struct PrefixCase {
    const char* name;
    PiHeaderFields fields;
};

// A header with every optional part at once, so that cutting it byte by byte reaches the inside of
// each part.
PiHeaderFields WithEverything() {
    PiHeaderFields fields = PiHeaderOfSize(300, 200, 8);
    fields.dmy = std::make_pair<std::uint8_t, std::uint8_t>(0x20, 0x23);
    fields.text = "comment \x8A\xBF\x1A";
    fields.aspect[0] = 2;
    fields.aspect[1] = 1;
    std::memcpy(fields.reserved, "MRBK", 4);
    AppendPositionBlock(fields.extension, 5, 6);
    AppendTransparentBlock(fields.extension, 9);
    fields.extension.push_back(7);  // a block type readers pass over
    return fields;
}

PiHeaderFields DefaultPaletteHeader() {
    // Width 2 is the smallest that the size cases accept.
    PiHeaderFields fields = PiHeaderOfSize(2, 1, 4);
    fields.mode = 0x80;
    return fields;
}

class ProbePrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ProbePrefixTest, EveryPrefixIsTruncated) {
    const Bytes header = WritePiHeader(GetParam().fields);
    // Starts at no bytes at all and stops one short of the full header. A TRUNCATED result tells
    // the caller that more data may help, so no cut may be reported as a damaged header.
    for (std::size_t size = 0; size < header.size(); ++size) {
        const Probed probed = Probe(header, size);
        EXPECT_EQ(probed.status, MIRELBOK_TRUNCATED) << "the first " << size << " of " << header.size() << " bytes";
    }
    const Probed whole = Probe(header);
    EXPECT_EQ(whole.status, MIRELBOK_OK);
    EXPECT_EQ(whole.info.header_size, header.size());
}

const PrefixCase kPrefixCases[] = {
    {"plain_16", PiHeaderOfSize(8, 4, 4)},
    {"plain_256", PiHeaderOfSize(8, 4, 8)},
    {"default_palette", DefaultPaletteHeader()},
    {"every_part", WithEverything()},
};

INSTANTIATE_TEST_SUITE_P(Headers, ProbePrefixTest, ::testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The magic: two bytes decide, except that "P" alone may still become "Pi".
struct MagicCase {
    const char* name;
    // A std::string with an explicit length where needed, because a case may contain zero bytes
    // that would end a plain C string.
    std::string bytes;
    int32_t status;
};

class ProbeMagicTest : public ::testing::TestWithParam<MagicCase> {};

TEST_P(ProbeMagicTest, Status) {
    const Bytes bytes(GetParam().bytes.begin(), GetParam().bytes.end());
    EXPECT_EQ(Probe(bytes).status, GetParam().status);
}

// A single byte is refused at once if it can't begin the magic, while an empty input or a lone P
// is only too short. Case matters for both letters, and a plausible header behind a wrong magic
// changes nothing.
const MagicCase kMagicCases[] = {
    {"empty", "", MIRELBOK_TRUNCATED},
    {"P", "P", MIRELBOK_TRUNCATED},
    {"X", "X", MIRELBOK_NOT_PI},
    {"p", "p", MIRELBOK_NOT_PI},
    {"Pi", "Pi", MIRELBOK_TRUNCATED},
    {"Xi", "Xi", MIRELBOK_NOT_PI},
    {"PI", "PI", MIRELBOK_NOT_PI},
    {"pi", "pi", MIRELBOK_NOT_PI},
    {"PI_with_a_header_behind", std::string("PI\0\0\0\0\x04", 7) + std::string(40, 'x'), MIRELBOK_NOT_PI},
};

INSTANTIATE_TEST_SUITE_P(Magic, ProbeMagicTest, ::testing::ValuesIn(kMagicCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeTest, NullArguments) {
    const Bytes header = WritePiHeader(PiHeaderOfSize(8, 4, 4));
    // The missing info is an error even though the header is good.
    EXPECT_EQ(mirelbok_pi_probe(header.data(), header.size(), nullptr), MIRELBOK_INVALID_ARGUMENT);
    mirelbok_pi_info info;
    EXPECT_EQ(mirelbok_pi_probe(nullptr, header.size(), &info), MIRELBOK_INVALID_ARGUMENT);
    // A null pointer is accepted when the size is 0 and counts as empty input, so the result
    // matches that of the empty magic case.
    EXPECT_EQ(mirelbok_pi_probe(nullptr, 0, &info), MIRELBOK_TRUNCATED);
}

TEST(ProbeTest, BadPlanes) {
    // The list leaves out 4 and 8, the counts that the other tests use and expect to be accepted.
    for (const int planes : {0, 1, 2, 3, 5, 7, 9, 16, 24, 255}) {
        PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
        // Set after the fields are made for 4 planes, so the header is otherwise one that would
        // pass.
        fields.planeCountByte = planes;
        EXPECT_EQ(Probe(WritePiHeader(fields)).status, MIRELBOK_BAD_PLANES) << planes << " planes";
    }
}

// The size fields, with a case on each side of every limit.
struct SizeCase {
    const char* name;
    int width, height;
    bool doubled;
    int32_t status;
};

class ProbeSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ProbeSizeTest, Limits) {
    PiHeaderFields fields = PiHeaderOfSize(GetParam().width, GetParam().height, 4);
    if (GetParam().doubled) {
        fields.aspect[0] = 2;
        fields.aspect[1] = 1;
    }
    const Probed probed = Probe(WritePiHeader(fields));
    EXPECT_EQ(probed.status, GetParam().status) << mirelbok_status_string(probed.status);
    // A refused header has no size to compare, so the info is read only on success.
    if (probed.status == MIRELBOK_OK) {
        EXPECT_EQ(probed.info.width, static_cast<std::uint32_t>(GetParam().width));
        EXPECT_EQ(probed.info.height,
                  static_cast<std::uint32_t>(GetParam().height) * (GetParam().doubled ? 2 : 1));
    }
}

// Widths from 2 to 4096 and heights from 0 to 32767 pass. The height limit applies after doubling:
// 16383 rows become 32766 and fit, while 16384 become 32768 and do not. A header is enough for the
// probe, so even the largest size needs no pixel data.
const SizeCase kSizeCases[] = {
    {"width_0", 0, 4, false, MIRELBOK_WIDTH_OUT_OF_RANGE},
    {"width_1", 1, 4, false, MIRELBOK_WIDTH_OUT_OF_RANGE},
    {"width_2", 2, 4, false, MIRELBOK_OK},
    {"width_4096", 4096, 4, false, MIRELBOK_OK},
    {"width_4097", 4097, 4, false, MIRELBOK_WIDTH_OUT_OF_RANGE},
    {"width_65535", 65535, 4, false, MIRELBOK_WIDTH_OUT_OF_RANGE},
    {"height_0", 8, 0, false, MIRELBOK_OK},
    {"height_32767", 8, 32767, false, MIRELBOK_OK},
    {"height_32768", 8, 32768, false, MIRELBOK_HEIGHT_OUT_OF_RANGE},
    {"height_65535", 8, 65535, false, MIRELBOK_HEIGHT_OUT_OF_RANGE},
    {"doubled_16383", 8, 16383, true, MIRELBOK_OK},
    {"doubled_16384", 8, 16384, true, MIRELBOK_HEIGHT_OUT_OF_RANGE},
    {"largest", 4096, 32767, false, MIRELBOK_OK},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ProbeSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The header must end within the first 40175 bytes: a comment long enough to end it at
// exactly 40175, and one byte longer.
Bytes HeaderEndingAt(std::size_t headerSize) {
    PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
    const std::size_t rest = WritePiHeader(fields).size();
    // Every comment byte adds one header byte, so the text fills the gap. headerSize must be at
    // least rest, or the unsigned subtraction wraps to a huge length.
    fields.text.assign(headerSize - rest, 'a');
    Bytes header = WritePiHeader(fields);
    // Checks the builder itself, since the tests of the limit mean nothing if the header is off by
    // a byte.
    EXPECT_EQ(header.size(), headerSize);
    return header;
}

TEST(ProbeTest, LongestHeader) {
    Bytes file = HeaderEndingAt(MIRELBOK_PI_PROBE_BYTES - 1);
    const Probed exact = Probe(file);
    ASSERT_EQ(exact.status, MIRELBOK_OK);
    EXPECT_EQ(exact.info.header_size, MIRELBOK_PI_PROBE_BYTES - 1u);
    const std::size_t withoutComment = WritePiHeader(PiHeaderOfSize(8, 4, 4)).size();
    // The header without a text is what remains besides the comment, so the difference must be the
    // text's length.
    EXPECT_EQ(exact.info.comment_size, MIRELBOK_PI_PROBE_BYTES - 1u - withoutComment);
    // The text is plain ASCII, which takes the same number of bytes in UTF-8.
    EXPECT_EQ(exact.info.comment_utf8_size, exact.info.comment_size);
    file.resize(MIRELBOK_PI_PROBE_BYTES + 500, 0x55);  // with a pixel stream behind it
    EXPECT_EQ(Probe(file).status, MIRELBOK_OK);
    EXPECT_EQ(Probe(file, MIRELBOK_PI_PROBE_BYTES).status, MIRELBOK_OK);
    // The header has 40175 bytes and gets 40174 here, so it lacks its last byte.
    EXPECT_EQ(Probe(file, MIRELBOK_PI_PROBE_BYTES - 2).status, MIRELBOK_TRUNCATED);
}

TEST(ProbeTest, HeaderOneByteTooLong) {
    Bytes file = HeaderEndingAt(MIRELBOK_PI_PROBE_BYTES);
    // Fewer bytes than the first fill: more data might still end the header.
    EXPECT_EQ(Probe(file, MIRELBOK_PI_PROBE_BYTES - 1).status, MIRELBOK_TRUNCATED);
    // All 40176 bytes of the header are present, yet it is refused: the limit counts, not whether
    // the input is complete.
    EXPECT_EQ(Probe(file).status, MIRELBOK_HEADER_TOO_LONG);
    file.resize(MIRELBOK_PI_PROBE_BYTES + 1, 0x55);
    EXPECT_EQ(Probe(file).status, MIRELBOK_HEADER_TOO_LONG);
    // More data behind the header must not change the verdict.
    file.resize(3 * MIRELBOK_PI_PROBE_BYTES, 0x55);
    EXPECT_EQ(Probe(file).status, MIRELBOK_HEADER_TOO_LONG);
}

TEST(ProbeTest, CommentWithoutEnd) {
    Bytes file = {'P', 'i'};
    file.resize(1000, 'c');
    EXPECT_EQ(Probe(file).status, MIRELBOK_TRUNCATED);
    // One byte below the limit the end mark could still follow, so the result is TRUNCATED; one
    // byte more makes it final.
    file.resize(MIRELBOK_PI_PROBE_BYTES - 1, 'c');
    EXPECT_EQ(Probe(file).status, MIRELBOK_TRUNCATED);
    file.resize(MIRELBOK_PI_PROBE_BYTES, 'c');
    EXPECT_EQ(Probe(file).status, MIRELBOK_HEADER_TOO_LONG);
}

TEST(ProbeTest, ExtensionAreaLongerThanTheBytes) {
    PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
    // Filled with type 7, which the probe passes over, so only the length of the area matters.
    fields.extension.assign(500, 7);
    Bytes header = WritePiHeader(fields);
    EXPECT_EQ(Probe(header, header.size() - 1).status, MIRELBOK_TRUNCATED);
    EXPECT_EQ(Probe(header).status, MIRELBOK_OK);
    // An extension length that runs past the first fill.
    fields.extension.assign(MIRELBOK_PI_PROBE_BYTES, 7);
    header = WritePiHeader(fields);
    // The input holds the whole area, but it alone is as long as the limit, so this can't be
    // reported as cut short.
    EXPECT_EQ(Probe(header).status, MIRELBOK_HEADER_TOO_LONG);
}

}  // namespace
}  // namespace mirelbok::testing
