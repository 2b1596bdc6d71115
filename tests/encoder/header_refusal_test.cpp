// The encoder's header checks at their limits, a case on each side of every edge: what is
// written decodes to the picture, what is refused leaves one line of reason and no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/pi_header.h"
#include "encoder/pi_encoder.h"
#include "tests/decoder/decoder_test_support.h"
#include "tests/encoder/picture_maker.h"

namespace mirelbok::testing {
namespace {

PiEncodeOptions With(auto change) {
    PiEncodeOptions options;
    change(options);
    return options;
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The bytes of a header with no comment: a comment of n bytes makes it n bytes longer.
std::size_t BareHeaderBytes(const PiPicture& picture, PiEncodeOptions options) {
    options.comment.clear();
    Bytes file;
    std::string error;
    PiEncodeStats stats;
    EXPECT_TRUE(EncodePi(picture, options, file, error, &stats)) << error;
    return stats.headerBytes;
}

// The picture as the decoder shows it: every row twice when the file doubles them.
std::vector<std::uint8_t> Shown(const PiPicture& picture, bool doubled) {
    if (!doubled) return picture.pixels;
    std::vector<std::uint8_t> rows;
    const auto w = static_cast<std::ptrdiff_t>(picture.width);
    for (int y = 0; y < picture.height; ++y)
        for (int twice = 0; twice < 2; ++twice)
            rows.insert(rows.end(), picture.pixels.begin() + y * w,
                        picture.pixels.begin() + (y + 1) * w);
    return rows;
}

struct EdgeCase {
    std::string name;
    PiPicture picture;
    PiEncodeOptions options;
    const char* refusal;  // a phrase of the reason, or null when the file is written
};

void ExpectEdge(const EdgeCase& c) {
    SCOPED_TRACE(c.name);
    Bytes file{1, 2, 3};
    std::string error;
    const bool written = EncodePi(c.picture, c.options, file, error);
    if (c.refusal) {
        EXPECT_FALSE(written);
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(file.empty());
        return;
    }
    ASSERT_TRUE(written) << error;
    const DecodedPicture decoded = DecodeBytes(file);
    ASSERT_TRUE(decoded.created) << "status " << decoded.report.status;
    EXPECT_TRUE(decoded.report.complete);
    EXPECT_FALSE(decoded.report.header.hasDmy);
    EXPECT_EQ(decoded.report.header.textLength, c.options.comment.size() + 1)
        << "the comment and its end-of-text mark";
    // A halved picture comes back as it was given; one stored with the aspect pair 2, 1 and
    // all its rows is shown with every row twice.
    const bool doubled = decoded.report.header.doubleRows && !c.options.halveRows;
    EXPECT_TRUE(SamePixels(decoded.pixels, Shown(c.picture, doubled), c.picture.width));
}

// The decoder takes the header out of its first fill and needs the stream to begin before the
// fill's last byte: a header of 40175 bytes is the longest any reader takes.
TEST(EncoderHeaderLength, LongestHeaderIsWrittenAndOneByteMoreIsRefused) {
    struct Layout {
        const char* name;
        int planes;
        PiEncodeOptions options;
    };
    const Layout layouts[] = {
        {"16 colours", 4, {}},
        {"256 colours", 8, {}},
        {"default palette", 8, With([](auto& o) { o.defaultPalette = true; })},
        {"position and transparent blocks", 4, With([](auto& o) {
             o.x = 5;
             o.y = 6;
             o.transparent = 3;
         })},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        PiPicture picture = Draw(Drawing::Noise, 8, 4, layout.planes, 3);
        if (layout.options.defaultPalette) {
            const auto standard = DefaultPiPalette();
            picture.palette.assign(standard.begin(), standard.end());
        }
        const std::size_t bare = BareHeaderBytes(picture, layout.options);
        for (std::size_t header : {kInputBufferSize - 2, kInputBufferSize - 1, kInputBufferSize,
                                   kInputBufferSize + 1}) {
            PiEncodeOptions options = layout.options;
            options.comment.assign(header - bare, 'c');
            const bool fits = header < kInputBufferSize;
            ExpectEdge({"header of " + std::to_string(header) + " bytes", picture, options,
                        fits ? nullptr : "too long"});
            if (fits) {
                Bytes file;
                std::string error;
                ASSERT_TRUE(EncodePi(picture, options, file, error)) << error;
                EXPECT_EQ(DecodeBytes(file).report.header.pixelStart, header);
            }
        }
    }
}

// Readers take a comment that begins with "DMY" for a block of their own, so such a comment
// is refused; two letters of it, or the letters later, are a comment like any other.
TEST(EncoderHeaderComment, DmyAtTheStartIsRefusedFromThreeLetters) {
    const PiPicture picture = Draw(Drawing::Pattern, 8, 4, 4, 1);
    auto comment = [](const char* text) {
        return With([text](auto& o) { o.comment = Text(text); });
    };
    const EdgeCase cases[] = {
        {"DMY", picture, comment("DMY"), "DMY"},
        {"DMY and more", picture, comment("DMY1"), "DMY"},
        {"DM", picture, comment("DM"), nullptr},
        {"D", picture, comment("D"), nullptr},
        {"DMX", picture, comment("DMX"), nullptr},
        {"dmy", picture, comment("dmy"), nullptr},
        {"DMY later", picture, comment("xDMY"), nullptr},
    };
    for (const EdgeCase& c : cases) ExpectEdge(c);
}

TEST(EncoderHeaderSize, WidthsAndHeightsAtTheirLimits) {
    auto flat = [](int width, int height) { return Draw(Drawing::Flat, width, height, 4, 2); };
    auto noisy = [](int width, int height) { return Draw(Drawing::Noise, width, height, 4, 2); };
    const PiEncodeOptions doubled = With([](auto& o) { o.aspect = {2, 1}; });
    const PiEncodeOptions halved = With([](auto& o) { o.halveRows = true; });
    const EdgeCase cases[] = {
        {"width 1", flat(1, 4), {}, "width is 1"},
        {"width 2", noisy(2, 4), {}, nullptr},
        {"width 4096", noisy(4096, 2), {}, nullptr},
        {"width 4097", flat(4097, 2), {}, "width is 4097"},
        {"height 0", flat(8, 0), {}, "height is 0"},
        {"height 1", noisy(8, 1), {}, nullptr},
        {"height 32767", flat(2, 32767), {}, nullptr},
        {"height 32768", flat(2, 32768), {}, "height is 32768"},
        {"doubled height 16383", flat(2, 16383), doubled, nullptr},
        {"doubled height 16384", flat(2, 16384), doubled, "16383"},
        {"halved 32766 rows: 16383 stored", flat(2, 32766), halved, nullptr},
        {"halved 32768 rows: 16384 stored", flat(2, 32768), halved, "16383"},
    };
    for (const EdgeCase& c : cases) ExpectEdge(c);
}

TEST(EncoderHeaderColours, IndicesPaletteAndTransparentWithinThePlanes) {
    auto picture = [](int planes, auto change) {
        PiPicture p = Draw(Drawing::Noise, 8, 4, planes, 4);
        change(p);
        return p;
    };
    const PiPicture sixteen = Draw(Drawing::Noise, 8, 4, 4, 4);
    const PiPicture many = Draw(Drawing::Noise, 8, 4, 8, 4);
    auto transparent = [](int value) {
        return With([value](auto& o) { o.transparent = static_cast<std::uint16_t>(value); });
    };
    const EdgeCase cases[] = {
        {"index 15 of 16", picture(4, [](auto& p) { p.pixels[3] = 15; }), {}, nullptr},
        {"index 16 of 16", picture(4, [](auto& p) { p.pixels[3] = 16; }), {}, "index 16"},
        {"index 255 of 256", picture(8, [](auto& p) { p.pixels[3] = 255; }), {}, nullptr},
        {"16 palette entries", picture(4, [](auto& p) { p.palette.resize(48, 7); }), {}, nullptr},
        {"17 palette entries", picture(4, [](auto& p) { p.palette.resize(51, 7); }), {}, "more than 16"},
        {"256 palette entries", picture(8, [](auto& p) { p.palette.resize(768, 7); }), {}, nullptr},
        {"257 palette entries", picture(8, [](auto& p) { p.palette.resize(771, 7); }), {}, "more than 256"},
        {"transparent 15 of 16", sixteen, transparent(15), nullptr},
        {"transparent 16 of 16", sixteen, transparent(16), "transparent colour 16"},
        {"transparent 255 of 256", many, transparent(255), nullptr},
        {"transparent 256 of 256", many, transparent(256), "transparent colour 256"},
    };
    for (const EdgeCase& c : cases) ExpectEdge(c);
}

}  // namespace
}  // namespace mirelbok::testing
