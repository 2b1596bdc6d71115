// Open -> export -> open in GIMP keeps a PI file's pixels, colours in their order, comment,
// position, aspect pair, tag and transparent colour; file-pi-save2's settings land in the file
// and become the last values that a plain non-interactive export takes; the open dialog's
// preview procedure and GIMP's choice of the plug-in by the file's first bytes.
#include <memory>

#include <gtest/gtest.h>
#include <mirelbok/pi.h>

#include "tests/plugins/gimp/gimp_harness.h"

namespace mirelbok::gimp_testing {
namespace {

// Builds one long Scheme script, runs GIMP on it once for the whole suite, and lets each test
// examine the outcome. SetUpTestSuite fills the shared session_ and run_; the tests then look up
// the script's result lines by their first two words and read the files it saved under the
// session's folder. Written files are judged without GIMP, through pitool and through the
// library's own decoder in Decode. The order of the script's saves matters, because a plain export
// takes settings from the save before it. The tests do not depend on one another.
struct Source {
    const char* name;
    std::string path;
};

// Each name serves as the second word of a result line and as the stem of the written files, so
// names must be unique and free of spaces. The set-up and the round-trip test both call this and
// so walk the same list.
std::vector<Source> Sources() {
    const std::string samples = MIRELBOK_GIMP_SAMPLES_DIR;
    const std::string conformance = MIRELBOK_GIMP_CONFORMANCE_DIR;
    return {
        {"scene16", samples + "/scene16.pi"},          // Shift-JIS comment
        {"gradient256", samples + "/gradient256.pi"},  // 256 colours
        {"doubled16", samples + "/doubled16.pi"},      // rows doubled
        {"sprite16", samples + "/sprite16.pi"},        // position, transparent colour 0
        {"all_header_features", conformance + "/064_all_header_features.PI"},
        {"transparent_9", conformance + "/057_ext_transparent_3_then_9.PI"},
    };
}

// The fields of pitool info that a round trip keeps. The comment is compared as text: a file
// without one comes back with an empty one (the encoder always writes the end mark).
const char* kKeptFields[] = {"size", "planes", "aspect", "position", "transparent", "reserved"};

// Empty `indices` mean that the file could not be probed or decoded.
struct Decoded {
    mirelbok_pi_info info{};
    Bytes indices, palette;
    std::string comment;
};

// Works on indices and not on finished colours, so a copy that looks the same but has renumbered
// colours still counts as different.
Decoded Decode(const std::string& path) {
    Decoded d;
    const Bytes file = ReadBytes(path);
    if (mirelbok_pi_probe(file.data(), file.size(), &d.info) != MIRELBOK_OK) return d;
    // The width is widened first so that the product is computed in size_t and not in a narrower
    // type.
    d.indices.assign(std::size_t{d.info.width} * d.info.height, 0);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, d.indices.data(), d.info.width,
                            d.indices.size(), {}};
    if (mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr) != MIRELBOK_OK)
        d.indices.clear();
    // Cut to the colours the file declares, 48 bytes for 16 of them, so a changed number of
    // colours also shows up as a difference.
    d.palette.assign(image.palette, image.palette + 3 * d.info.colours);
    // The buffer is one byte larger than the reported size, then shrunk to the length the call
    // returns, which leaves only the text to compare.
    d.comment.resize(d.info.comment_utf8_size + 1);
    d.comment.resize(mirelbok_pi_comment_utf8(&d.info, d.comment.data(), d.comment.size()));
    return d;
}

// GIMP is started once here for the whole suite, not once per test, so a new case needs both a
// piece of script in the set-up and a test that reads its result line.
class GimpRoundTrip : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        session_ = std::make_unique<GimpSession>();
        std::string script;
        // Gives a path in the scratch folder as a quoted Scheme literal, ready to paste into the
        // script; session_ must already exist.
        const auto at = [](const std::string& name) { return SchemeString(session_->Path(name)); };
        // Returns the value of a `try`, so a failed export becomes a line in the results and does
        // not end the script.
        script += "(define (export-pi img path) (try (lambda () (gimp-file-save RUN-NONINTERACTIVE img"
                  " (car (gimp-image-get-active-drawable img)) path path))))\n";
        // Source to .1.pi, then .1.pi to .2.pi, so a loss that appears only on the second trip is
        // seen too. The "ok" line vouches for the first load and export; the second pair is judged
        // by the .2.pi file. These exports come before any file-pi-save2 call, whose renumbering
        // they would otherwise take over.
        for (const Source& s : Sources()) {
            const std::string name = SchemeString(s.name);
            script += "(let ((a (load-pi " + SchemeString(s.path) + ")))\n"
                      "  (if (failed? a) (say \"trip \" " + name + " \" failed \" (failure-text a))\n"
                      "    (let ((e (export-pi a " + at(std::string(s.name) + ".1.pi") + ")))\n"
                      "      (if (failed? e) (say \"trip \" " + name + " \" failed \" (failure-text e))\n"
                      "        (let ((b (load-pi " + at(std::string(s.name) + ".1.pi") + ")))\n"
                      "          (export-pi b " + at(std::string(s.name) + ".2.pi") + ")\n"
                      "          (say \"trip \" " + name + " \" ok\"))))))\n";
        }
        // Every setting through file-pi-save2 on a picture whose rows come in pairs, then a
        // plain export of another picture: it takes the effort and renumbering just used.
        script += "(define (paired) (let* ((img (car (gimp-image-new 16 8 INDEXED)))\n"
                  "    (layer (car (gimp-layer-new img 16 8 INDEXED-IMAGE \"p\" 100 LAYER-MODE-NORMAL))))\n"
                  "  (gimp-image-set-colormap img 48 (list->vector (let loop ((i 0) (acc '()))\n"
                  "    (if (= i 48) (reverse acc) (loop (+ i 1) (cons (modulo (* i 53) 256) acc))))))\n"
                  "  (gimp-image-insert-layer img layer 0 0)\n"
                  "  (let loop ((i 0)) (when (< i 128)\n"
                  "    (gimp-drawable-set-pixel layer (modulo i 16) (quotient i 16) 1\n"
                  "      (vector (modulo (* 7 (+ (modulo i 16) (quotient (quotient i 16) 2))) 15)))\n"
                  "    (loop (+ i 1))))\n"
                  "  img))\n"
                  "(define (save2 img path comment position x y halve effort renumber)\n"
                  "  (try (lambda () (file-pi-save2 RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img))\n"
                  "    path path comment position x y halve effort renumber))))\n"
                  "(define (report name r) (if (failed? r) (say \"save \" name \" failed \" (failure-text r))\n"
                  "  (say \"save \" name \" ok\")))\n";
        // In order after the path: comment, position on, x, y, halve on, effort 2, renumber off.
        // The coordinates are the two ends of the signed 16-bit range.
        script += "(report \"settings\" (save2 (paired) " + at("settings.pi") +
                  " \"ヘッダ comment\" 1 -32768 32767 1 2 0))\n";
        // The layer is cut to 7 rows along with the image, since the export is handed the layer.
        script += "(report \"halve_odd\" (let ((img (paired))) (gimp-image-resize img 16 7 0 0)\n"
                  "  (gimp-layer-resize-to-image-size (car (gimp-image-get-active-drawable img)))\n"
                  "  (save2 img " + at("halve_odd.pi") + " \"\" 0 0 0 1 1 0)))\n";
        // `paired` gives a pixel the index 7 * (x + y / 2) mod 15 with y / 2 rounded down, so rows
        // 4 and 5 start out equal. At x = 3 both hold 7 * 5 mod 15 = 5; setting row 5 to 14 breaks
        // just that pair.
        script += "(report \"halve_unequal\" (let ((img (paired)))\n"
                  "  (gimp-drawable-set-pixel (car (gimp-image-get-active-drawable img)) 3 5 1 (vector 14))\n"
                  "  (save2 img " + at("halve_unequal.pi") + " \"\" 0 0 0 1 1 0)))\n";
        // Each plain export must directly follow the save whose settings it should inherit. Every
        // call builds a new picture, so the setting cannot travel with the image. The pair without
        // renumbering comes last, which leaves it off for the edited picture exported next, whose
        // indices a test compares.
        script += "(report \"renumbered\" (save2 (paired) " + at("renumbered.pi") + " \"\" 0 0 0 0 0 1))\n"
                  "(report \"renumbered_last\" (export-pi (paired) " + at("renumbered_last.pi") + "))\n"
                  "(report \"kept\" (save2 (paired) " + at("kept.pi") + " \"\" 0 0 0 0 0 0))\n"
                  "(report \"kept_last\" (export-pi (paired) " + at("kept_last.pi") + "))\n";
        // A doubled picture edited so that two rows of a pair differ: it can no longer be
        // stored halved.
        script += "(let ((img (car (gimp-file-load RUN-NONINTERACTIVE " +
                  SchemeString(std::string(MIRELBOK_GIMP_SAMPLES_DIR) + "/doubled16.pi") + " \"x\"))))\n"
                  "  (gimp-drawable-set-pixel (car (gimp-image-get-active-drawable img)) 10 7 1 (vector 3))\n"
                  "  (report \"unpaired\" (export-pi img " + at("unpaired.pi") + ")))\n";
        // The preview procedure, and GIMP finding the plug-in by "Pi" in a file of another name.
        script += "(let ((t (try (lambda () (file-pi-load-thumb " +
                  SchemeString(std::string(MIRELBOK_GIMP_SAMPLES_DIR) + "/sprite16.pi") + " 128)))))\n"
                  "  (if (failed? t) (say \"thumb sprite failed \" (failure-text t))\n"
                  "    (say \"thumb sprite ok \" (cadr t) \" \" (caddr t) \" \" (cadddr t) \" \"\n"
                  "         (car (gimp-image-width (car t))))))\n";
        // Has to be written before Run starts GIMP. The name has no .pi ending, so the choice of
        // loader cannot rest on it.
        WriteBytes(session_->Path("picture.dat"),
                   ReadBytes(std::string(MIRELBOK_GIMP_SAMPLES_DIR) + "/scene16.pi"));
        script += "(let ((r (load-pi " + at("picture.dat") + ")))\n"
                  "  (if (failed? r) (say \"magic picture.dat failed \" (failure-text r))\n"
                  "    (say \"magic picture.dat ok \" (car (gimp-image-width r)) \" \" (car (gimp-image-height r)))))\n";
        run_ = session_->Run(script);
    }
    // Destroying the session removes the scratch folder, so the written files are gone once the
    // suite ends.
    static void TearDownTestSuite() { session_.reset(); }

    static std::unique_ptr<GimpSession> session_;
    // Kept for its exit status and error output, which explain a GIMP that broke down as a whole.
    static ProcessResult run_;
};

std::unique_ptr<GimpSession> GimpRoundTrip::session_;
ProcessResult GimpRoundTrip::run_;

TEST_F(GimpRoundTrip, KeepsEveryFieldAndPixel) {
    ASSERT_EQ(run_.exitCode, 0) << run_.err;
    for (const Source& s : Sources()) {
        SCOPED_TRACE(s.name);
        // A sample missing from the results comes back without words, which the size check below
        // catches before words[2] is read.
        const ResultLine line = session_->Result("trip", s.name);
        ASSERT_GE(line.words.size(), 3u);
        ASSERT_EQ(line.words[2], "ok") << line.message;
        const auto original = PitoolInfo(s.path);
        const Decoded source = Decode(s.path);
        // If neither file could be decoded, two empty vectors would compare equal and the test
        // would pass on nothing.
        ASSERT_FALSE(source.indices.empty());
        // Both generations are compared with the source and not with each other, so a change made
        // on the first trip cannot hide by staying the same on the second.
        for (const char* step : {".1.pi", ".2.pi"}) {
            const std::string path = session_->Path(std::string(s.name) + step);
            const auto written = PitoolInfo(path);
            // at() throws when pitool printed no such field, so an unreadable copy fails the test.
            for (const char* field : kKeptFields)
                EXPECT_EQ(written.at(field), original.at(field)) << step << " " << field;
            const Decoded copy = Decode(path);
            EXPECT_EQ(copy.palette, source.palette) << step << ": the colours or their order";
            EXPECT_TRUE(copy.indices == source.indices) << step << ": the pixels";
            EXPECT_EQ(copy.comment, source.comment) << step;
        }
    }
}

// Checks the fields of settings.pi against the arguments given to save2 in the set-up.
TEST_F(GimpRoundTrip, Save2WritesEverySetting) {
    const ResultLine line = session_->Result("save", "settings");
    ASSERT_GE(line.words.size(), 3u);
    ASSERT_EQ(line.words[2], "ok") << line.message;
    const auto info = PitoolInfo(session_->Path("settings.pi"));
    // Halving keeps one row of each pair, so the 8 rows of the picture are stored as 4.
    EXPECT_EQ(info.at("size"), "16 x 4 (shown as 16 x 8: every row doubled)");
    EXPECT_EQ(info.at("aspect"), "2, 1 (rows doubled)");
    EXPECT_EQ(info.at("position"), "x -32768, y 32767");
    // The length counts UTF-8 bytes: two quotes, nine for the three kana, one space and seven for
    // "comment" make 19. Whatever pitool prints after the closing quote is ignored.
    EXPECT_EQ(info.at("comment").substr(0, 19), "\"ヘッダ comment\"");
    // The tag is not among the arguments of file-pi-save2; the plug-in supplies it.
    EXPECT_EQ(info.at("reserved"), "4D 52 42 4B (\"MRBK\")");
    RgbaPicture picture;
    std::string error;
    ASSERT_TRUE(PitoolConvert(session_->Path("settings.pi"), session_->Path("settings.png"), picture,
                              error)) << error;
    // The converted PNG has the rows as shown, 8, and not the 4 that are stored.
    EXPECT_EQ(picture.height, 8u) << "shown rows";
}

// The sentences are searched for within the message, so text GIMP puts around them does not
// matter. Rows are counted from 0 in them.
TEST_F(GimpRoundTrip, HalvingNeedsRowsInEqualPairs) {
    const struct {
        const char* name;
        const char* sentence;
    } cases[] = {
        {"halve_odd", "the picture's 7 rows cannot be halved: the number of rows is odd"},
        {"halve_unequal", "the picture's rows cannot be halved: rows 4 and 5 differ"},
    };
    for (const auto& c : cases) {
        const ResultLine line = session_->Result("save", c.name);
        ASSERT_GE(line.words.size(), 3u);
        EXPECT_EQ(line.words[2], "failed");
        EXPECT_NE(line.message.find(c.sentence), std::string::npos) << line.message;
        // A refused save must not leave a file behind, not even a partial one.
        EXPECT_FALSE(FileExists(session_->Path(std::string(c.name) + ".pi")));
    }
}

// The script changed one pixel in row 7, the partner of row 6, so storing one row for both would
// lose either the edit or the original.
TEST_F(GimpRoundTrip, DoubledPictureWhoseRowsNoLongerPairIsStoredWhole) {
    const ResultLine line = session_->Result("save", "unpaired");
    ASSERT_GE(line.words.size(), 3u);
    ASSERT_EQ(line.words[2], "ok") << line.message;
    const auto info = PitoolInfo(session_->Path("unpaired.pi"));
    EXPECT_EQ(info.at("size"), "320 x 200");
    EXPECT_EQ(info.at("aspect"), "0, 0 (rows not doubled)");
    mirelbok_pi_info header;
    const Bytes file = ReadBytes(session_->Path("unpaired.pi"));
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &header), MIRELBOK_OK);
    Bytes indices(std::size_t{320} * 200);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, indices.data(), 320, indices.size(), {}};
    ASSERT_EQ(mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr), MIRELBOK_OK);
    // Row 7, column 10 is index 7 * 320 + 10 = 2250, where the script set colour 3.
    EXPECT_EQ(indices[7 * 320 + 10], 3);
    EXPECT_EQ(indices[6 * 320 + 10], Decode(std::string(MIRELBOK_GIMP_SAMPLES_DIR) + "/doubled16.pi").indices[6 * 320 + 10]);
}

// Compares whole files byte for byte: an export without settings must match the save2 just before
// it.
TEST_F(GimpRoundTrip, NonInteractiveExportTakesTheLastValues) {
    for (const char* name : {"renumbered", "renumbered_last", "kept", "kept_last"}) {
        const ResultLine line = session_->Result("save", name);
        ASSERT_GE(line.words.size(), 3u);
        ASSERT_EQ(line.words[2], "ok") << name << ": " << line.message;
    }
    const Bytes renumbered = ReadBytes(session_->Path("renumbered.pi"));
    const Bytes kept = ReadBytes(session_->Path("kept.pi"));
    // If both settings gave the same bytes, the two comparisons below would hold whichever values
    // were used, so the test stops here.
    ASSERT_NE(renumbered, kept) << "renumbering changes nothing in this picture";
    EXPECT_EQ(ReadBytes(session_->Path("renumbered_last.pi")), renumbered);
    EXPECT_EQ(ReadBytes(session_->Path("kept_last.pi")), kept);
}

TEST_F(GimpRoundTrip, PreviewAndChoiceByContent) {
    const ResultLine thumb = session_->Result("thumb", "sprite");
    // A good line is "thumb sprite ok" plus four numbers, seven words; a failed one stops at
    // three, and the message then gives the reason.
    ASSERT_EQ(thumb.words.size(), 7u) << thumb.message;
    EXPECT_EQ(thumb.words[2], "ok");
    EXPECT_EQ(thumb.words[3], "64");
    EXPECT_EQ(thumb.words[4], "64");
    EXPECT_EQ(thumb.words[5], "5") << "INDEXEDA-IMAGE: the transparent colour is alpha";
    EXPECT_EQ(thumb.words[6], "64");
    // Words 3 and 4 are the width and height of the loaded image, which show that picture.dat was
    // really opened as a picture.
    const ResultLine magic = session_->Result("magic", "picture.dat");
    ASSERT_EQ(magic.words.size(), 5u) << magic.message;
    EXPECT_EQ(magic.words[3], "640");
    EXPECT_EQ(magic.words[4], "400");
}

}  // namespace
}  // namespace mirelbok::gimp_testing
