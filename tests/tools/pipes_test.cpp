// "-" on pitool's command line, driven through real pipes, sockets and terminals: standard
// input read as a stream whatever it is (a pipe, a non-blocking pipe, a socket, a file), its
// kind told by its first bytes; standard output written with --format, byte for byte what the
// file forms write; "-" as output without --format, a terminal on either side and a reader
// that has gone away refused with one line; and other programs' output piped in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmp_file_builder.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/support/random_pixels.h"
#include "tests/tools/gif_maker.h"
#include "tests/tools/png_maker.h"
#include "tests/tools/stream_harness.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// Large enough that every input and output takes several reads and writes of a pipe, whose
// buffer holds 64 KiB.
constexpr int kW = 400;
// At 8 planes the picture is 400 x 300 = 120000 pixels. At one byte each that is nearly twice the
// 65536 bytes a pipe holds, so a smaller size here would weaken the tests that depend on partial
// reads and writes.
constexpr int kH = 300;

// The seed has a fixed default because some tests build the same picture twice and compare what
// pitool says of the two copies.
std::vector<std::uint8_t> Pixels(int planes, unsigned seed = 7) {
    return RandomPixels(kW, kH, planes, seed);
}

Bytes Colours(int count) { return DistinctColours(count); }

Bytes PiInput() { return WritePiFile(PiHeaderOfSize(kW, kH, 8), Pixels(8)); }
// The 64 x 48 overlay is placed at 100, 80 and so ends at 164, 128, well inside the 400 x 300
// base. Both blocks must be in the extension before WritePiFile is called, since it takes the
// header fields as they then stand.
Bytes PiOverlay() {
    PiHeaderFields fields = PiHeaderOfSize(64, 48, 4);
    AppendPositionBlock(fields.extension, 100, 80);
    AppendTransparentBlock(fields.extension, 3);
    return WritePiFile(fields, RandomPixels(64, 48, 4, 11));
}
Bytes PngInput() { return MakePng(kW, kH, 3, 8, Pixels(8), Colours(256)); }
Bytes GifInput() {
    GifPicture gif;
    gif.screenWidth = kW;
    gif.screenHeight = kH;
    gif.globalColours = Colours(256);
    gif.frames.push_back(FrameOf(0, 0, kW, kH, Pixels(8)));
    // Pixels of 8 planes range over 0 to 255, so 9 is an index the frame can really use, and the
    // GIF is not simply an opaque picture.
    gif.frames[0].transparent = 9;
    return MakeGif(gif);
}
// The builder takes 32-bit values, so each byte of the 8-plane picture is widened first. The
// colour table needs all 256 entries because any index can occur.
Bytes BmpInput() {
    std::vector<std::uint32_t> values;
    for (std::uint8_t i : Pixels(8)) values.push_back(i);
    std::vector<std::uint32_t> table;
    // Each index gets its own colour: 1 gives 0x010203, 2 gives 0x020406. The largest product, 255
    // * 66051 = 16843005, still fits an int.
    for (int i = 0; i < 256; ++i) table.push_back(static_cast<std::uint32_t>(i * 0x010203));
    return BuildBmpFile(kW, kH, values, table, {.bitCount = 8});
}

// ---------------------------------------------------------------------------------------------
// The pipe forms write what the file forms write

struct FormCase {
    const char* name;
    // A function and not the bytes themselves, so that a picture is built when its test runs and
    // not while the static table is being set up.
    Bytes (*input)();
    const char* inputName;            // the file the file form reads
    std::vector<std::string> files;   // the file form's arguments: IN, OUT and OVERLAY stand
                                      // for the files
    std::vector<std::string> piped;   // the pipe form's: "-" for the piped input or stdout
    // A row with null here must not use OUT in its arguments, because Args builds that path from
    // this field.
    const char* outputName;           // the file form's output, or null: it prints on stdout
};

// GoogleTest finds this by the type's namespace and prints the case's name in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

// compose takes its output first, so in "compose - - OVERLAY" the first dash is standard output
// and the second standard input. The file forms let the output's extension choose the format,
// while the piped forms have to give --format; "PI" in capitals also checks that the value is
// taken in any case.
const FormCase kForms[] = {
    {"ConvertToPng", PiInput, "in.pi", {"convert", "IN", "OUT"}, {"convert", "-", "-", "--format", "png"}, "out.png"},
    {"ConvertToBmp", PiInput, "in.pi", {"convert", "IN", "OUT"}, {"convert", "-", "-", "--format", "bmp"}, "out.bmp"},
    {"EncodePng", PngInput, "in.png", {"encode", "IN", "OUT"}, {"encode", "-", "-", "--format", "pi"}, "out.pi"},
    {"EncodeGif", GifInput, "in.gif", {"encode", "IN", "OUT"}, {"encode", "-", "-", "--format", "pi"}, "out.pi"},
    {"EncodeBmp", BmpInput, "in.bmp", {"encode", "IN", "OUT"}, {"encode", "-", "-", "--format", "pi"}, "out.pi"},
    {"EncodePi", PiInput, "in.pi", {"encode", "IN", "OUT", "--colors", "256"}, {"encode", "-", "-", "--format", "PI", "--colors", "256"}, "out.pi"},
    {"ComposeWithStandardInputFirst", PiInput, "in.pi", {"compose", "OUT", "IN", "OVERLAY"}, {"compose", "-", "-", "OVERLAY", "--format", "png"}, "out.png"},
    {"ComposeWithStandardInputLast", PiOverlay, "in.pi", {"compose", "OUT", "BASE", "IN"}, {"compose", "--format", "bmp", "-", "BASE", "-"}, "out.bmp"},
    {"Info", PiInput, "in.pi", {"info", "IN"}, {"info", "-"}, nullptr},
};

using FormParam = std::tuple<FormCase, InputKind>;

class PipeFormTest : public ScratchFolderTestWithParam<FormParam> {
protected:
    // Turns a row's pattern into a command line for either form. Only whole arguments are
    // replaced, BASE standing for base.pi as well; everything else, "-" included, passes through
    // unchanged. It reads GetParam, so it works only inside a running test.
    std::vector<std::string> Args(const std::vector<std::string>& pattern) {
        std::vector<std::string> args;
        for (const std::string& arg : pattern) {
            if (arg == "IN") args.push_back(PathOf(std::get<0>(GetParam()).inputName));
            else if (arg == "OUT") args.push_back(PathOf(std::get<0>(GetParam()).outputName));
            else if (arg == "OVERLAY") args.push_back(PathOf("overlay.pi"));
            else if (arg == "BASE") args.push_back(PathOf("base.pi"));
            else args.push_back(arg);
        }
        return args;
    }
};

// Runs the same command twice, first on named files and then through standard input and output,
// and expects the same result. The file run's output is the reference, so its failure ends the
// test at once.
TEST_P(PipeFormTest, WritesWhatTheFileFormWrites) {
    const auto& [c, kind] = GetParam();
    // One copy of the bytes goes both into the file and into the stream, so any difference in the
    // results comes from the way they were read.
    const Bytes input = c.input();
    WriteBytes(PathOf(c.inputName), input);
    WriteBytes(PathOf("overlay.pi"), PiOverlay());
    WriteBytes(PathOf("base.pi"), PiInput());

    const ToolRun fileForm = RunPitool(Args(c.files));
    ASSERT_EQ(fileForm.exitStatus, 0) << fileForm.err;

    StreamSetting setting;
    // Both the bytes and the file holding them are set, so the test needs no branch on the kind of
    // input.
    setting.in = kind;
    setting.input = input;
    setting.inputFile = PathOf(c.inputName);
    // Taken after the file form has run, so its output is already in the list and only something
    // the pipe form creates can make the later comparison fail.
    const std::vector<std::string> before = FolderListing(folder());
    const StreamRun piped = RunPitoolStreams(Args(c.piped), setting);
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(FolderListing(folder()), before) << "the pipe form wrote a file";

    if (c.outputName) {
        const Bytes expected = ReadBytes(PathOf(c.outputName));
        // Two empty results would compare equal, so the reference must hold something before the
        // comparison means anything.
        ASSERT_FALSE(expected.empty());
        // Compared as a plain truth value so that a failure reports the two sizes and not a dump
        // of the picture's bytes.
        EXPECT_TRUE(piped.out == expected)
            << "standard output holds " << piped.out.size() << " bytes, the file "
            << expected.size() << ", or they differ";
        return;
    }
    // info names its input; everything else it prints is the same.
    const std::string printed(piped.out.begin(), piped.out.end());
    // Not const, because the "file" field is checked and then erased from both sides. It has to be
    // checked first: one run names a path and the other says "standard input", and that is the one
    // difference allowed.
    InfoOutput fromPipe = ParseInfo(printed);
    InfoOutput fromFile = ParseInfo(fileForm.out);
    EXPECT_EQ(fromPipe.fields["file"], "standard input");
    fromPipe.fields.erase("file");
    fromFile.fields.erase("file");
    EXPECT_EQ(fromPipe.fields, fromFile.fields);
    EXPECT_EQ(fromPipe.blocks, fromFile.blocks);
}

// The result becomes part of a test name, so each must be unique and made of letters or digits.
// The switch has no default, which lets a compiler warn when a new kind is missing here; the last
// return serves values outside the enumerators.
std::string InputKindName(InputKind kind) {
    switch (kind) {
        case InputKind::Pipe: return "Pipe";
        case InputKind::NonBlockingPipe: return "NonBlockingPipe";
        case InputKind::Socket: return "Socket";
        case InputKind::File: return "File";
        case InputKind::Terminal: return "Terminal";
    }
    return "Unknown";
}

// Nine forms times four kinds of input give 36 tests. A terminal is left out because pitool
// refuses to read a picture from one, which kRefusals covers.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, PipeFormTest,
    ::testing::Combine(::testing::ValuesIn(kForms),
                       ::testing::Values(InputKind::Pipe, InputKind::NonBlockingPipe,
                                         InputKind::Socket, InputKind::File)),
    [](const auto& info) {
        // The first form read from a socket, for instance, is named ConvertToPngFromSocket.
        return std::string(std::get<0>(info.param).name) + "From" +
               InputKindName(std::get<1>(info.param));
    });

class StandardStreamTest : public ScratchFolderTest {};

// --format decides the format whatever the output's name says.
TEST_F(StandardStreamTest, FormatOptionOutranksTheOutputName) {
    const std::string input = PathOf("in.pi");
    WriteBytes(input, PiInput());
    // These two outputs, whose names agree with their formats, are the references for the two runs
    // below.
    ASSERT_EQ(RunPitool({"convert", input, PathOf("out.png")}).exitStatus, 0);
    ASSERT_EQ(RunPitool({"convert", input, PathOf("out.bmp")}).exitStatus, 0);
    const ToolRun named = RunPitool({"convert", input, PathOf("picture.data"), "--format", "png"});
    ASSERT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(ReadBytes(PathOf("picture.data")), ReadBytes(PathOf("out.png")));
    // Here the name and the option disagree: the file is called other.png but must hold the same
    // bytes as out.bmp. The option also stands before the names and is written in mixed case.
    const ToolRun against = RunPitool({"convert", "--format", "Bmp", input, PathOf("other.png")});
    ASSERT_EQ(against.exitStatus, 0) << against.err;
    EXPECT_EQ(ReadBytes(PathOf("other.png")), ReadBytes(PathOf("out.bmp")));
}

// ---------------------------------------------------------------------------------------------
// Names of standard input

struct NameCase {
    const char* name;
    // Given to convert as its INPUT exactly as written, not as a path in the scratch folder.
    const char* path;
    InputKind kind;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

// A socket cannot be opened anew through /dev/stdin or /dev/fd/0 (ENXIO): pitool takes the
// descriptor those names stand for.
const NameCase kNames[] = {
    {"DashFromAPipe", "-", InputKind::Pipe},
    {"DashFromASocket", "-", InputKind::Socket},
    {"DashFromAFile", "-", InputKind::File},
    {"DevStdinFromAPipe", "/dev/stdin", InputKind::Pipe},
    {"DevStdinFromASocket", "/dev/stdin", InputKind::Socket},
    {"DevStdinFromAFile", "/dev/stdin", InputKind::File},
    {"DevFdZeroFromASocket", "/dev/fd/0", InputKind::Socket},
    {"ProcSelfFdZeroFromASocket", "/proc/self/fd/0", InputKind::Socket},
};

class StandardInputNameTest : public ScratchFolderTestWithParam<NameCase> {};

// The file form's PNG is the reference. Output goes to a named file, so only the way standard
// input is named and supplied varies between cases.
TEST_P(StandardInputNameTest, ReadsThePictureGiven) {
    const NameCase& c = GetParam();
    const Bytes input = PiInput();
    WriteBytes(PathOf("in.pi"), input);
    ASSERT_EQ(RunPitool({"convert", PathOf("in.pi"), PathOf("expected.png")}).exitStatus, 0);
    StreamSetting setting;
    setting.in = c.kind;
    setting.input = input;
    setting.inputFile = PathOf("in.pi");
    const StreamRun run = RunPitoolStreams({"convert", c.path, PathOf("out.png")}, setting);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(PathOf("out.png")), ReadBytes(PathOf("expected.png")));
}

INSTANTIATE_TEST_SUITE_P(EveryName, StandardInputNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What is refused, in one line, before anything is read or written

struct RefusalCase {
    const char* name;
    // OUT is replaced too, by out.pi in the scratch folder. That file must not exist after the
    // run.
    std::vector<std::string> args;  // IN for a PI file in the scratch folder
    InputKind in;
    OutputKind out;
    // In this table 2 goes with a command line that cannot be carried out as given, such as a
    // missing --format or a terminal as the output. 1 goes with trouble met on the stream: a
    // terminal or nothing at all as input, or a reader that has gone.
    int exitStatus;
    const char* file;               // what the line names
    const char* phrase;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// For compose the lone "-" is the output, as it comes first. Rows that read IN leave standard
// input unused, so their InputKind plays no part in the refusal.
const RefusalCase kRefusals[] = {
    {"ConvertToStandardOutputWithoutFormat", {"convert", "IN", "-"}, InputKind::Pipe, OutputKind::Pipe, 2,
     "standard output", "add --format png or --format bmp"},
    {"ComposeToStandardOutputWithoutFormat", {"compose", "-", "IN"}, InputKind::Pipe, OutputKind::Pipe, 2,
     "standard output", "add --format png or --format bmp"},
    {"EncodeToStandardOutputWithoutFormat", {"encode", "IN", "-"}, InputKind::Pipe, OutputKind::Pipe, 2,
     "standard output", "add --format pi"},
    {"ConvertToATerminal", {"convert", "IN", "-", "--format", "png"}, InputKind::Pipe, OutputKind::Terminal, 2,
     "standard output", "is a terminal"},
    {"ComposeToATerminal", {"compose", "-", "IN", "--format", "bmp"}, InputKind::Pipe, OutputKind::Terminal, 2,
     "standard output", "is a terminal"},
    {"EncodeToATerminal", {"encode", "IN", "-", "--format", "pi"}, InputKind::Pipe, OutputKind::Terminal, 2,
     "standard output", "is a terminal"},
    {"ConvertFromATerminal", {"convert", "-", "OUT", "--format", "png"}, InputKind::Terminal, OutputKind::Pipe, 1,
     "standard input", "is a terminal"},
    {"EncodeFromATerminal", {"encode", "-", "OUT"}, InputKind::Terminal, OutputKind::Pipe, 1,
     "standard input", "is a terminal"},
    {"InfoFromATerminal", {"info", "-"}, InputKind::Terminal, OutputKind::Pipe, 1,
     "standard input", "is a terminal"},
    {"EncodeFromAnEmptyPipe", {"encode", "-", "OUT"}, InputKind::Pipe, OutputKind::Pipe, 1,
     "standard input", "the file is empty"},
    {"ConvertOfAClosedPipe", {"convert", "IN", "-", "--format", "bmp"}, InputKind::Pipe, OutputKind::ClosedPipe, 1,
     "standard output", "(Broken pipe)"},
    {"ComposeOfAClosedPipe", {"compose", "-", "IN", "--format", "png"}, InputKind::Pipe, OutputKind::ClosedPipe, 1,
     "standard output", "(Broken pipe)"},
    {"EncodeOfAClosedPipe", {"encode", "IN", "-", "--format", "pi"}, InputKind::Pipe, OutputKind::ClosedPipe, 1,
     "standard output", "(Broken pipe)"},
};

class RefusalTest : public ScratchFolderTestWithParam<RefusalCase> {};

// One body for all refusals: the exit status, a single line naming the right stream and reason,
// nothing on standard output, and an unchanged folder.
TEST_P(RefusalTest, SaysWhyInOneLineAndWritesNothing) {
    const RefusalCase& c = GetParam();
    WriteBytes(PathOf("in.pi"), PiInput());
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "IN" ? PathOf("in.pi") : arg == "OUT" ? PathOf("out.pi") : arg);
    // in.pi is already there, so the comparison at the end catches an output, a leftover temporary
    // file or a file named "-" alike.
    const std::vector<std::string> before = FolderListing(folder());
    // The input bytes are never set, and EncodeFromAnEmptyPipe depends on that: its pipe ends
    // without delivering a byte.
    StreamSetting setting;
    setting.in = c.in;
    setting.out = c.out;
    setting.workingFolder = folder().string();  // where a file named "-" would appear
    const StreamRun run = RunPitoolStreams(args, setting);
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process
    // silently. The closed-pipe cases need pitool to survive it and report the failed write
    // itself.
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    // An assertion that ends the test, because the checks below read lines[0], which would not
    // exist if nothing was printed.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].starts_with(std::string("pitool: ") + c.file + ": ")) << lines[0];
    EXPECT_NE(lines[0].find(c.phrase), std::string::npos) << lines[0];
    EXPECT_TRUE(run.out.empty()) << run.out.size() << " bytes reached standard output";
    EXPECT_EQ(FolderListing(folder()), before);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The output is a named file, so both dashes are inputs. A stream can be consumed only once, and
// the second dash would find nothing left to read.
TEST_F(StandardStreamTest, StandardInputIsOneInputOfComposeAtMost) {
    WriteBytes(PathOf("in.pi"), PiInput());
    StreamSetting setting;
    setting.input = PiInput();
    const StreamRun run =
        RunPitoolStreams({"compose", PathOf("out.png"), "-", PathOf("in.pi"), "-"}, setting);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("standard input (-) can be read only once"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(PathOf("out.png")));
}

// A batch names each output after its input, and standard input has no name: convert and
// encode read "-" only in their one-file form, and refuse it among many inputs or with -o
// before anything is read or written. info only shows headers, so "-" may be one of its files,
// once.
TEST_F(StandardStreamTest, StandardInputAmongManyInputs) {
    WriteBytes(PathOf("in.pi"), PiInput());
    WriteBytes(PathOf("in.png"), PngInput());
    struct Case {
        std::vector<std::string> args;
        const char* phrase;
    };
    // Built inside the test because the paths need the fixture's scratch folder. The two "-o out"
    // rows for convert differ only in the final slash: with it the name is a folder and makes a
    // batch, without it "out" is an output file whose name tells no format.
    const Case refused[] = {
        {{"convert", "-", PathOf("in.pi")}, "only as the one INPUT of 'pitool convert - OUTPUT'"},
        {{"convert", PathOf("in.pi"), "-", PathOf("in.pi")}, "only as the one INPUT"},
        // -o names the output file for one input, so only a folder's name makes a batch.
        {{"convert", "-o", PathOf("out") + "/", "-"}, "only as the one INPUT"},
        {{"convert", "-o", PathOf("out"), "-"}, "unknown output format"},
        {{"encode", "-", PathOf("in.png"), PathOf("in.pi")},
         "only as the one INPUT of 'pitool encode - OUTPUT'"},
        {{"encode", "-o", PathOf("out") + "/", "-"}, "only as the one INPUT"},
        {{"info", "-", PathOf("in.pi"), "-"}, "can be read only once"},
    };
    for (const Case& c : refused) {
        // Reads the first three arguments, so every row must have at least three.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const std::vector<std::string> before = FolderListing(folder());
        StreamSetting setting;
        setting.input = PiInput();
        setting.workingFolder = folder().string();
        const StreamRun run = RunPitoolStreams(c.args, setting);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(FolderListing(folder()), before);
    }

    // info on the file alone supplies the text from which the expected output for both inputs is
    // put together below.
    const ToolRun alone = RunPitool({"info", PathOf("in.pi")});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    StreamSetting setting;
    // Must be the same picture as in.pi, since the expected text for standard input is the file's
    // own text with just the name changed.
    setting.input = PiInput();
    const StreamRun run = RunPitoolStreams({"info", PathOf("in.pi"), "-"}, setting);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string fromStandardInput = alone.out;
    // The spaces are part of the match: they must follow info's column layout exactly, here and in
    // the replacement.
    const std::string named = "file:        " + PathOf("in.pi");
    const std::size_t at = fromStandardInput.find(named);
    // Stops here if the name line is not found, as replace would throw when given npos as a
    // position.
    ASSERT_NE(at, std::string::npos) << alone.out;
    fromStandardInput.replace(at, named.size(), "file:        standard input");
    // The file's block comes first, in the order of the arguments, with one extra newline between
    // the two blocks.
    EXPECT_EQ(std::string(run.out.begin(), run.out.end()), alone.out + "\n" + fromStandardInput);
}

TEST_F(StandardStreamTest, EncodeNamesWhatStandardInputIsNot) {
    StreamSetting setting;
    setting.input = Bytes(5000, 'x');
    const StreamRun run = RunPitoolStreams({"encode", "-", PathOf("out.pi")}, setting);
    EXPECT_EQ(run.exitStatus, 1);
    // The whole of the error text is compared, so a further line of advice would fail the test as
    // surely as different wording.
    EXPECT_EQ(run.err, "pitool: standard input: not a PNG, GIF, BMP or PI file: it is text\n")
        << "standard input has no name to give ImageMagick, so no pipe is shown";
}

// ---------------------------------------------------------------------------------------------
// Other programs on the other end of the pipe

// Every pixel's colour of `picture` (top row first), red, green, blue.
Bytes ColoursOf(const FaceDecode& picture) {
    Bytes rgb;
    // Index 5 takes palette bytes 15, 16 and 17. Pictures are compared by colour and not by index,
    // because a program in between may number the same colours differently.
    for (std::uint8_t index : picture.pixels)
        rgb.insert(rgb.end(), &picture.palette[3u * index], &picture.palette[3u * index] + 3);
    return rgb;
}

// A binary PPM of 96 x 64 pixels in 200 colours: a format pitool does not read, which
// ImageMagick turns into what it does.
Bytes PpmPicture(Bytes& rgb) {
    // The newline after 255 ends the header, and the samples must follow it directly: 96 * 64 * 3
    // = 18432 bytes.
    const std::string header = "P6\n96 64\n255\n";
    Bytes file(header.begin(), header.end());
    const std::vector<std::uint8_t> indices = RandomPixels(96, 64, 8, 5);
    // The caller gets the expected colours through this parameter, so anything it held before is
    // dropped.
    rgb.clear();
    for (std::uint8_t i : indices) {
        // Indices 200 to 255 fold back onto 0 to 55. With at most 200 colours the picture fits a
        // 256-entry palette, so an indexed format can hold it without changing any colour.
        const int c = i % 200;
        // For c = 10 the pixel is 10, 245, 114, the last being 370 & 0xFF. Red alone already keeps
        // the 200 colours apart.
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c),
                               static_cast<std::uint8_t>((c * 37) & 0xFF)});
    }
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

// The parameter is the ImageMagick format prefix, with any options that go before it.
class ImageMagickPipeTest : public ScratchFolderTestWithParam<const char*> {};

// `convert IN FORMAT:- | pitool encode - OUT`: whatever ImageMagick writes, the PI file holds
// the picture's every colour.
TEST_P(ImageMagickPipeTest, EncodesWhatConvertWritesIntoThePipe) {
    // Filled by PpmPicture on the next line with the colours the decoded PI file must show in the
    // end.
    Bytes rgb;
    WriteBytes(PathOf("in.ppm"), PpmPicture(rgb));
    // $2 is left unquoted on purpose: "-type TrueColor png:" has to split into separate words, the
    // last of which joins the dash to become "png:-". The paths are quoted so that they stay
    // whole.
    const StreamRun run = RunShell("convert \"$1\" $2- | \"$PITOOL\" encode - \"$3\"",
                                   {PathOf("in.ppm"), GetParam(), PathOf("out.pi")}, {});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const FaceDecode decoded = DecodeWithFace(ReadBytes(PathOf("out.pi")));
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    // The colours are compared as one flat run of bytes, which could not tell 96 x 64 from 64 x
    // 96, so the size is checked separately.
    EXPECT_EQ(decoded.info.width, 96u);
    EXPECT_EQ(decoded.info.height, 64u);
    EXPECT_TRUE(ColoursOf(decoded) == rgb);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ImageMagickPipeTest,
                         ::testing::Values("png:", "-type TrueColor png:", "gif:",
                                           "-interlace GIF gif:", "bmp3:",
                                           "-type palette -compress none bmp3:"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // rest is dropped: "-interlace GIF gif:" becomes interlaceGIFgif. A
                             // new format must still differ from the others after that.
                             std::string name;
                             // The cast inside the loop is needed because isalnum is undefined for
                             // a negative char.
                             for (const char* at = info.param; *at; ++at)
                                 if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                             return name;
                         });

// `pitool convert IN - --format png | convert png:- ppm:-`: ImageMagick reads what pitool
// writes into the pipe.
TEST_F(StandardStreamTest, ImageMagickReadsWhatConvertWritesIntoThePipe) {
    const Bytes input = PiInput();
    WriteBytes(PathOf("in.pi"), input);
    // rgb:- makes ImageMagick write bare samples without a header, so its output can be compared
    // with ColoursOf directly.
    const StreamRun run = RunShell("\"$PITOOL\" convert \"$1\" - --format png | convert png:- rgb:-",
                                   {PathOf("in.pi")}, {});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The reference comes from decoding the PI input itself and not from a PNG pitool wrote, so an
    // error in convert cannot hide on both sides.
    const FaceDecode decoded = DecodeWithFace(input);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    // Both sides should hold 400 * 300 * 3 = 360000 bytes, top row first.
    EXPECT_TRUE(run.out == ColoursOf(decoded));
}

}  // namespace
}  // namespace mirelbok::testing
