// Exporting from GIMP to PI: INDEXED images made in Script-Fu and loaded from PNG files,
// checked with pitool info and pitool convert; the planes, the colormap's order, clear pixels
// as the transparent colour; and the images GIMP allows that PI does not, refused with a
// sentence and nothing written, an older file left as it was.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <mirelbok/pi.h>

#include "tests/plugins/gimp/gimp_harness.h"

namespace mirelbok::gimp_testing {
namespace {

// Script-Fu helpers for the images the cases make. (indexed-image w h colours) gives an
// INDEXED image whose colormap is `colours` (a vector of red, green, blue bytes) and whose
// pixel x, y holds index (x + 3y) mod the colour count; with-alpha adds an alpha channel.
const char* kMakers = R"scheme(
(define (indexed-image w h colours alpha)
  (let* ((img (car (gimp-image-new w h INDEXED)))
         (n (/ (vector-length colours) 3)))
    (gimp-image-set-colormap img (vector-length colours) colours)
    (let ((layer (car (gimp-layer-new img w h (if alpha INDEXEDA-IMAGE INDEXED-IMAGE) "pixels" 100
                                      LAYER-MODE-NORMAL))))
      (gimp-image-insert-layer img layer 0 0)
      (let loop ((y 0))
        (when (< y h)
          (let row ((x 0))
            (when (< x w)
              (gimp-drawable-set-pixel layer x y (if alpha 2 1)
                (if alpha (vector (modulo (+ x (* 3 y)) n) 255) (vector (modulo (+ x (* 3 y)) n))))
              (row (+ x 1))))
          (loop (+ y 1))))
      img)))
(define (colour-ramp n)
  (let ((v (make-vector (* 3 n) 0)))
    (let loop ((i 0))
      (when (< i n)
        (vector-set! v (* 3 i) (modulo (* i 37) 256))
        (vector-set! v (+ (* 3 i) 1) (modulo (+ 90 (* i 11)) 256))
        (vector-set! v (+ (* 3 i) 2) (modulo (- 250 i) 256))
        (loop (+ i 1))))
    v))
(define (layer-of img) (car (gimp-image-get-active-drawable img)))
(define (export name img path)
  (let ((r (try (lambda () (gimp-file-save RUN-NONINTERACTIVE img (layer-of img) path path)))))
    (if (failed? r) (say "export " name " failed " (failure-text r))
      (let ((cm (gimp-image-get-colormap img)))
        (file-png-save RUN-NONINTERACTIVE img (layer-of img) (string-append path ".png") "x.png" 0 1 0 0 0 0 0)
        (say "export " name " ok " (hex (cadr cm)))))))
(define (blank-image w h type)
  (let* ((img (car (gimp-image-new w h (if (= type INDEXED-IMAGE) INDEXED (if (= type GRAY-IMAGE) GRAY RGB)))))
         (layer (car (gimp-layer-new img w h type "pixels" 100 LAYER-MODE-NORMAL))))
    (when (= type INDEXED-IMAGE) (gimp-image-set-colormap img 6 (vector 0 0 0 255 255 255)))
    (gimp-image-insert-layer img layer 0 0)
    img))
)scheme";

// The tests share a single GIMP run. SetUpTestSuite puts the input files in place, builds one
// script of named exports and runs it; a test then looks up its case's result line by that name
// and inspects the files left in the session's folder. A new case therefore needs two parts under
// the same name, an export call in the script and a test that reads it.
class GimpExport : public ::testing::Test {
public:
    // Order matters here: the made PNG, the older files and the link must be on disk before the
    // script runs, because the exports read or overwrite them. The script text is only collected
    // until the last statement.
    static void SetUpTestSuite() {
        session_ = std::make_unique<GimpSession>();
        // A PNG of 200 colours in no order GIMP would choose, 50 x 20.
        Bytes palette(3 * 200), indices(50 * 20);
        // 97 is odd, so i * 97 mod 256 differs for the 200 values of i and no two colours are
        // equal. A reordered palette therefore cannot pass as the same one. Colour 3 is 35, 252,
        // 44: 291 mod 256, 255 - 3 and 39 + 5.
        for (int i = 0; i < 200; ++i) {
            palette[3 * i] = static_cast<std::uint8_t>((i * 97) % 256);
            palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
            palette[3 * i + 2] = static_cast<std::uint8_t>((i * 13 + 5) % 256);
        }
        // Adding the row number i / 50 gives each row its own shift, so a picture read with the
        // wrong row length would not match. Pixel 0 of row 1 is i = 50: (350 + 1) mod 200 = 151.
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<std::uint8_t>((i * 7 + i / 50) % 200);
        // Kept so that the from_png test can compare the exported file with the very bytes that
        // went into the PNG.
        pngPalette_ = palette;
        pngIndices_ = indices;
        WriteBytes(session_->Path("made.png"), MakeIndexedPng(50, 20, indices, palette));
        // An older file at each place a refused export goes: it must be left as it was.
        for (const char* name : {"rgb", "gray", "wide", "tall", "narrow", "long_comment",
                                 "not_shift_jis", "all_opaque_256"})
            WriteBytes(session_->Path(std::string(name) + ".pi"), OldFile());

        // The limit is worked out with the encoder, not written down as a number, so the two
        // comment cases below stay exactly on either side of it.
        const std::string longest = std::to_string(LongestComment());
        const auto out = [](const std::string& name) {
            return SchemeString(session_->Path(name + ".pi"));
        };
        // The definitions come first because the calls appended after them use indexed-image,
        // export and the other helpers.
        std::string script = kMakers;
        script += "(export \"colours2\" (indexed-image 8 4 (colour-ramp 2) #f) " + out("colours2") + ")\n";
        // 16 and 17 colours lie on either side of what 4 planes can index (2 to the 4th is 16),
        // and 256 fills 8 planes.
        script += "(export \"colours16\" (indexed-image 32 16 (colour-ramp 16) #f) " + out("colours16") + ")\n";
        script += "(export \"colours17\" (indexed-image 32 16 (colour-ramp 17) #f) " + out("colours17") + ")\n";
        script += "(export \"colours256\" (indexed-image 32 16 (colour-ramp 256) #f) " + out("colours256") + ")\n";
        script += "(export \"from_png\" (car (gimp-file-load RUN-NONINTERACTIVE " +
                  SchemeString(session_->Path("made.png")) + " \"made.png\")) " + out("from_png") + ")\n";
        // Alpha on either side of a half: 127 is clear, 128 is not. Index 3 is drawn only
        // under the clear pixels, so it is free for them.
        script += "(let ((img (indexed-image 8 4 (colour-ramp 4) #t)))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 0 0 2 (vector 1 127))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 1 0 2 (vector 2 128))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 2 0 2 (vector 0 0))\n"
                  "  (let loop ((i 0)) (when (< i 32)\n"
                  "    (let ((x (modulo i 8)) (y (quotient i 8)))\n"
                  "      (when (= (modulo (+ x (* 3 y)) 4) 3) (gimp-drawable-set-pixel (layer-of img) x y 2 (vector 3 0))))\n"
                  "    (loop (+ i 1))))\n"
                  "  (export \"alpha_free_index\" img " + out("alpha_free_index") + "))\n";
        // Every colour used by an opaque pixel: the clear ones get a colour of their own.
        script += "(let ((img (indexed-image 8 4 (colour-ramp 4) #t)))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 7 3 2 (vector 2 0))\n"
                  "  (export \"alpha_new_index\" img " + out("alpha_new_index") + "))\n";
        // ... which 16 colours leave room for only in 8 planes, and 256 not at all.
        script += "(let ((img (indexed-image 16 2 (colour-ramp 16) #t)))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 15 1 2 (vector 1 0))\n"
                  "  (export \"alpha_seventeenth\" img " + out("alpha_seventeenth") + "))\n";
        // Row 0 is 255 pixels wide and opaque, so it alone uses the indices 0 to 254. The one
        // clear pixel, at the end of row 1, can then only get index 255.
        script += "(let ((img (indexed-image 255 2 (colour-ramp 255) #t)))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 254 1 2 (vector 1 0))\n"
                  "  (export \"alpha_256th\" img " + out("alpha_256th") + "))\n";
        // Here the opaque row 0 uses all of 0 to 255, so no index is left for the clear pixel and
        // the export has to be refused.
        script += "(let ((img (indexed-image 256 2 (colour-ramp 256) #t)))\n"
                  "  (gimp-drawable-set-pixel (layer-of img) 255 1 2 (vector 1 0))\n"
                  "  (export \"all_opaque_256\" img " + out("all_opaque_256") + "))\n";
        // An RGB picture after GIMP's own conversion to indexed colour, as a user exports one.
        script += "(let* ((img (blank-image 40 20 RGB-IMAGE)) (layer (layer-of img)))\n"
                  "  (gimp-context-set-foreground '(200 30 40))\n"
                  "  (gimp-drawable-edit-fill layer FILL-FOREGROUND)\n"
                  "  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 5 3 20 10)\n"
                  "  (gimp-context-set-foreground '(10 220 90))\n"
                  "  (gimp-drawable-edit-fill layer FILL-FOREGROUND)\n"
                  "  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 30 0 10 20)\n"
                  "  (gimp-context-set-foreground '(20 40 250))\n"
                  "  (gimp-drawable-edit-fill layer FILL-FOREGROUND)\n"
                  "  (gimp-selection-none img)\n"
                  "  (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 FALSE TRUE \"\")\n"
                  "  (export \"converted\" img " + out("converted") + "))\n";
        script += "(export \"rgb\" (blank-image 8 4 RGB-IMAGE) " + out("rgb") + ")\n";
        script += "(export \"gray\" (blank-image 8 4 GRAY-IMAGE) " + out("gray") + ")\n";
        // The size cases come in pairs one step apart: 4096 and 4097 wide, 32767 and 32768 high, 2
        // and 1 wide. The other dimension stays within its limits, so a refusal can only come from
        // the one being tried.
        script += "(export \"width4096\" (blank-image 4096 1 INDEXED-IMAGE) " + out("width4096") + ")\n";
        script += "(export \"wide\" (blank-image 4097 1 INDEXED-IMAGE) " + out("wide") + ")\n";
        script += "(export \"height32767\" (blank-image 2 32767 INDEXED-IMAGE) " + out("height32767") + ")\n";
        script += "(export \"tall\" (blank-image 2 32768 INDEXED-IMAGE) " + out("tall") + ")\n";
        script += "(export \"width2\" (blank-image 2 1 INDEXED-IMAGE) " + out("width2") + ")\n";
        script += "(export \"narrow\" (blank-image 1 4 INDEXED-IMAGE) " + out("narrow") + ")\n";
        // The picture is 2 x 1 with a two-colour colormap, the same size as the one LongestComment
        // encodes. Change one and the other must follow, or the measured limit may no longer be
        // the limit of this export.
        script += "(define (with-comment text) (let ((img (blank-image 2 1 INDEXED-IMAGE)))\n"
                  "  (gimp-image-attach-parasite img (list \"gimp-comment\" 1 text)) img))\n";
        script += "(export \"longest_comment\" (with-comment (make-string " + longest + " #\\a)) " +
                  out("longest_comment") + ")\n";
        script += "(export \"long_comment\" (with-comment (make-string (+ 1 " + longest + ") #\\a)) " +
                  out("long_comment") + ")\n";
        // The text mixes a kanji, half-width kana and a circled digit; the digit belongs to the
        // vendor extensions of Shift-JIS, not to its basic character set.
        script += "(export \"shift_jis\" (with-comment \"絵 ｶﾅ ①\") " + out("shift_jis") + ")\n";
        // The star does have a Shift-JIS code and comes first, so the refusal must skip it and
        // name the later character. The four escaped bytes are the UTF-8 form of U+1F600.
        script += "(export \"not_shift_jis\" (with-comment \"star ★ smile \xF0\x9F\x98\x80\") " +
                  out("not_shift_jis") + ")\n";
        // A link to an older file: the export goes into the file, and the link stays.
        WriteBytes(session_->Path("linked_target.pi"), OldFile());
        // The target is a relative name, which the system resolves from the folder the link is in,
        // not from the folder the test runs in.
        std::filesystem::create_symlink("linked_target.pi", session_->Path("linked.pi"));
        // Mode 0640 is chosen to differ from what a new file commonly gets: under a umask of 022
        // that is 0644. A file that was deleted and made anew would then show in its permissions.
        std::filesystem::permissions(session_->Path("linked_target.pi"),
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
        // The same image as colours2, so that the two exported files can be compared byte for
        // byte.
        script += "(export \"linked\" (indexed-image 8 4 (colour-ramp 2) #f) " + out("linked") + ")\n";
        run_ = session_->Run(script);
    }
    static void TearDownTestSuite() { session_.reset(); }

    // Used both to lay down the older files and to check them afterwards. The text does not begin
    // with the PI signature, so it cannot be mistaken for an exported picture.
    static Bytes OldFile() { return Bytes{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}; }

    // The most ASCII characters a comment of a 2 x 1 picture can have, by the face's own
    // encoder: the header must end within the bytes a reader takes first.
    static std::size_t LongestComment() {
        // Two pixels of index 0, and 16 colours of 3 bytes each, which is what 4 planes call for.
        const std::uint8_t pixels[2] = {0, 0};
        std::uint8_t palette[48] = {0};
        mirelbok_pi_picture picture{2, 1, 4, pixels, 2, palette};
        // A binary search: low is a length taken to fit, high one taken not to, and the gap halves
        // until they are neighbours. Neither end is tried, so an empty comment must fit and one of
        // MIRELBOK_PI_PROBE_BYTES characters must not. If the limit were 5 and high began at 8, it
        // would try 4 (fits), 6 (does not) and 5 (fits), and stop with low at 5.
        std::size_t low = 0, high = MIRELBOK_PI_PROBE_BYTES;
        while (low + 1 < high) {
            const std::size_t middle = (low + high) / 2;
            const std::string comment(middle, 'a');
            mirelbok_pi_encode_options options;
            mirelbok_pi_encode_defaults(&options);
            // The options hold only a pointer into the string, so comment has to live until the
            // encoder has returned.
            options.comment_utf8 = comment.c_str();
            std::uint8_t* file = nullptr;
            std::size_t size = 0;
            const bool ok = mirelbok_pi_encode_to_memory(&picture, &options, &file, &size,
                                                         nullptr, 0) == MIRELBOK_OK;
            // A round that succeeds leaves a new buffer in file, so it is released here before the
            // next round starts with a fresh pointer. Only the result code matters to the search.
            mirelbok_free(file);
            (ok ? low : high) = middle;
        }
        return low;
    }

    // The PI file decoded by the face: its indices and its palette's first `colours` entries.
    static void Decode(const std::string& name, Bytes& indices, Bytes& palette,
                       mirelbok_pi_info& info) {
        // The assertions below return from this helper only, not from the test that called it.
        // After a failure the caller goes on with whatever the output arguments then hold.
        const Bytes file = ReadBytes(session_->Path(name + ".pi"));
        ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK) << name;
        // The probe has to come first, because its width and height size this buffer: one byte per
        // pixel, rows without padding.
        indices.assign(std::size_t{info.width} * info.height, 0);
        // The image points into the storage of indices, so the vector must not be resized between
        // here and the decode.
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, indices.data(), info.width,
                                indices.size(), {}};
        ASSERT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr),
                  MIRELBOK_OK);
        // The palette is copied out because image ends with this function. It has the full count
        // for the file's planes, so an image of 17 colours gives 256 entries, 768 bytes.
        palette.assign(image.palette, image.palette + 3 * info.colours);
    }

    // An export that worked: pitool reads the file as the size and planes given, and pitool
    // convert shows the pixels GIMP's own PNG export of the same image shows.
    static void ExpectExported(const std::string& name, const std::string& size,
                               const std::string& planes) {
        // The words are those the script's export helper prints: "export", the name, "ok" or
        // "failed", and after "ok" the colormap in hexadecimal. The failure text is read from
        // message instead.
        const ResultLine line = session_->Result("export", name);
        ASSERT_GE(line.words.size(), 3u);
        ASSERT_EQ(line.words[2], "ok") << line.message;
        const auto info = PitoolInfo(session_->Path(name + ".pi"));
        // Looking up "error" with at() would throw if the key were absent, but the streamed part
        // is evaluated only when the expectation fails, and then the key is there.
        EXPECT_EQ(info.count("error"), 0u) << info.at("error");
        EXPECT_EQ(info.at("size"), size);
        EXPECT_EQ(info.at("planes"), planes);
        RgbaPicture fromPi, fromGimp;
        std::string error;
        // The output name differs from name.pi.png, which the script's export helper wrote with
        // GIMP's own exporter and which is read next. Sharing one name would compare pitool's
        // picture with itself.
        ASSERT_TRUE(PitoolConvert(session_->Path(name + ".pi"), session_->Path(name + ".via-pitool.png"),
                                  fromPi, error)) << error;
        ASSERT_TRUE(ReadPngRgba(session_->Path(name + ".pi.png"), fromGimp, error)) << error;
        // The sizes are compared before the pixels because a byte comparison alone cannot see the
        // shape: 8 x 4 and 4 x 8 both come to 128 bytes.
        ASSERT_EQ(fromPi.width, fromGimp.width);
        ASSERT_EQ(fromPi.height, fromGimp.height);
        EXPECT_TRUE(fromPi.pixels == fromGimp.pixels) << name << ": pitool's pixels are not GIMP's";
    }

    // The older file is compared as well as the message, so this works only for names in
    // SetUpTestSuite's list of older files. A new refused case must be added there too, or there
    // is no file to compare.
    static void ExpectRefused(const std::string& name, const std::string& sentence) {
        const ResultLine line = session_->Result("export", name);
        ASSERT_GE(line.words.size(), 3u);
        EXPECT_EQ(line.words[2], "failed");
        // The sentence is joined to the fixed prefix, so it must be the beginning of the reason
        // given; text after it is not checked.
        EXPECT_NE(line.message.find("cannot be exported as PI: " + sentence), std::string::npos)
            << line.message;
        EXPECT_EQ(ReadBytes(session_->Path(name + ".pi")), OldFile()) << "the old file was touched";
    }

    // GoogleTest makes a new fixture object for each test, so what the single run produced has to
    // be static to be seen by them all.
    static std::unique_ptr<GimpSession> session_;
    static ProcessResult run_;
    static Bytes pngPalette_, pngIndices_;
};

std::unique_ptr<GimpSession> GimpExport::session_;
ProcessResult GimpExport::run_;
Bytes GimpExport::pngPalette_, GimpExport::pngIndices_;

// A refused save is caught inside the export helper and becomes a "failed" line, so the refusals
// expected in this suite do not count as script errors. An error reported here means the script
// stopped early, and later cases may then lack their result lines.
TEST_F(GimpExport, GimpRanTheScript) {
    EXPECT_EQ(run_.exitCode, 0) << run_.err;
    EXPECT_EQ(run_.err.find("batch command experienced an execution error"), std::string::npos)
        << run_.err;
}

// Two colours still take 4 planes; the step to 8 comes between 16 and 17 colours.
TEST_F(GimpExport, PlanesFollowTheColourCount) {
    ExpectExported("colours2", "8 x 4", "4 (16 colours)");
    ExpectExported("colours16", "32 x 16", "4 (16 colours)");
    ExpectExported("colours17", "32 x 16", "8 (256 colours)");
    ExpectExported("colours256", "32 x 16", "8 (256 colours)");
}

TEST_F(GimpExport, ColourmapKeepsItsOrder) {
    for (const char* name : {"colours2", "colours16", "colours17", "colours256"}) {
        const ResultLine line = session_->Result("export", name);
        ASSERT_EQ(line.words.size(), 4u) << line.message;
        Bytes indices, palette;
        mirelbok_pi_info info;
        Decode(name, indices, palette, info);
        const std::string colormap = line.words[3];
        // Only as many palette bytes are compared as GIMP's colormap has. For colours2 that is 12
        // hexadecimal digits, so 6 bytes; the file's 14 further entries are not looked at.
        EXPECT_EQ(HexBytes(palette.data(), colormap.size() / 2), colormap) << name;
        // Index (x + 3y) mod n, as drawn.
        const std::size_t colours = colormap.size() / 6;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::size_t x = i % info.width, y = i / info.width;
            // This repeats the formula of indexed-image. In colours17 the last pixel, 31, 15, must
            // hold (31 + 45) mod 17 = 8.
            ASSERT_EQ(indices[i], (x + 3 * y) % colours) << name << " at " << x << ", " << y;
        }
    }
}

TEST_F(GimpExport, PngLoadedInGimpKeepsItsIndicesAndPalette) {
    ExpectExported("from_png", "50 x 20", "8 (256 colours)");
    Bytes indices, palette;
    mirelbok_pi_info info;
    Decode("from_png", indices, palette, info);
    EXPECT_EQ(indices, pngIndices_);
    // 600 bytes are the 200 colours of the PNG; the rest of the 256-entry palette is filler.
    EXPECT_EQ(Bytes(palette.begin(), palette.begin() + 600), pngPalette_);
}

TEST_F(GimpExport, ThroughALink) {
    ExpectExported("linked", "8 x 4", "4 (16 colours)");
    EXPECT_TRUE(std::filesystem::is_symlink(session_->Path("linked.pi")));
    // Reading the target by its own name shows that the data went through the link. Equality with
    // colours2.pi holds because both came from the same drawing.
    EXPECT_EQ(ReadBytes(session_->Path("linked_target.pi")), ReadBytes(session_->Path("colours2.pi")));
    // The file replaced keeps its permissions; a new one gets the umask's.
    EXPECT_EQ(std::filesystem::status(session_->Path("linked_target.pi")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. Nothing
    // may create a file between the two calls, or it would get wider permissions.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this expects 0666 & ~022 = 0644.
    EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(session_->Path("colours2.pi")).permissions()),
              0666 & ~mask);
}

TEST_F(GimpExport, RgbConvertedToIndexedInGimp) {
    ExpectExported("converted", "40 x 20", "4 (16 colours)");
    Bytes indices, palette;
    mirelbok_pi_info info;
    Decode("converted", indices, palette, info);
    // ExpectExported returns only from itself when it fails, so the line may have no colormap.
    // at() then throws, which fails the test, where [] would read past the end.
    const std::string colormap = session_->Result("export", "converted").words.at(3);
    // Six hexadecimal digits per colour, so 18 for three. The two filled rectangles do not overlap
    // or cover the background, so three colours remain. GIMP chooses their order, which is why the
    // palette is compared with its colormap and not with fixed values.
    EXPECT_EQ(colormap.size(), 3u * 6) << "three colours drawn";
    EXPECT_EQ(HexBytes(palette.data(), colormap.size() / 2), colormap);
}

TEST_F(GimpExport, ClearPixelsBecomeTheTransparentColour) {
    struct Case {
        const char* name;
        int transparent;        // the index the clear pixels must get
        const char* planes;
    };
    const Case cases[] = {
        {"alpha_free_index", 3, "4 (16 colours)"},   // the colour only clear pixels had
        {"alpha_new_index", 4, "4 (16 colours)"},    // a fifth colour after the four
        {"alpha_seventeenth", 16, "8 (256 colours)"},  // the seventeenth needs 8 planes
        {"alpha_256th", 255, "8 (256 colours)"},       // the last there is room for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultLine line = session_->Result("export", c.name);
        ASSERT_GE(line.words.size(), 3u);
        ASSERT_EQ(line.words[2], "ok") << line.message;
        const auto info = PitoolInfo(session_->Path(std::string(c.name) + ".pi"));
        EXPECT_EQ(info.at("transparent"), std::to_string(c.transparent));
        EXPECT_EQ(info.at("planes"), c.planes);
        Bytes indices, palette;
        mirelbok_pi_info header;
        Decode(c.name, indices, palette, header);
        const std::size_t width = header.width;
        // The drawing's own colour count, which is the modulus the pixels were made with. In
        // alpha_new_index it is 4, though the file also uses index 4 for the clear pixel.
        const int colours = static_cast<int>(line.words[3].size() / 6);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::size_t x = i % width, y = i / width;
            int expected = static_cast<int>((x + 3 * y) % colours);
            // This case has clear pixels in many places, so its three edited pixels are set out
            // one by one. Elsewhere the pattern's 3 marks a clear pixel: at 1, 2 it is (1 + 6) mod
            // 4 = 3.
            if (std::string(c.name) == "alpha_free_index") {
                if (y == 0 && x == 0) expected = c.transparent;   // alpha 127: clear
                if (y == 0 && x == 1) expected = 2;               // alpha 128: shown
                if (y == 0 && x == 2) expected = c.transparent;
                if (expected == 3) expected = c.transparent;
            } else if (x == width - 1 && y == header.height - 1) {
                // The other cases clear only their last pixel. In alpha_seventeenth that is 15, 1,
                // where the pattern alone would give (15 + 3) mod 16 = 2, but 16 is expected.
                expected = c.transparent;
            }
            EXPECT_EQ(indices[i], expected) << "pixel " << x << ", " << y;
        }
    }
    ExpectRefused("all_opaque_256", "all 256 colours are used by opaque pixels");
}

// These refusals are checked for the menu command that helps the user, not for the prefix
// ExpectRefused looks for, so the steps are written out here.
TEST_F(GimpExport, OnlyIndexedImagesAreExported) {
    for (const char* name : {"rgb", "gray"}) {
        const ResultLine line = session_->Result("export", name);
        ASSERT_GE(line.words.size(), 3u);
        EXPECT_EQ(line.words[2], "failed");
        EXPECT_NE(line.message.find("choose Image > Mode > Indexed... first"), std::string::npos)
            << line.message;
        EXPECT_EQ(ReadBytes(session_->Path(std::string(name) + ".pi")), OldFile());
    }
}

// The refusal must state the picture's own size as well as the limits, so the sentence is put
// together for each case.
TEST_F(GimpExport, SizesAtTheFormatsLimits) {
    ExpectExported("width4096", "4096 x 1", "4 (16 colours)");
    ExpectExported("height32767", "2 x 32767", "4 (16 colours)");
    ExpectExported("width2", "2 x 1", "4 (16 colours)");
    const std::string limits = "; a PI file holds 2 to 4096 pixels per row and 1 to 32767 rows";
    ExpectRefused("wide", "the picture is 4097 x 1" + limits);
    ExpectRefused("tall", "the picture is 2 x 32768" + limits);
    ExpectRefused("narrow", "the picture is 1 x 4" + limits);
}

TEST_F(GimpExport, CommentsUpToTheHeadersLimit) {
    ExpectExported("longest_comment", "2 x 1", "4 (16 colours)");
    ExpectRefused("long_comment", "the comment is too long");
    ExpectExported("shift_jis", "2 x 1", "4 (16 colours)");
    // substr counts bytes, not characters: two quotes and two spaces take 4, and four characters
    // of 3 UTF-8 bytes each take 12, which makes 16. What pitool prints after the closing quote is
    // left out of the comparison.
    EXPECT_EQ(PitoolInfo(session_->Path("shift_jis.pi")).at("comment").substr(0, 16),
              "\"絵 ｶﾅ ①\"");
    // The first character Shift-JIS has no code for is the one named.
    ExpectRefused("not_shift_jis", "the comment holds U+1F600, which Shift-JIS cannot store");
}

// The whole session folder is searched, so leftovers of the exports that worked would be found as
// well.
TEST_F(GimpExport, RefusedExportsLeaveNoTemporaryFiles) {
    for (const auto& entry : std::filesystem::directory_iterator(session_->Path(""))) {
        const std::string name = entry.path().filename().string();
        // Both conditions are needed: colours2.pi.png also contains ".pi.", but it is a wanted
        // file and does not begin with a dot.
        EXPECT_FALSE(name[0] == '.' && name.find(".pi.") != std::string::npos) << name;
    }
}

}  // namespace
}  // namespace mirelbok::gimp_testing
