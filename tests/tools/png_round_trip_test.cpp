// PNG as a stand-in for PI: every conformance picture and sample through `convert x.pi x.png`
// and `encode x.png y.pi`, compared field by field; and the header fields encode takes from a
// PNG's oFFs, pHYs, text and private chunks when they are hostile, each left out with one
// warning line or refused, never stored wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// The stored comment without the end mark: the encoder always writes one, whether the first
// file had it or not, and readers leave it out.
Bytes CommentWithoutMark(const mirelbok_pi_info& info) {
    // Copies the bytes out, because info.comment points into the file's own buffer, which has to
    // be alive while this runs.
    Bytes bytes(info.comment, info.comment + info.comment_size);
    // Only one mark goes: the bytes 61 1A 1A come back as 61 1A, so marks inside the text still
    // count in the comparison.
    if (!bytes.empty() && bytes.back() == 0x1A) bytes.pop_back();
    return bytes;
}

// The buffer is made one byte longer than the UTF-8 text, so it is never empty, even for an empty
// comment. The call's argument is evaluated before resize runs, so mirelbok_pi_comment_utf8 writes
// into the full buffer and its return value then cuts the string down to the text.
std::string CommentUtf8(const mirelbok_pi_info& info) {
    std::string text(info.comment_utf8_size + 1, '\0');
    text.resize(mirelbok_pi_comment_utf8(&info, text.data(), text.size()));
    return text;
}

// The pictures to carry through: the samples and every conformance picture whose data holds
// the whole picture (a file cut short is converted with a warning, and encode refuses a PNG of
// no rows, so neither can come back).
std::vector<fs::path> RoundTripPictures() {
    // Runs while googletest registers the parameterised tests, before any test body, and again
    // from the PngRoundTripPictures test.
    std::vector<fs::path> files;
    for (const fs::path& folder : {fs::path(SAMPLES_DIR), fs::path(CONFORMANCE_DIR)}) {
        // With an error_code a missing folder gives an empty walk instead of an exception. The
        // list is then merely shorter, which the PngRoundTripPictures test notices by looking for
        // files by name.
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".pi" && extension != ".PI") continue;
            // The file's bytes live only until the end of this statement, so of `face` only fields
            // that do not point into them may be read below; info.comment would dangle.
            const FaceDecode face = DecodeWithFace(ReadBytes(entry.path()));
            if (face.status == MIRELBOK_OK && face.report.complete && face.info.height != 0)
                files.push_back(entry.path());
        }
    }
    // Directory order is unspecified, and the position in this list becomes part of the test name;
    // sorting keeps the names the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

class PngRoundTripTest : public ScratchFolderTestWithParam<fs::path> {};

// Decodes the original, sends it through convert and encode in the scratch folder, decodes the
// result and compares the two. The ASSERT lines stop where a later step would have no file or no
// decoded fields to work on; the EXPECT lines let one run report each field that differs.
TEST_P(PngRoundTripTest, GivesBackEveryField) {
    const fs::path& input = GetParam();
    // Held in a variable for the whole test, since the comment in before.info points into these
    // bytes; `again` below is kept for the same reason.
    const Bytes original = ReadBytes(input);
    const FaceDecode before = DecodeWithFace(original);
    ASSERT_EQ(before.status, MIRELBOK_OK);

    const ToolRun converted = RunPitool({"convert", input.string(), PathOf("x.png")});
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    const ToolRun encoded = RunPitool({"encode", PathOf("x.png"), PathOf("y.pi")});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    // The exit status alone would not do here: encode also succeeds when it leaves a field out,
    // and tells so only on this stream.
    EXPECT_EQ(encoded.err, "") << "nothing in pitool's own PNG is left out";

    const Bytes again = ReadBytes(PathOf("y.pi"));
    const FaceDecode after = DecodeWithFace(again);
    ASSERT_EQ(after.status, MIRELBOK_OK);
    const mirelbok_pi_info& a = before.info;
    const mirelbok_pi_info& b = after.info;
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.stored_height, a.stored_height) << "doubled files are stored halved again";
    EXPECT_EQ(b.doubled, a.doubled);
    EXPECT_EQ(b.planes, a.planes);
    EXPECT_EQ(b.aspect[0], a.aspect[0]);
    EXPECT_EQ(b.aspect[1], a.aspect[1]);
    // The tag is four raw bytes with no terminator and may hold a zero, so it is compared as
    // bytes, not as a C string.
    EXPECT_EQ(Bytes(b.tag, b.tag + 4), Bytes(a.tag, a.tag + 4)) << "the writer's tag";
    EXPECT_EQ(b.default_palette, a.default_palette);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
    // A stored value names the pixels of its low 8 bits; a value past the colours names none,
    // and so does no value at all.
    auto transparentPixels = [](const mirelbok_pi_info& info) {
        // Negative means that no transparent colour is stored. For 16 colours, 0x0105 gives index
        // 5, while 0x20 gives 32, which is past the colours and so counts as none, the same as a
        // negative value.
        if (info.transparent < 0) return -1;
        const int index = info.transparent & 0xFF;
        return static_cast<std::uint32_t>(index) < info.colours ? index : -1;
    };
    EXPECT_EQ(transparentPixels(b), transparentPixels(a));
    EXPECT_EQ(CommentUtf8(b), CommentUtf8(a));
    EXPECT_EQ(CommentWithoutMark(b), CommentWithoutMark(a)) << "the stored bytes, not only the text";
    // Three bytes a colour, so 48 for 16 colours. Vectors of different length are unequal, so this
    // also fails when the number of colours changes.
    EXPECT_EQ(std::vector<std::uint8_t>(b.palette, b.palette + 3 * b.colours),
              std::vector<std::uint8_t>(a.palette, a.palette + 3 * a.colours))
        << "every colour, in the same order";
    EXPECT_EQ(after.pixels, before.pixels) << "the same indices";
}

INSTANTIATE_TEST_SUITE_P(
    EveryPicture, PngRoundTripTest, ::testing::ValuesIn(RoundTripPictures()),
    [](const ::testing::TestParamInfo<fs::path>& info) {
        // googletest takes only letters, digits and underscores in a name, and each name once.
        // Replacing the other characters can make two stems equal, as a-b and a_b, so the index is
        // added at the end. The cast is needed because isalnum is undefined for a negative char.
        std::string name = info.param.stem().string();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name + "_" + std::to_string(info.index);
    });

// Without this, an empty or half-filled folder would just mean fewer round trips and nothing would
// fail.
TEST(PngRoundTripPictures, IncludeTheSamplesAndTheConformancePictures) {
    const std::vector<fs::path> files = RoundTripPictures();
    for (const char* name : {"doubled16.pi", "sprite16.pi", "064_all_header_features.PI",
                             "079_boundary_run_40176.PI"})
        EXPECT_NE(std::find_if(files.begin(), files.end(),
                               [&](const fs::path& p) { return p.filename() == name; }),
                  files.end())
            << name;
}

// Headers no sample has, made here: each field at a value the PNG's standard chunks cannot
// carry, so that only the private chunk brings it back; and the same straight from PI to PI.
struct MadeCase {
    // Also the end of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    PiHeaderFields fields;
    int highest = 3;  // the highest index the pixels use
};

// googletest finds this by argument-dependent lookup and prints the case's name in messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const MadeCase& c, std::ostream* out) { *out << c.name; }

std::vector<MadeCase> MadeCases() {
    std::vector<MadeCase> cases;
    // Every case starts from the same small header, and `change` alters just the fields the case
    // is about, so a failure points at those fields.
    auto add = [&](const char* name, auto change, int highest = 3) {
        MadeCase c{name, PiHeaderOfSize(16, 8, 4), highest};
        change(c.fields);
        cases.push_back(c);
    };
    // 0x81 0x20 is no Shift-JIS, and 0xFA 0x40 has a twin code that UTF-8 gives back instead.
    add("CommentBytesNotShiftJis", [](PiHeaderFields& f) { f.text = std::string("ab\x81" "\x20" "cd"); });
    // A trip through UTF-8 text alone would bring back a different code for the same character, so
    // this case passes only if the raw bytes travel too.
    add("CommentWithATwinCode", [](PiHeaderFields& f) { f.text = std::string("\xFA" "\x40" "\xED" "\x40"); });
    add("CommentWithoutTheEndMark", [](PiHeaderFields& f) { f.text = "no mark"; });
    // A square shape in pHYs is read as the pair 0, 0 (see ShapeSquare below), so 3, 3 cannot come
    // back from there.
    add("SquarePairNotOneOne", [](PiHeaderFields& f) { f.aspect[0] = f.aspect[1] = 3; });
    add("PairWithAZero", [](PiHeaderFields& f) { f.aspect[0] = 5; });
    // The bytes 5A 01 FE 21 include a control byte and one above 0x7F, which tEXt is not meant to
    // carry as they are; the private chunk's tag key takes hex digits instead.
    add("TagOfAnotherWriter", [](PiHeaderFields& f) { std::copy_n("Z\x01" "\xFE!", 4, f.reserved); });
    // The palette is emptied together with the mode change, so the file has no colours of its own.
    // Both the default_palette flag and the colours themselves are compared afterwards.
    add("DefaultPalette16", [](PiHeaderFields& f) { f.mode = 0x80; f.palette.clear(); });
    add("DefaultPalette256", [](PiHeaderFields& f) { f.mode = 0x80; f.planes = 8; f.palette.clear(); });
    // 256 colours of which the pixels use four: PLTE holds four, the rest come back from the
    // private chunk.
    add("ColoursPastThePixels", [](PiHeaderFields& f) { f.planes = 8; f.palette = TestPalette(8); });
    // The pixels are only 0 and 1 here, so two of the sixteen colours are in use and the other
    // fourteen must survive without a pixel that needs them.
    add("SixteenColoursPastTwo", [](PiHeaderFields& f) { f.palette = TestPalette(4); }, 1);
    add("TransparentAboveThePixels", [](PiHeaderFields& f) { AppendTransparentBlock(f.extension, 9); });
    // Both numbers are negative, and -32768 is the lowest a signed 16-bit value holds, so a lost
    // sign or a narrowed range shows up.
    add("NegativePosition", [](PiHeaderFields& f) { AppendPositionBlock(f.extension, -5, -32768); });
    return cases;
}

class MadeRoundTripTest : public ScratchFolderTestWithParam<MadeCase> {};

// Writes the made header and its pixels as x.pi, then encodes that file twice: once by way of
// x.png and once directly. Both results are compared with the same first decoding, so a field lost
// in only one of the two routes is told apart by the trace text.
TEST_P(MadeRoundTripTest, GivesBackEveryField) {
    const MadeCase& c = GetParam();
    std::vector<std::uint8_t> pixels;
    // Diagonal stripes through the indices 0 to `highest`: with highest 3, the pixel at x 5, y 2
    // is 7 % 4 = 3. A row of 16 pixels already holds each index, so the highest one does occur.
    for (int y = 0; y < c.fields.height; ++y)
        for (int x = 0; x < c.fields.width; ++x)
            pixels.push_back(static_cast<std::uint8_t>((x + y) % (c.highest + 1)));
    const Bytes file = WritePiFile(c.fields, pixels);
    WriteBytes(PathOf("x.pi"), file);
    const FaceDecode before = DecodeWithFace(file);
    ASSERT_EQ(before.status, MIRELBOK_OK);
    // Both rounds write y.pi, the second over the first, so the file has to be read and compared
    // inside the loop.
    for (const bool throughPng : {true, false}) {
        SCOPED_TRACE(throughPng ? "through PNG" : "PI to PI");
        if (throughPng) {
            ASSERT_EQ(RunPitool({"convert", PathOf("x.pi"), PathOf("x.png")}).exitStatus, 0);
        }
        const ToolRun encoded =
            RunPitool({"encode", PathOf(throughPng ? "x.png" : "x.pi"), PathOf("y.pi")});
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        EXPECT_EQ(encoded.err, "");
        const Bytes again = ReadBytes(PathOf("y.pi"));  // the info's comment points into it
        const FaceDecode after = DecodeWithFace(again);
        ASSERT_EQ(after.status, MIRELBOK_OK);
        const mirelbok_pi_info& a = before.info;
        const mirelbok_pi_info& b = after.info;
        EXPECT_EQ(b.planes, a.planes);
        EXPECT_EQ(b.aspect[0], a.aspect[0]);
        EXPECT_EQ(b.aspect[1], a.aspect[1]);
        EXPECT_EQ(Bytes(b.tag, b.tag + 4), Bytes(a.tag, a.tag + 4));
        EXPECT_EQ(b.default_palette, a.default_palette);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
        // The end mark is taken off both sides because the encoder adds one even where the made
        // file has none.
        EXPECT_EQ(CommentWithoutMark(b), CommentWithoutMark(a));
        EXPECT_EQ(std::vector<std::uint8_t>(b.palette, b.palette + 3 * b.colours),
                  std::vector<std::uint8_t>(a.palette, a.palette + 3 * a.colours));
        EXPECT_EQ(after.pixels, before.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Made, MadeRoundTripTest, ::testing::ValuesIn(MadeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// PNG's CRC-32, bit by bit.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // The register starts as all ones and is inverted at the end, as PNG asks; for no bytes at all
    // the result is 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The lowest bit leaves first. 0u - 1u is all ones and lets the polynomial through, 0u -
        // 0u is zero and blocks it: a register of 2 becomes 1, and a register of 1 becomes
        // 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, the order of all numbers in a PNG: 13 becomes 00 00 00 0D. `shift`
// must be signed, since the loop ends when it falls to -8.
void PutNumber(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Length and CRC are not kept here but worked out from `data` by WithChunks. A case can therefore
// hold content that is wrong for its type inside a frame that is correct, and only the content is
// put to the test.
struct Chunk {
    std::string type;
    Bytes data;
};

// `png` with `chunks` put in right before its first IDAT.
Bytes WithChunks(const Bytes& png, const std::vector<Chunk>& chunks) {
    // The walk starts behind the 8-byte signature. `png` must hold an IDAT, because the copying
    // below starts from the place where the walk stops.
    std::size_t at = 8;
    while (at + 8 <= png.size() && std::string(png.begin() + at + 4, png.begin() + at + 8) != "IDAT") {
        // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more
        // would overflow when shifted by 24.
        const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                     std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        // Length, type and CRC take 4 bytes each around the data. An IHDR with 13 bytes of data
        // moves the walk from 8 to 33.
        at += 12 + length;
    }
    Bytes out(png.begin(), png.begin() + at);
    for (const Chunk& chunk : chunks) {
        PutNumber(out, static_cast<std::uint32_t>(chunk.data.size()));
        // The CRC covers type and data but not the length, so its start is noted after the length
        // is written. It is an index, not a pointer, because the inserts may move the buffer.
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        PutNumber(out, Crc32(&out[typeAt], chunk.data.size() + 4));
    }
    out.insert(out.end(), png.begin() + at, png.end());
    return out;
}

// Negative numbers go out in two's complement, as PNG stores them: -5 becomes FF FF FF FB. Unit 0
// is pixels, 1 is micrometres.
Chunk Offset(std::int32_t x, std::int32_t y, std::uint8_t unit = 0) {
    Chunk chunk{"oFFs", {}};
    PutNumber(chunk.data, static_cast<std::uint32_t>(x));
    PutNumber(chunk.data, static_cast<std::uint32_t>(y));
    chunk.data.push_back(unit);
    return chunk;
}

Chunk Shape(std::uint32_t x, std::uint32_t y) {
    Chunk chunk{"pHYs", {}};
    PutNumber(chunk.data, x);
    PutNumber(chunk.data, y);
    // Unit 0 means unknown, so the two numbers give only a ratio and no physical size.
    chunk.data.push_back(0);
    return chunk;
}

// A zero byte parts keyword and text; the text has no end mark of its own and runs to the end of
// the chunk.
Chunk Text(const std::string& keyword, const std::string& text) {
    Chunk chunk{"tEXt", Bytes(keyword.begin(), keyword.end())};
    chunk.data.push_back(0);
    chunk.data.insert(chunk.data.end(), text.begin(), text.end());
    return chunk;
}

Chunk InternationalText(const std::string& keyword, const std::string& text) {
    Chunk chunk{"iTXt", Bytes(keyword.begin(), keyword.end())};
    // In order: the end of the keyword, the compression flag, the compression method, the end of
    // an empty language tag and the end of an empty translated keyword.
    chunk.data.insert(chunk.data.end(), {0, 0, 0, 0, 0});  // uncompressed, no language
    chunk.data.insert(chunk.data.end(), text.begin(), text.end());
    return chunk;
}

// The text is a row of key=value items parted by spaces, under the keyword by which encode knows
// its own chunk.
Chunk Private(const std::string& text) { return Text("Mirelbok PI header", text); }

// The encoder ends every comment with the end mark, also an empty one.
const char* const kNoComment = "\"\" (1 byte with the end mark 0x1A)";

// One hostile or edge-case PNG and what encode must make of it. The cases name their members, and
// designated initialisers must follow the order of declaration, so moving a member here breaks the
// cases that use it.
struct ChunkCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::uint32_t height = 8;          // of the picture, whose rows come in equal pairs
    // What the PI file must hold afterwards; a field left empty is not looked at.
    std::optional<std::string> position, aspect, comment, reserved, planes, size;
    int warnings = 0;                  // lines "pitool: warning: ..."
    const char* warningPhrase = "";    // in each of them
    // When this is not 0, the test checks the refusal and stops, so the expectations above are not
    // looked at.
    int exitStatus = 0;
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

// For pieces longer than one char, which the string constructor cannot repeat.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Each case names only the fields it checks; the others keep their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<ChunkCase> ChunkCases() {
    std::vector<ChunkCase> cases;
    auto add = [&](ChunkCase c) { cases.push_back(std::move(c)); };
    // oFFs: the position in pixels, at and past the edges of a PI position.
    add({.name = "OffsetInPixels", .chunks = {Offset(128, 96)}, .position = "x 128, y 96"});
    add({.name = "OffsetAtTheLowestAndHighest", .chunks = {Offset(-32768, 32767)},
         .position = "x -32768, y 32767"});
    add({.name = "OffsetOneBelowTheLowest", .chunks = {Offset(-32769, 0)}, .position = "x 0, y 0",
         .warnings = 1, .warningPhrase = "oFFs"});
    // The 5 alone would fit, but a position is taken whole or not at all, so x is 0 as well.
    add({.name = "OffsetOneAboveTheHighest", .chunks = {Offset(5, 32768)}, .position = "x 0, y 0",
         .warnings = 1, .warningPhrase = "oFFs"});
    add({.name = "OffsetInMicrometres", .chunks = {Offset(10, 10, 1)}, .position = "x 0, y 0",
         .warnings = 1, .warningPhrase = "micrometres"});
    // pHYs: pixels per unit across to down is the aspect pair; square or absurd says nothing.
    add({.name = "ShapeAsAPair", .chunks = {Shape(3, 2)}, .aspect = "3, 2 (rows not doubled)"});
    // Divided by the common factor 1000, this is the same pair as above.
    add({.name = "ShapeReduced", .chunks = {Shape(3000, 2000)}, .aspect = "3, 2 (rows not doubled)"});
    add({.name = "ShapeSquare", .chunks = {Shape(2835, 2835)}, .aspect = "0, 0 (rows not doubled)"});
    // 510 to 2 reduces to 255, 1. The limit applies to the reduced pair, not to the numbers in the
    // chunk; the next case reduces to 256, 1 and is one too many.
    add({.name = "ShapeAtTheLargestPair", .chunks = {Shape(510, 2)}, .aspect = "255, 1 (rows not doubled)"});
    add({.name = "ShapeOnePastTheLargestPair", .chunks = {Shape(512, 2)},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "pHYs"});
    add({.name = "ShapeAbsurd", .chunks = {Shape(1000000, 1)},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "pHYs"});
    // The pair 2, 1 would also make a reader double the rows, which a PNG's shape alone does not
    // ask for, so it is left out and the warning names the option that does ask for it.
    add({.name = "ShapeThatWouldDoubleRows", .chunks = {Shape(2, 1)},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "--aspect 2:1"});
    add({.name = "ShapeWithAZero", .chunks = {Shape(0, 5)}, .aspect = "0, 0 (rows not doubled)"});
    // Comments.
    add({.name = "CommentInUtf8", .chunks = {InternationalText("Comment", "星の絵 PC-98")},
         .comment = "\"星の絵 PC-98\""});
    add({.name = "CommentInLatin1", .chunks = {Text("Comment", "plain words")},
         .comment = "\"plain words\""});
    // 0xC3 opens a two-byte character, but 0x28 cannot continue one.
    add({.name = "CommentNotUtf8", .chunks = {InternationalText("Comment", "bad \xC3\x28 byte")},
         .comment = kNoComment, .warnings = 1, .warningPhrase = "Comment"});
    add({.name = "CommentShiftJisLacks", .chunks = {InternationalText("Comment", "emoji \xF0\x9F\x98\x80")},
         .comment = kNoComment, .warnings = 1, .warningPhrase = "Comment"});
    // Neither comment is preferred to the other; both are dropped with a single warning.
    add({.name = "CommentTwice",
         .chunks = {InternationalText("Comment", "one"), InternationalText("Comment", "two")},
         .comment = kNoComment, .warnings = 1, .warningPhrase = "more than one Comment"});
    // The longest comment a 16-colour header with no position or transparent colour holds,
    // and one byte more.
    add({.name = "CommentLongestThatFits",
         .chunks = {InternationalText("Comment", std::string(40175 - 18 - 48, 'c'))}});
    // The case above has 40175 - 18 - 48 = 40109 characters and fits; this one has 40110.
    add({.name = "CommentOneByteTooLong",
         .chunks = {InternationalText("Comment", std::string(40175 - 18 - 48 + 1, 'c'))},
         .comment = kNoComment, .warnings = 1, .warningPhrase = "Comment"});
    // These 40105 characters would fit on their own, being under 40109, but the position takes
    // more than the 4 bytes left free. The comment is what gives way, not the position.
    add({.name = "CommentTooLongBesideAPosition",
         .chunks = {Offset(1, 1), InternationalText("Comment", std::string(40175 - 18 - 48 - 4, 'c'))},
         .position = "x 1, y 1", .comment = kNoComment, .warnings = 1, .warningPhrase = "this file's header"});
    // 90000 bytes in UTF-8 and still 60000 in Shift-JIS, so the text is too long counted either
    // way.
    add({.name = "CommentOverlongInTwoByteCharacters",
         .chunks = {InternationalText("Comment", Repeat("星", 30000))},
         .comment = kNoComment, .warnings = 1, .warningPhrase = "Comment"});
    // The private chunk.
    add({.name = "PrivateTagAndPair", .chunks = {Private("aspect=4,3 doubled=0 planes=4 tag=41424344")},
         .aspect = "4, 3 (rows not doubled)", .reserved = "41 42 43 44 (\"ABCD\")"});
    add({.name = "PrivatePairWinsOverShape", .chunks = {Shape(3, 2), Private("aspect=6,4")},
         .aspect = "6, 4 (rows not doubled)"});
    add({.name = "PrivatePairOutOfRange", .chunks = {Private("aspect=300,1")},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "aspect"});
    // The two keys contradict each other, because a stored 2, 1 means doubled rows; the pair is
    // dropped.
    add({.name = "PrivatePairTwoOneWithoutDoubling", .chunks = {Private("aspect=2,1 doubled=0")},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "2, 1"});
    add({.name = "PrivateTagNotHex", .chunks = {Private("tag=XYZW0000")}, .reserved = "4D 52 42 4B (\"MRBK\")",
         .warnings = 1, .warningPhrase = "tag"});
    // Six digits make three bytes and a tag has four. It is not padded; the encoder's own tag
    // stays.
    add({.name = "PrivateTagTooShort", .chunks = {Private("tag=414243")}, .reserved = "4D 52 42 4B (\"MRBK\")",
         .warnings = 1, .warningPhrase = "tag"});
    // The pixels use four colours, yet the private value decides the number of planes.
    add({.name = "PrivatePlanes", .chunks = {Private("planes=8")}, .planes = "8 (256 colours)"});
    add({.name = "PrivatePlanesWrong", .chunks = {Private("planes=5")}, .planes = "4 (16 colours)",
         .warnings = 1, .warningPhrase = "planes"});
    // Possible because the test picture's rows come in equal pairs: 8 rows are stored as 4 and
    // shown as 8 again.
    add({.name = "PrivateDoubled", .chunks = {Private("aspect=2,1 doubled=1")},
         .aspect = "2, 1 (rows doubled)", .size = "16 x 4 (shown as 16 x 8: every row doubled)"});
    // With 7 rows the last one has no partner, so halving would lose or add a row; the picture is
    // stored as it is.
    add({.name = "PrivateDoubledOddRows", .chunks = {Private("doubled=1")}, .height = 7,
         .aspect = "0, 0 (rows not doubled)", .size = "16 x 7", .warnings = 1, .warningPhrase = "odd"});
    add({.name = "PrivateDoubledWrongValue", .chunks = {Private("doubled=yes")}, .size = "16 x 8",
         .warnings = 1, .warningPhrase = "doubled"});
    add({.name = "PrivateTwice", .chunks = {Private("tag=41424344"), Private("tag=45464748")},
         .reserved = "4D 52 42 4B (\"MRBK\")", .warnings = 1, .warningPhrase = "more than one"});
    // The PNG has four colours, so a tail marked 5 does not belong to it. Only the tail is
    // dropped; planes=8 from the same chunk still counts.
    add({.name = "PrivatePaletteTailForAnotherPalette", .chunks = {Private("planes=8 palette-tail=5:FFFFFF")},
         .planes = "8 (256 colours)", .warnings = 1, .warningPhrase = "palette"});
    // The visible comment wins over the stored bytes once they differ. Six letters and the end
    // mark make the 7 bytes.
    add({.name = "PrivateCommentBytesNoLongerMatching",
         .chunks = {InternationalText("Comment", "edited"), Private("comment-bytes=6F6C64")},
         .comment = "\"edited\" (7 bytes with the end mark 0x1A)", .warnings = 1,
         .warningPhrase = "no longer match"});
    add({.name = "PrivateCommentBytesWithoutAComment", .chunks = {Private("comment-bytes=6F6C64")},
         .comment = kNoComment, .warnings = 1, .warningPhrase = "no longer has"});
    // Found by fuzzing: a value's line break, quoted in the warning, made it two lines.
    add({.name = "PrivateValueWithALineBreak", .chunks = {Private("planes=8 palette-tail=2:FF\r\n\x1a\nFF")},
         .warnings = 1, .warningPhrase = "palette-tail \"2:FF\\x0D\\x0A\\x1A\\x0AFF\""});
    // An unknown key and a double space are passed over without a warning, and the known key
    // behind them is still read.
    add({.name = "PrivateUnknownKeysPassedOver", .chunks = {Private("later=1  tag=41424344")},
         .reserved = "41 42 43 44 (\"ABCD\")"});
    // Chunks given twice: neither is taken.
    add({.name = "OffsetTwice", .chunks = {Offset(1, 1), Offset(2, 2)}, .position = "x 0, y 0",
         .warnings = 1, .warningPhrase = "more than one oFFs"});
    add({.name = "OffsetTwiceTheSame", .chunks = {Offset(1, 1), Offset(1, 1)},
         .position = "x 0, y 0", .warnings = 1, .warningPhrase = "more than one oFFs"});
    add({.name = "ShapeTwice", .chunks = {Shape(3, 2), Shape(4, 3)},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "more than one pHYs"});
    // The private pair settles the shape, so the two pHYs chunks that disagree are not even worth
    // a warning.
    add({.name = "ShapeTwiceUnderThePrivatePair", .chunks = {Shape(3, 2), Shape(4, 3), Private("aspect=5,4")},
         .aspect = "5, 4 (rows not doubled)"});
    // Chunks libspng cannot read, and passes over.
    add({.name = "OffsetCutShort", .chunks = {Chunk{"oFFs", {0, 0, 0, 1}}}, .position = "x 0, y 0",
         .warnings = 1, .warningPhrase = "oFFs chunk is damaged"});
    // Six bytes where pHYs needs nine. The length field and the CRC are right for those six, so
    // only the content is at fault.
    add({.name = "ShapeCutShort", .chunks = {Chunk{"pHYs", {0, 0, 0, 3, 0, 0}}},
         .aspect = "0, 0 (rows not doubled)", .warnings = 1, .warningPhrase = "pHYs chunk is damaged"});
    // A second header chunk refuses the file, in one line.
    add({.name = "CriticalChunkOutOfPlace", .chunks = {Chunk{"IHDR", Bytes(13, 0)}}, .exitStatus = 1});
    return cases;
}
#pragma GCC diagnostic pop

class PngChunkTest : public ScratchFolderTestWithParam<ChunkCase> {};

// Puts the case's chunks into a plain PNG, encodes it, then checks the exit status, the warnings,
// the header as `pitool info` prints it and finally the pixels.
TEST_P(PngChunkTest, TakesWhatFitsAndSaysWhatItLeavesOut) {
    const ChunkCase& c = GetParam();
    // Four colours at 8 bits, every row twice.
    Bytes indices;
    // y / 2 makes the equal pairs that a doubled file needs: rows 2 and 3 both begin with 1, 2, 3,
    // 0. With 7 rows, the last one stands alone.
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) indices.push_back(static_cast<std::uint8_t>((x + y / 2) % 4));
    const Bytes palette{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    WriteBytes(PathOf("in.png"), WithChunks(MakePng(16, c.height, 3, 8, indices, palette), c.chunks));
    const ToolRun run = RunPitool({"encode", PathOf("in.png"), PathOf("x.pi")});
    ASSERT_EQ(run.exitStatus, c.exitStatus) << run.err;
    if (c.exitStatus != 0) {
        ExpectOneLineFailure(run, PathOf("in.png"), "");
        // A refused input must not leave an output file behind, not even a partial one.
        EXPECT_FALSE(fs::exists(PathOf("x.pi")));
        return;
    }
    const std::vector<std::string> lines = Lines(run.err);
    // The count is exact, so a case that expects no warnings also fails on an unforeseen one, and
    // a value that breaks its warning into two lines is caught here.
    EXPECT_EQ(static_cast<int>(lines.size()), c.warnings) << run.err;
    for (const std::string& line : lines) {
        // rfind from position 0 can match only at the start, so this asks whether the line begins
        // with the prefix.
        EXPECT_EQ(line.rfind("pitool: warning: " + PathOf("in.png") + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(c.warningPhrase), std::string::npos) << line;
    }
    const InfoOutput info = ParseInfo(RunPitool({"info", PathOf("x.pi")}).out);
    auto field = [&](const char* name) {
        auto at = info.fields.find(name);
        // A field that is not printed gives a text no case expects, so the comparison fails with a
        // readable message.
        return at == info.fields.end() ? std::string("(missing)") : at->second;
    };
    if (c.position) {
        EXPECT_EQ(field("position"), *c.position);
    }
    if (c.aspect) {
        EXPECT_EQ(field("aspect"), *c.aspect);
    }
    if (c.comment) {
        // An expectation that says "bytes" includes the size and must match whole. The others give
        // only the quoted text, and the size that info prints after it is ignored; their closing
        // quote still pins down where the text ends.
        if (c.comment->find("bytes") != std::string::npos) {
            EXPECT_EQ(field("comment"), *c.comment);
        } else {
            EXPECT_EQ(field("comment").rfind(*c.comment, 0), 0u) << field("comment");
        }
    }
    if (c.reserved) {
        EXPECT_EQ(field("reserved"), *c.reserved);
    }
    if (c.planes) {
        EXPECT_EQ(field("planes"), *c.planes);
    }
    if (c.size) {
        EXPECT_EQ(field("size"), *c.size);
    }
    // The picture itself is never changed by what the chunks say.
    const FaceDecode face = DecodeWithFace(ReadBytes(PathOf("x.pi")));
    ASSERT_EQ(face.status, MIRELBOK_OK);
    // This holds for the doubled case as well: 4 rows are stored, but decoding gives back all 8.
    EXPECT_EQ(face.pixels, indices);
}

INSTANTIATE_TEST_SUITE_P(Hostile, PngChunkTest, ::testing::ValuesIn(ChunkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
