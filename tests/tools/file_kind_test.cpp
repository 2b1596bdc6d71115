// What a file is, by its first bytes: every signature, and the same bytes one short of it;
// and the messages pitool gives for an input of a kind a command does not read.
#include "tools/pitool/file_kind.h"

#include <gtest/gtest.h>

#include "tests/tools/tool_harness.h"

namespace mirelbok::pitool {
namespace {

using testing::Bytes;

// Copies by the string's own length rather than up to a terminator, so NUL bytes inside `text`
// reach the result.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One row of the table below, and one test: `name` ends up in the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct KindCase {
    const char* name;
    // Bytes with a NUL among them need the constructor that takes a count: "hello\0world" with 11
    // keeps all eleven bytes and is kUnknown, while without the count it would stop at "hello",
    // which is text. A literal such as "\x1C" "ftypavif" is split because a hex escape takes in
    // every hex digit after it, and f is one.
    std::string head;
    FileKind kind;
};

// Each signature is followed by the same bytes with one byte short or one byte changed, so
// that a check that looks at too few bytes, or at none, is caught.
const KindCase kKinds[] = {
    {"png", std::string("\x89PNG\r\n\x1A\n\0\0", 10), FileKind::kPng},
    {"png_short", std::string("\x89PNG\r\n\x1A", 7), FileKind::kUnknown},
    {"gif87", "GIF87a\x01", FileKind::kGif},
    {"gif89", "GIF89a", FileKind::kGif},
    {"gif_other_version", "GIF90a", FileKind::kText},
    {"jpeg", "\xFF\xD8\xFF\xE0", FileKind::kJpeg},
    {"jpeg_short", "\xFF\xD8", FileKind::kUnknown},
    {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), FileKind::kWebp},
    {"riff_wave", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), FileKind::kUnknown},
    {"tiff_little", std::string("II*\0\x08\0\0\0", 8), FileKind::kTiff},
    {"tiff_big", std::string("MM\0*\0\0\0\x08", 8), FileKind::kTiff},
    {"tiff_short", std::string("II*", 3), FileKind::kText},
    {"qoi", "qoif\0\0\0\x10", FileKind::kQoi},
    {"jpeg_xl_stream", "\xFF\x0A\x00", FileKind::kJpegXl},
    {"jpeg_xl_box", std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), FileKind::kJpegXl},
    {"jpeg_xl_box_short", std::string("\0\0\0\x0CJXL \r\n\x87", 11), FileKind::kUnknown},
    {"avif", std::string("\0\0\0\x1C" "ftypavif", 12), FileKind::kAvif},
    {"avif_sequence", std::string("\0\0\0\x1C" "ftypavis", 12), FileKind::kAvif},
    {"heic", std::string("\0\0\0\x1C" "ftypheic", 12), FileKind::kUnknown},
    {"zip", "PK\x03\x04\x14\0", FileKind::kZip},
    {"zip_empty", "PK\x05\x06", FileKind::kZip},
    {"pi", "Pi\x1A\0", FileKind::kPi},
    {"bmp", std::string("BM\x36\0\0\0", 6), FileKind::kBmp},
    {"text", "hello, world\n\tindented\r\n", FileKind::kText},
    {"utf8_text", "\xE6\x98\x9F\xE3\x81\xA7\xE3\x81\x99", FileKind::kText},
    {"text_with_a_nul", std::string("hello\0world", 11), FileKind::kUnknown},
    {"text_with_delete", "hello\x7F", FileKind::kUnknown},
    {"one_nul", std::string("\0", 1), FileKind::kUnknown},
    // Bytes that UTF-8 never holds, each side of where its lead bytes end.
    {"utf8_lead_f4", "text \xF4\x8F\xBF\xBF", FileKind::kText},
    {"not_utf8_f5", "text \xF5\x80", FileKind::kUnknown},
    {"not_utf8_c1", "text \xC1\x80", FileKind::kUnknown},
    {"utf8_lead_c2", "text \xC2\xA0", FileKind::kText},
};

// Adds nothing to the base class, but gives TEST_P and the instantiation below a common suite name
// and supplies GetParam().
class FileKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileKindTest, FirstBytesTellTheKind) {
    const Bytes head = Of(GetParam().head);
    EXPECT_EQ(FileKindOf(head), GetParam().kind);
}

// The lambda replaces the default numbering, so a failure reads
// Signatures/FileKindTest.FirstBytesTellTheKind/png_short instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(Signatures, FileKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileKindReasonTest, NamesTheKindAndThePipeForPicturesImageMagickReads) {
    // Every case in the table gets this same hint, so a reason without it, as for the ZIP archive,
    // shows that the kind of file decided against the pipe.
    const std::string hint = "convert x.jpg png:- | pitool encode - x.pi";
    struct Case {
        const char* name;
        // The AVIF bytes start with a NUL: without the count of 12 the string would be empty, and
        // the case would get "the file is empty" instead.
        std::string head;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"jpeg", "\xFF\xD8\xFF\xE0",
         "not a PNG or PI file: it is a JPEG picture; ImageMagick can hand it over as PNG: " + hint},
        {"avif", std::string("\0\0\0\x1C" "ftypavif", 12),
         "not a PNG or PI file: it is an AVIF picture; ImageMagick can hand it over as PNG: " + hint},
        // Kinds that are no pictures get no pipe.
        {"zip", "PK\x03\x04", "not a PNG or PI file: it is a ZIP archive"},
        {"text", "some words", "not a PNG or PI file: it is text"},
        {"unknown", std::string("\x01\x02\x03", 3), "not a PNG or PI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument appears word for word after "not ". An empty head is the exception,
        // as its reason does not mention the wanted kind at all.
        EXPECT_EQ(NotAKindReason(Of(c.head), "a PNG or PI file", hint), c.reason);
    }
    // With an empty hint the sentence about ImageMagick goes as well, not just the command after
    // it. Three bytes are enough for a JPEG here; the table above has two as kUnknown.
    EXPECT_EQ(NotAKindReason(Of("\xFF\xD8\xFF"), "a PI file", ""), "not a PI file: it is a JPEG picture")
        << "no pipe to show without one";
}

// The messages of the commands themselves, for a file under a name that hides its kind.
class KindMessageTest : public testing::ScratchFolderTest {};

TEST_F(KindMessageTest, CommandsSayWhatTheInputIs) {
    const Bytes jpeg = Of("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0");
    // The count of 16 covers the 8-byte signature, the 4-byte chunk length, whose first three
    // bytes are NUL, and the name IHDR.
    const Bytes png = Of(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    testing::WriteBytes(PathOf("photo.jpg"), jpeg);
    // The same bytes under both names: encode is given the .jpg and the commands that read PI
    // files the .pi, so the reason has to come from the contents and not from the extension.
    testing::WriteBytes(PathOf("photo.pi"), jpeg);
    testing::WriteBytes(PathOf("renamed.pi"), png);
    struct Case {
        std::vector<std::string> args;
        // The input path, which the message must name even when the command also has an output
        // path.
        std::string file;
        std::string reason;
    };
    // The encode case expects a pipe built from its real input and output paths, ready to be
    // pasted. A PNG given to a command that reads PI files is pointed to pitool encode instead,
    // and a JPEG given to one gets no advice.
    const Case cases[] = {
        {{"encode", PathOf("photo.jpg"), PathOf("out.pi")}, PathOf("photo.jpg"),
         "not a PNG, GIF, BMP or PI file: it is a JPEG picture; ImageMagick can hand it over as "
         "PNG: convert " + PathOf("photo.jpg") + " png:- | pitool encode - " + PathOf("out.pi")},
        {{"convert", PathOf("photo.pi"), PathOf("out.png")}, PathOf("photo.pi"),
         "not a PI file: it is a JPEG picture"},
        {{"convert", PathOf("renamed.pi"), PathOf("out.png")}, PathOf("renamed.pi"),
         "not a PI file: it is a PNG picture (pitool encode makes a PI file of it)"},
        {{"info", PathOf("renamed.pi")}, PathOf("renamed.pi"),
         "not a PI file: it is a PNG picture (pitool encode makes a PI file of it)"},
        {{"thumbnail", PathOf("photo.pi"), PathOf("out.png")}, PathOf("photo.pi"),
         "not a PI file: it is a JPEG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const testing::ToolRun run = testing::RunPitool(c.args);
        EXPECT_EQ(run.exitStatus, 1);
        // Compares the whole of stderr, so an extra warning or a second line fails the case too.
        EXPECT_EQ(run.err, "pitool: " + c.file + ": " + c.reason + "\n");
        // Both names are checked whatever the command writes. The cases share one scratch folder,
        // so a file left by one would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(PathOf("out.pi")));
        EXPECT_FALSE(std::filesystem::exists(PathOf("out.png")));
    }
}

}  // namespace
}  // namespace mirelbok::pitool
