// The face's encode: round trips through mirelbok_pi_decode, every option, the message buffer,
// invalid arguments and a failing write function.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// A picture of indices with its rows `stride` bytes apart; the bytes between rows hold
// `padding`, which no encode may take for pixels.
struct Picture {
    int width = 0;
    int height = 0;
    int planes = 4;
    // Counted in bytes, which is also pixels, since each pixel takes one byte whatever the number
    // of planes.
    std::size_t stride = 0;
    std::vector<std::uint8_t> rows;     // stride x height
    std::vector<std::uint8_t> indices;  // width x height
    std::vector<std::uint8_t> palette;  // 3 x 2^planes

    // Builds random pixels and spreads them out by stride: a width of 33 with 7 extra gives a
    // stride of 40, so row 2 starts at byte 80. The default padding 0xFF is no index of a 4-plane
    // picture, so an encode that read it would be refused; with 8 planes it would come back as
    // wrong pixels.
    Picture(int w, int h, int p, unsigned seed, std::size_t extra = 0, std::uint8_t padding = 0xFF)
        : width(w), height(h), planes(p), stride(w + extra), indices(RandomPixels(w, h, p, seed)),
          palette(TestPalette(p)) {
        rows.assign(stride * h, padding);
        for (int r = 0; r < h; ++r)
            std::copy_n(indices.begin() + r * w, w, rows.begin() + r * stride);
    }
    // Takes given pixels, width x height of them, without padding. Members are initialised in the
    // order they are declared, so rows copies the pixels before indices moves them away. Declaring
    // indices ahead of rows would leave rows empty.
    explicit Picture(int w, int h, int p, std::vector<std::uint8_t> pixels)
        : width(w), height(h), planes(p), stride(w), rows(pixels), indices(std::move(pixels)),
          palette(TestPalette(p)) {}

    // The result only points into this Picture, which must outlive its use. A temporary Picture in
    // the argument of a call is fine, since it lives until the whole expression has ended.
    mirelbok_pi_picture Face() const {
        return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                static_cast<std::uint32_t>(planes), rows.data(), stride, palette.data()};
    }
};

struct Encoded {
    int32_t status = MIRELBOK_INVALID_ARGUMENT;
    Bytes file;
    std::string message;
};

// Encodes into a block from the library, checks what holds for both outcomes and copies the file
// out. Success means a block and an empty message; failure means a null block, size 0 and a
// message that is not empty. Tests therefore need to check only what is particular to them.
Encoded ToMemory(const mirelbok_pi_picture& picture, const mirelbok_pi_encode_options* options) {
    Encoded encoded;
    // The pointer and the size start with values that are neither null nor 0, so a failing encode
    // must have reset them for the checks below to pass.
    std::uint8_t* file = reinterpret_cast<std::uint8_t*>(&encoded);
    std::size_t size = 12345;
    char message[512];
    // Without this filling, a zero byte left on the stack could hide a missing terminator.
    std::memset(message, '#', sizeof message);
    encoded.status = mirelbok_pi_encode_to_memory(&picture, options, &file, &size, message, sizeof message);
    EXPECT_NE(std::memchr(message, '\0', sizeof message), nullptr) << "the message is not zero-terminated";
    encoded.message = message;
    if (encoded.status == MIRELBOK_OK) {
        EXPECT_NE(file, nullptr);
        if (file) encoded.file.assign(file, file + size);
        EXPECT_EQ(encoded.message, "") << "a message for a successful encode";
    } else {
        EXPECT_EQ(file, nullptr) << "a failed encode left a block";
        EXPECT_EQ(size, 0u);
        EXPECT_FALSE(encoded.message.empty()) << "a refusal without a message";
    }
    // The block belongs to the caller and is given back through the library's own function. After
    // a failure the pointer is null, which mirelbok_free accepts.
    mirelbok_free(file);
    return encoded;
}

// Collects the pieces a write function is handed.
struct Collector {
    Bytes file;
    int calls = 0;
    int failAt = 0;  // the call that returns nonzero; 0: none

    // Appends the piece and returns 0 to go on. The failing call is counted but its bytes are not
    // kept, so calls shows exactly where the encode stopped.
    static int Write(void* user, const std::uint8_t* bytes, std::size_t size) {
        auto& collector = *static_cast<Collector*>(user);
        ++collector.calls;
        if (collector.calls == collector.failAt) return 1;
        collector.file.insert(collector.file.end(), bytes, bytes + size);
        return 0;
    }
};

// The same encode through a write function. The file holds whatever pieces arrived, also when the
// encode fails later, and the collector stays with the caller so that its calls can be counted.
Encoded ThroughWrite(const mirelbok_pi_picture& picture, const mirelbok_pi_encode_options* options,
                     Collector& collector) {
    Encoded encoded;
    char message[512];
    encoded.status = mirelbok_pi_encode(&picture, options, &Collector::Write, &collector, message, sizeof message);
    encoded.message = message;
    encoded.file = collector.file;
    return encoded;
}

// Built from the stored size, not up to a zero byte, so the end-of-text mark is part of the
// result.
std::string StoredComment(const mirelbok_pi_info& info) {
    return std::string(reinterpret_cast<const char*>(info.comment), info.comment_size);
}

FaceDecode Decode(const Bytes& file) {
    return DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes);
}

// Decoded palettes have room for 256 colours, with zeros after the picture's own. For 4 planes
// that is 48 bytes of colours and 720 zeros.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> colours) {
    colours.resize(768, 0);
    return colours;
}

struct RoundTripCase {
    const char* name;
    int width, height, planes;
    // Bytes between the end of one row and the start of the next.
    std::size_t strideExtra;
};

class EncodeRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Encodes each picture with default options by both routes, requires the same file from both, and
// decodes it once.
TEST_P(EncodeRoundTripTest, EveryPixelAndColourComesBack) {
    const RoundTripCase& c = GetParam();
    const Picture picture(c.width, c.height, c.planes, 50 + c.width, c.strideExtra);
    const Encoded memory = ToMemory(picture.Face(), nullptr);
    ASSERT_EQ(memory.status, MIRELBOK_OK) << memory.message;
    Collector collector;
    const Encoded written = ThroughWrite(picture.Face(), nullptr, collector);
    ASSERT_EQ(written.status, MIRELBOK_OK) << written.message;
    EXPECT_GE(collector.calls, 1);
    // With the two files equal, the decode below vouches for both routes.
    EXPECT_EQ(written.file, memory.file) << "the write function was handed another file";

    const FaceDecode decoded = Decode(memory.file);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    EXPECT_EQ(decoded.report.complete, 1);
    EXPECT_EQ(decoded.info.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(decoded.info.height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(decoded.info.planes, static_cast<std::uint32_t>(c.planes));
    EXPECT_EQ(decoded.info.doubled, 0);
    EXPECT_EQ(decoded.info.x, 0);
    EXPECT_EQ(decoded.info.y, 0);
    EXPECT_EQ(decoded.info.transparent, -1);
    // No comment is given: the header holds only the end-of-text mark writers put there.
    EXPECT_EQ(decoded.comment, "\x1A");
    // The end mark is stored but left out of the text, so the comment is 1 byte as stored and 0
    // bytes as UTF-8.
    EXPECT_EQ(decoded.info.comment_utf8_size, 0u);
    EXPECT_EQ(decoded.info.default_palette, 0);
    // The tag the encoder writes when the options give none.
    EXPECT_EQ(std::memcmp(decoded.info.tag, "MRBK", 4), 0);
    // Compared with the packed indices, not the rows with their stride, so padding taken for
    // pixels would show up here.
    EXPECT_TRUE(SameBytes(decoded.pixels.data(), picture.indices.data(), picture.indices.size(), c.width));
    EXPECT_EQ(decoded.palette, Padded(picture.palette));
}

// Widths run from 2 to 4096, the narrowest and the widest accepted: kInvalidCases has 1 and 4097
// refused.
const RoundTripCase kRoundTripCases[] = {
    {"sixteen_2x1", 2, 1, 4, 0},
    {"sixteen_3x7", 3, 7, 4, 0},
    {"sixteen_97x61", 97, 61, 4, 0},
    {"sixteen_stride_longer", 33, 20, 4, 7},
    {"sixteen_640x400", 640, 400, 4, 0},
    {"colours256_2x2", 2, 2, 8, 0},
    {"colours256_83x70", 83, 70, 8, 0},
    {"colours256_stride_longer", 51, 9, 8, 13},
    {"colours256_4096_wide", 4096, 3, 8, 0},
};

INSTANTIATE_TEST_SUITE_P(Pictures, EncodeRoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeOptionsTest, Defaults) {
    mirelbok_pi_encode_options options;
    // Filled with a pattern first, so a field the function failed to set would not happen to hold
    // its default.
    std::memset(&options, 0x5A, sizeof options);
    mirelbok_pi_encode_defaults(&options);
    EXPECT_EQ(options.has_position, 0);
    EXPECT_EQ(options.transparent, -1);
    EXPECT_EQ(options.aspect[0], 0);
    EXPECT_EQ(options.aspect[1], 0);
    EXPECT_EQ(options.halve, 0);
    EXPECT_EQ(options.comment, nullptr);
    EXPECT_EQ(options.comment_size, 0u);
    EXPECT_EQ(options.comment_utf8, nullptr);
    EXPECT_EQ(options.default_palette, 0);
    EXPECT_EQ(options.renumber, 0);
    EXPECT_EQ(options.effort, 1);
    EXPECT_EQ(options.has_tag, 0);
    // A null pointer must be tolerated; there is no result to check, only that the call returns.
    mirelbok_pi_encode_defaults(nullptr);
}

// Options have to start here and not from zeros: a zeroed struct would make index 0 transparent
// and choose effort 0 in place of 1.
mirelbok_pi_encode_options Defaults() {
    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    return options;
}

TEST(EncodeOptionsTest, Position) {
    const Picture picture(20, 10, 4, 60);
    mirelbok_pi_encode_options options = Defaults();
    options.has_position = 1;
    // A negative value shows that the position is stored with its sign.
    options.x = -5;
    options.y = 400;
    const FaceDecode decoded = Decode(ToMemory(picture.Face(), &options).file);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    EXPECT_EQ(decoded.info.x, -5);
    EXPECT_EQ(decoded.info.y, 400);
    EXPECT_EQ(decoded.pixels, picture.indices);

    // The values -5 and 400 are still in the options, so reading back 0 shows that the flag alone
    // decides.
    options.has_position = 0;  // x and y are not stored then
    const FaceDecode without = Decode(ToMemory(picture.Face(), &options).file);
    EXPECT_EQ(without.info.x, 0);
    EXPECT_EQ(without.info.y, 0);
}

struct TransparentCase {
    const char* name;
    int planes;
    int32_t transparent;
    bool stored;  // false: refused, since no pixel of the picture can have that index
};

class EncodeTransparentTest : public ::testing::TestWithParam<TransparentCase> {};

// Accepted values must come back unchanged with the pixels untouched. Refused ones must carry a
// message that speaks of colours, which tells this refusal from others with the same status.
TEST_P(EncodeTransparentTest, StoredAsGiven) {
    const Picture picture(20, 10, GetParam().planes, 61);
    mirelbok_pi_encode_options options = Defaults();
    options.transparent = GetParam().transparent;
    const Encoded encoded = ToMemory(picture.Face(), &options);
    if (!GetParam().stored) {
        EXPECT_EQ(encoded.status, MIRELBOK_ENCODE_REFUSED);
        EXPECT_NE(std::string(encoded.message).find("colours"), std::string::npos) << encoded.message;
        return;
    }
    ASSERT_EQ(encoded.status, MIRELBOK_OK) << encoded.message;
    const FaceDecode decoded = Decode(encoded.file);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    EXPECT_EQ(decoded.info.transparent, GetParam().transparent);
    EXPECT_EQ(decoded.pixels, picture.indices);
}

// The limit is the number of colours: 15 is the last index with 4 planes and 255 with 8. Values
// such as 256 and 65534 are refused by the encoder, while -2 and 65535 already fail as invalid
// arguments in kInvalidCases.
const TransparentCase kTransparentCases[] = {
    {"none", 4, -1, true},
    {"index_0", 4, 0, true},
    {"index_15", 4, 15, true},
    {"index_16_of_16", 4, 16, false},
    {"index_255", 8, 255, true},
    {"value_256", 8, 256, false},
    {"value_65534", 8, 65534, false},
};

INSTANTIATE_TEST_SUITE_P(Values, EncodeTransparentTest, ::testing::ValuesIn(kTransparentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeOptionsTest, Aspect) {
    const Picture picture(20, 10, 4, 62);
    // None of these pairs is 2 to 1, the aspect that doubles rows, so the height must stay as it
    // is.
    for (const auto& pair : {std::pair<int, int>{1, 2}, {3, 4}, {2, 2}}) {
        mirelbok_pi_encode_options options = Defaults();
        options.aspect[0] = static_cast<std::uint8_t>(pair.first);
        options.aspect[1] = static_cast<std::uint8_t>(pair.second);
        const FaceDecode decoded = Decode(ToMemory(picture.Face(), &options).file);
        ASSERT_EQ(decoded.status, MIRELBOK_OK);
        EXPECT_EQ(decoded.info.aspect[0], pair.first);
        EXPECT_EQ(decoded.info.aspect[1], pair.second);
        EXPECT_EQ(decoded.info.doubled, 0);
        EXPECT_EQ(decoded.pixels, picture.indices);
    }
}

// A picture whose rows come in equal pairs.
std::vector<std::uint8_t> PairedRows(int width, int height, int planes, unsigned seed) {
    // The height must be even, since half of it is drawn at random and each row is then added
    // twice. For 21 x 10 that makes 5 random rows, with row r landing at 2r and 2r + 1.
    const std::vector<std::uint8_t> half = RandomPixels(width, height / 2, planes, seed);
    std::vector<std::uint8_t> pixels;
    for (int r = 0; r < height / 2; ++r)
        for (int copy = 0; copy < 2; ++copy)
            pixels.insert(pixels.end(), half.begin() + r * width, half.begin() + (r + 1) * width);
    return pixels;
}

// The file must hold half the rows and be marked 2 to 1, so that decoding doubles them back into
// the full picture. With 10 rows, 5 are stored and 10 come back; the tallest case stores 16383 of
// 32766.
TEST(EncodeOptionsTest, HalveStoresEveryOtherRow) {
    for (const auto& [width, height] : {std::pair<int, int>{21, 10}, {2, 2}, {2, 32766}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Picture picture(width, height, 4, PairedRows(width, height, 4, 63));
        mirelbok_pi_encode_options options = Defaults();
        options.halve = 1;
        const Encoded encoded = ToMemory(picture.Face(), &options);
        ASSERT_EQ(encoded.status, MIRELBOK_OK) << encoded.message;
        const FaceDecode decoded = Decode(encoded.file);
        ASSERT_EQ(decoded.status, MIRELBOK_OK);
        EXPECT_EQ(decoded.info.doubled, 1);
        EXPECT_EQ(decoded.info.aspect[0], 2);
        EXPECT_EQ(decoded.info.aspect[1], 1);
        EXPECT_EQ(decoded.info.stored_height, static_cast<std::uint32_t>(height / 2));
        EXPECT_EQ(decoded.info.height, static_cast<std::uint32_t>(height));
        EXPECT_TRUE(SameBytes(decoded.pixels.data(), picture.indices.data(), picture.indices.size(), width));
    }
}

TEST(EncodeOptionsTest, HalveIsRefusedUnlessRowsComeInPairs) {
    mirelbok_pi_encode_options options = Defaults();
    options.halve = 1;
    std::vector<std::uint8_t> pixels = PairedRows(10, 8, 4, 64);
    // Flipping the lowest bit keeps the index within 0 to 15, so the refusal can only come from
    // the unequal pair.
    pixels[3 * 10 + 4] ^= 1;  // row 3 no longer equals row 2
    const Encoded differ = ToMemory(Picture(10, 8, 4, pixels).Face(), &options);
    EXPECT_EQ(differ.status, MIRELBOK_ENCODE_REFUSED);
    // The message has to contain the number 2, the first row of the pair that differs.
    EXPECT_NE(differ.message.find("2"), std::string::npos) << differ.message;

    // All pixels are alike here, so the odd height is the only thing left to refuse.
    const Encoded odd = ToMemory(Picture(10, 7, 4, std::vector<std::uint8_t>(70, 1)).Face(), &options);
    EXPECT_EQ(odd.status, MIRELBOK_ENCODE_REFUSED);
}

TEST(EncodeOptionsTest, CommentAsShiftJisBytes) {
    const Picture picture(20, 10, 4, 65);
    // Two kanji of 2 bytes each, five ASCII characters and one katakana byte make 10 bytes, stored
    // as 11 with the end mark. As UTF-8 they take 6 + 5 + 3 = 14 bytes.
    const std::string comment = "\x8A\xBF\x8E\x9A abc \xB1";
    mirelbok_pi_encode_options options = Defaults();
    options.comment = reinterpret_cast<const std::uint8_t*>(comment.data());
    options.comment_size = comment.size();
    const FaceDecode decoded = Decode(ToMemory(picture.Face(), &options).file);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    EXPECT_EQ(decoded.info.comment_size, comment.size() + 1) << "the comment and its end-of-text mark";
    EXPECT_EQ(decoded.info.comment_utf8_size, 14u);
    EXPECT_EQ(decoded.pixels, picture.indices);

    // The explicit length keeps the zero byte and what follows it; without it the string would end
    // after "ab". A zero inside the comment must be refused, not taken as its end.
    const std::string withZero("ab\0cd", 5);
    options.comment = reinterpret_cast<const std::uint8_t*>(withZero.data());
    options.comment_size = withZero.size();
    EXPECT_EQ(ToMemory(picture.Face(), &options).status, MIRELBOK_ENCODE_REFUSED);
}

TEST(EncodeOptionsTest, CommentAsStoredBytesComesBack) {
    // The probe's comment is the header's bytes: checked on the encoded file directly.
    const Picture picture(20, 10, 4, 65);
    const std::string comment = "\x93\xFA\x96\x7B";
    mirelbok_pi_encode_options options = Defaults();
    // The options only point at the text, so the string has to stay alive for the encode.
    options.comment = reinterpret_cast<const std::uint8_t*>(comment.data());
    options.comment_size = comment.size();
    const Bytes file = ToMemory(picture.Face(), &options).file;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK);
    EXPECT_EQ(StoredComment(info), comment + "\x1A");
}

TEST(EncodeOptionsTest, CommentAsUtf8) {
    const Picture picture(20, 10, 4, 66);
    // 16 bytes of UTF-8 that become 10 in Shift-JIS: 4 for the kanji, 4 for the ASCII part and 1
    // for each katakana.
    const std::string text = "\xE6\xBC\xA2\xE5\xAD\x97 PI \xEF\xBD\xB6\xEF\xBE\x80";  // 漢字 PI ｶﾀ
    mirelbok_pi_encode_options options = Defaults();
    options.comment_utf8 = text.c_str();
    const Bytes file = ToMemory(picture.Face(), &options).file;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &info), MIRELBOK_OK);
    EXPECT_EQ(StoredComment(info), "\x8A\xBF\x8E\x9A PI \xB6\xC0\x1A");
    // The reported size leaves out the terminator, hence one byte more.
    std::vector<char> back(info.comment_utf8_size + 1);
    EXPECT_EQ(mirelbok_pi_comment_utf8(&info, back.data(), back.size()), text.size());
    EXPECT_EQ(std::string(back.data()), text);
}

TEST(EncodeOptionsTest, CommentThatShiftJisCannotHold) {
    const Picture picture(20, 10, 4, 67);
    mirelbok_pi_encode_options options = Defaults();
    options.comment_utf8 = "smile \xF0\x9F\x98\x80";
    const Encoded emoji = ToMemory(picture.Face(), &options);
    EXPECT_EQ(emoji.status, MIRELBOK_ENCODE_REFUSED);
    // The message must name the character by its code point, so that a user can find it in the
    // text.
    EXPECT_NE(emoji.message.find("U+1F600"), std::string::npos) << emoji.message;

    // C3 opens a two-byte character, but the text ends before its second byte.
    options.comment_utf8 = "bad \xC3";  // not UTF-8
    EXPECT_EQ(ToMemory(picture.Face(), &options).status, MIRELBOK_ENCODE_REFUSED);
}

// UTF-8 at the edges of its forms and of what Shift-JIS holds: the bytes stored, or the
// character the refusal names (U+FFFD for bytes that are no UTF-8).
struct Utf8CommentCase {
    const char* name;
    const char* utf8;
    const char* stored;   // Shift-JIS, without the end mark; null when refused
    const char* refused;  // the character the message names
};

class EncodeUtf8CommentTest : public ::testing::TestWithParam<Utf8CommentCase> {};

// A case with stored bytes must give exactly those plus the end mark. A case without them must be
// refused with the character named in the message.
TEST_P(EncodeUtf8CommentTest, StoredOrRefused) {
    const Utf8CommentCase& c = GetParam();
    const Picture picture(8, 4, 4, 70);
    mirelbok_pi_encode_options options = Defaults();
    options.comment_utf8 = c.utf8;
    const Encoded encoded = ToMemory(picture.Face(), &options);
    if (!c.stored) {
        EXPECT_EQ(encoded.status, MIRELBOK_ENCODE_REFUSED);
        // The words before the code point and the comma after it make the match exact: U+1000
        // would not pass for U+10000.
        EXPECT_NE(encoded.message.find(std::string("holds ") + c.refused + ","), std::string::npos)
            << encoded.message;
        return;
    }
    ASSERT_EQ(encoded.status, MIRELBOK_OK) << encoded.message;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_probe(encoded.file.data(), encoded.file.size(), &info), MIRELBOK_OK);
    EXPECT_EQ(StoredComment(info), std::string(c.stored) + "\x1A");
}

// Several entries sit one step past a limit of UTF-8 and must be read as invalid, not as a
// character. C1 BF would be U+007F in more bytes than it needs, ED A0 80 would be the surrogate
// U+D800, and F4 90 80 80 would be U+110000. Their neighbours just inside the limits are well
// formed, so a refusal there names the character itself and not U+FFFD.
const Utf8CommentCase kUtf8CommentCases[] = {
    {"c2_first_two_byte_lead_not_in_shift_jis", "\xC2\x80", nullptr, "U+0080"},
    {"c1_overlong", "\xC1\xBF", nullptr, "U+FFFD"},
    {"lowest_two_byte_character_stored", "\xC3\x97", "\x81\x7E", nullptr},       // ×
    {"highest_two_byte_character_stored", "\xD1\x91", "\x84\x76", nullptr},      // ё
    {"e0_first_three_byte_lead", "\xE0\xA0\x80", nullptr, "U+0800"},
    {"lowest_three_byte_character_stored", "\xE2\x80\x90", "\x81\x5D", nullptr},  // ‐
    {"before_the_surrogates", "\xED\x9F\xBF", nullptr, "U+D7FF"},
    {"first_surrogate", "\xED\xA0\x80", nullptr, "U+FFFD"},
    {"last_surrogate", "\xED\xBF\xBF", nullptr, "U+FFFD"},
    {"after_the_surrogates_user_area", "\xEE\x80\x80", "\xF0\x40", nullptr},     // U+E000
    {"half_width_katakana_first_one_byte", "\xEF\xBD\xA1", "\xA1", nullptr},     // ｡
    {"half_width_katakana_last_one_byte", "\xEF\xBE\x9F", "\xDF", nullptr},      // ﾟ
    {"highest_three_byte_character_stored", "\xEF\xBF\xA5", "\x81\x8F", nullptr},  // ￥
    {"ef_bf_bf_not_in_shift_jis", "\xEF\xBF\xBF", nullptr, "U+FFFF"},
    {"first_four_byte_character", "\xF0\x90\x80\x80", nullptr, "U+10000"},
    {"largest_character", "\xF4\x8F\xBF\xBF", nullptr, "U+10FFFF"},
    {"past_the_largest_character", "\xF4\x90\x80\x80", nullptr, "U+FFFD"},
    // Bytes F5 to FF begin no UTF-8 character, whatever follows them; F5 81 89 read as a
    // three-byte form would be U+5049, a kanji Shift-JIS holds.
    {"f5_is_no_lead", "\xF5\x81\x89", nullptr, "U+FFFD"},
    {"ff_is_no_lead", "\xFF\x81\x89", nullptr, "U+FFFD"},
};

INSTANTIATE_TEST_SUITE_P(Comments, EncodeUtf8CommentTest, ::testing::ValuesIn(kUtf8CommentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeOptionsTest, CommentTooLongForTheHeader) {
    const Picture picture(20, 10, 4, 68);
    mirelbok_pi_encode_options options = Defaults();
    // Long but accepted: the decode must find the palette and pixels behind 30000 bytes of
    // comment.
    const std::string fits(30000, 'c');
    options.comment_utf8 = fits.c_str();
    const Encoded encoded = ToMemory(picture.Face(), &options);
    ASSERT_EQ(encoded.status, MIRELBOK_OK) << encoded.message;
    const FaceDecode decoded = Decode(encoded.file);
    EXPECT_EQ(decoded.info.comment_size, fits.size() + 1);
    EXPECT_EQ(decoded.info.comment_utf8_size, fits.size());
    EXPECT_EQ(decoded.pixels, picture.indices);

    // A comment of MIRELBOK_PI_PROBE_BYTES bytes is too long even before the rest of the header is
    // counted.
    const std::string tooLong(MIRELBOK_PI_PROBE_BYTES, 'c');
    options.comment_utf8 = tooLong.c_str();
    EXPECT_EQ(ToMemory(picture.Face(), &options).status, MIRELBOK_ENCODE_REFUSED);
}

TEST(EncodeOptionsTest, DefaultPalette) {
    for (const int planes : {4, 8}) {
        SCOPED_TRACE(std::to_string(planes) + " planes");
        Picture picture(30, 12, planes, 69);
        mirelbok_pi_info probed;
        // The default colours are taken from the library: a header with mode bit 0x80 is probed
        // and the palette it reports is used. That header has 8 planes, so it supplies 256
        // colours, of which the 4-plane picture uses the first 16, 3 << 4 = 48 bytes.
        PiHeaderFields fields = PiHeaderOfSize(8, 4, 8);
        fields.mode = 0x80;
        const Bytes header = WritePiHeader(fields);
        ASSERT_EQ(mirelbok_pi_probe(header.data(), header.size(), &probed), MIRELBOK_OK);
        picture.palette.assign(probed.palette, probed.palette + (3u << planes));

        mirelbok_pi_encode_options options = Defaults();
        options.default_palette = 1;
        const Encoded encoded = ToMemory(picture.Face(), &options);
        ASSERT_EQ(encoded.status, MIRELBOK_OK) << encoded.message;
        const FaceDecode decoded = Decode(encoded.file);
        ASSERT_EQ(decoded.status, MIRELBOK_OK);
        EXPECT_EQ(decoded.info.default_palette, 1);
        EXPECT_NE(decoded.info.mode & 0x80, 0);
        EXPECT_EQ(decoded.palette, Padded(picture.palette));
        EXPECT_EQ(decoded.pixels, picture.indices);
        // The same picture without the option must give a larger file, since its palette is then
        // stored.
        EXPECT_LT(encoded.file.size(), ToMemory(picture.Face(), nullptr).file.size())
            << "the palette was stored all the same";

        // The option is still on. Accepting other colours would lose them without a word, so the
        // encode must refuse.
        picture.palette = TestPalette(planes);  // not the default colours
        EXPECT_EQ(ToMemory(picture.Face(), &options).status, MIRELBOK_ENCODE_REFUSED);
    }
}

// Renumbering may change the indices and the palette order, so the test compares the colour each
// pixel ends up with and not its index.
TEST(EncodeOptionsTest, RenumberKeepsEveryPixelsColour) {
    for (const int planes : {4, 8}) {
        SCOPED_TRACE(std::to_string(planes) + " planes");
        // Few colours with large indices, so that a renumbering has something to change.
        std::vector<std::uint8_t> pixels = RandomPixels(40, 30, 2, 70);
        // Values 0 to 3 become 15, 12, 9 and 6 with 4 planes, and 255, 252, 249 and 246 with 8.
        for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>((1 << planes) - 1 - p * 3);
        Picture picture(40, 30, planes, pixels);
        mirelbok_pi_encode_options options = Defaults();
        options.renumber = 1;
        const Encoded encoded = ToMemory(picture.Face(), &options);
        ASSERT_EQ(encoded.status, MIRELBOK_OK) << encoded.message;
        const FaceDecode decoded = Decode(encoded.file);
        ASSERT_EQ(decoded.status, MIRELBOK_OK);
        // Has to hold before the loop, which uses one index for both pictures.
        ASSERT_EQ(decoded.pixels.size(), pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_EQ(0, std::memcmp(&decoded.palette[3 * decoded.pixels[i]], &picture.palette[3 * pixels[i]], 3))
                << "pixel " << i << " changed colour";
        }
    }
}

TEST(EncodeOptionsTest, RenumberMovesTheTransparentColourWithIt) {
    std::vector<std::uint8_t> pixels = RandomPixels(40, 30, 2, 71);
    // The picture uses only indices 12 to 15, which leaves the low ones free for a renumbering.
    for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(15 - p);
    Picture picture(40, 30, 4, pixels);
    mirelbok_pi_encode_options options = Defaults();
    options.renumber = 1;
    // One of the indices in use, so its number may change. What must survive is its colour, looked
    // up in both palettes below.
    options.transparent = 14;
    const FaceDecode decoded = Decode(ToMemory(picture.Face(), &options).file);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    // Stops the test here, since -1 would index in front of the palette.
    ASSERT_NE(decoded.info.transparent, -1);
    EXPECT_EQ(0, std::memcmp(&decoded.palette[3 * decoded.info.transparent], &picture.palette[3 * 14], 3));
}

TEST(EncodeOptionsTest, EveryEffortRoundTrips) {
    const Picture picture(97, 61, 8, 72);
    // These are all the accepted efforts; -1 and 3 are in kInvalidCases. The files may differ from
    // one effort to the next, but the decoded pixels may not.
    for (const int effort : {0, 1, 2}) {
        mirelbok_pi_encode_options options = Defaults();
        options.effort = effort;
        const Encoded encoded = ToMemory(picture.Face(), &options);
        ASSERT_EQ(encoded.status, MIRELBOK_OK) << "effort " << effort << ": " << encoded.message;
        const FaceDecode decoded = Decode(encoded.file);
        EXPECT_EQ(decoded.pixels, picture.indices) << "effort " << effort;
    }
}

TEST(EncodeOptionsTest, Tag) {
    const Picture picture(20, 10, 4, 73);
    mirelbok_pi_encode_options options = Defaults();
    options.has_tag = 1;
    // The tag is four raw bytes, zero and FF included, so it is copied and compared as memory. The
    // literal is split because A and b are hex digits and would otherwise be read as part of the
    // escape.
    std::memcpy(options.tag, "\x00\xFF" "Ab", 4);
    const FaceDecode decoded = Decode(ToMemory(picture.Face(), &options).file);
    ASSERT_EQ(decoded.status, MIRELBOK_OK);
    EXPECT_EQ(std::memcmp(decoded.info.tag, "\x00\xFF" "Ab", 4), 0);
    options.has_tag = 0;  // the tag is not stored then
    const FaceDecode untagged = Decode(ToMemory(picture.Face(), &options).file);
    EXPECT_EQ(std::memcmp(untagged.info.tag, "MRBK", 4), 0);
}

TEST(EncodeMessageTest, Capacity) {
    const Picture source(20, 10, 4, 74);
    const mirelbok_pi_picture picture = source.Face();
    mirelbok_pi_encode_options options = Defaults();
    // An effort out of range is an easy way to get a message; the same message is then asked for
    // with different capacities.
    options.effort = 7;
    std::uint8_t* file = nullptr;
    std::size_t size = 0;

    char full[512];
    ASSERT_EQ(mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, full, sizeof full),
              MIRELBOK_INVALID_ARGUMENT);
    const std::string message = full;
    // Makes sure that the capacity of 8 tried below really cuts the message short.
    ASSERT_GT(message.size(), 8u);

    char none[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, none, 0), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(none, 4), "####") << "capacity 0 wrote into the message";
    // A null message buffer is allowed whatever capacity comes with it; the status is still
    // reported.
    EXPECT_EQ(mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, nullptr, 100), MIRELBOK_INVALID_ARGUMENT);

    // A capacity of c holds c - 1 characters and the terminator: 1 gives an empty string, 8 gives
    // 7 characters, message.size() loses the last one and one byte more holds it all.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{8}, message.size(),
                                       message.size() + 1}) {
        std::vector<char> buffer(capacity, '#');
        mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, buffer.data(), capacity);
        ASSERT_NE(std::memchr(buffer.data(), '\0', capacity), nullptr) << "capacity " << capacity;
        EXPECT_EQ(std::string(buffer.data()), message.substr(0, capacity - 1)) << "capacity " << capacity;
    }

    // A write function's failure, and a success, through mirelbok_pi_encode.
    Collector failing;
    failing.failAt = 1;
    char small[8];
    EXPECT_EQ(mirelbok_pi_encode(&picture, nullptr, &Collector::Write, &failing, small, sizeof small),
              MIRELBOK_WRITE_FAILED);
    // The message is longer than the buffer, so 7 characters and the terminator fill its 8 bytes.
    EXPECT_EQ(std::strlen(small), 7u);
    Collector working;
    // Filled beforehand, so the check sees that a success clears the message and does not just
    // leave it alone.
    char cleared[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(mirelbok_pi_encode(&picture, nullptr, &Collector::Write, &working, cleared, sizeof cleared),
              MIRELBOK_OK);
    EXPECT_EQ(cleared[0], '\0') << "no empty message after a success";
}

TEST(EncodeWriteTest, NonzeroFromTheWriteFunctionFails) {
    const Picture picture(640, 400, 4, 75);
    // Fails at the first piece, then at the second, when part of the file has already been
    // accepted.
    for (const int failAt : {1, 2}) {
        Collector collector;
        collector.failAt = failAt;
        const Encoded encoded = ThroughWrite(picture.Face(), nullptr, collector);
        if (failAt > 1 && collector.calls < failAt) continue;  // handed over in one piece
        EXPECT_EQ(encoded.status, MIRELBOK_WRITE_FAILED) << "failing call " << failAt;
        // The count must equal the failing call: one more would mean the encoder ignored the
        // failure.
        EXPECT_EQ(collector.calls, failAt) << "written on after the failure";
        EXPECT_FALSE(encoded.message.empty());
    }
}

// Arguments that are refused before anything is written.
struct InvalidCase {
    const char* name;
    // Spoils one thing in an otherwise valid picture and its options. A plain function pointer is
    // enough because the lambdas capture nothing.
    void (*change)(mirelbok_pi_picture& picture, mirelbok_pi_encode_options& options);
    int32_t status;
};

// Has static storage, so the pointer a case puts into the options stays valid.
const std::uint8_t kComment[] = {'a', 'b'};

// Each case starts from a valid picture of 20 x 10 with 4 planes. Null pointers, impossible
// strides and options out of range are invalid arguments; sizes, planes and comments the encoder
// will not store are refusals. Width 4097 raises the stride too, so that the stride is not what
// fails. Sizes above 20 x 10 claim more pixels than exist, so the check must come before any pixel
// is read. With a 64-bit size, 2 x 2^63 + 4 wraps around to 4, an extent that would look harmless.
const InvalidCase kInvalidCases[] = {
    {"null_pixels", [](auto& p, auto&) { p.pixels = nullptr; }, MIRELBOK_INVALID_ARGUMENT},
    {"null_palette", [](auto& p, auto&) { p.palette = nullptr; }, MIRELBOK_INVALID_ARGUMENT},
    {"planes_5", [](auto& p, auto&) { p.planes = 5; }, MIRELBOK_ENCODE_REFUSED},
    {"planes_0", [](auto& p, auto&) { p.planes = 0; }, MIRELBOK_ENCODE_REFUSED},
    {"width_1", [](auto& p, auto&) { p.width = 1; }, MIRELBOK_ENCODE_REFUSED},
    {"width_4097", [](auto& p, auto&) { p.width = 4097; p.stride = 4097; }, MIRELBOK_ENCODE_REFUSED},
    {"height_0", [](auto& p, auto&) { p.height = 0; }, MIRELBOK_ENCODE_REFUSED},
    {"height_32768", [](auto& p, auto&) { p.height = 32768; }, MIRELBOK_ENCODE_REFUSED},
    {"stride_below_width", [](auto& p, auto&) { p.stride = p.width - 1; }, MIRELBOK_INVALID_ARGUMENT},
    // Rows whose extent, (height - 1) x stride + width, passes the largest size: the last rows'
    // addresses would wrap around to anywhere.
    {"stride_2_63_three_rows", [](auto& p, auto&) { p.width = 4; p.height = 3; p.stride = SIZE_MAX / 2 + 1; },
     MIRELBOK_INVALID_ARGUMENT},
    {"extent_one_past_the_largest_size",
     [](auto& p, auto&) { p.stride = (SIZE_MAX - p.width) / (p.height - 1) + 1; }, MIRELBOK_INVALID_ARGUMENT},
    {"transparent_minus_2", [](auto&, auto& o) { o.transparent = -2; }, MIRELBOK_INVALID_ARGUMENT},
    {"transparent_65535", [](auto&, auto& o) { o.transparent = 65535; }, MIRELBOK_INVALID_ARGUMENT},
    {"effort_minus_1", [](auto&, auto& o) { o.effort = -1; }, MIRELBOK_INVALID_ARGUMENT},
    {"effort_3", [](auto&, auto& o) { o.effort = 3; }, MIRELBOK_INVALID_ARGUMENT},
    {"both_comments", [](auto&, auto& o) { o.comment = kComment; o.comment_size = 2; o.comment_utf8 = "ab"; },
     MIRELBOK_INVALID_ARGUMENT},
    {"comment_size_without_bytes", [](auto&, auto& o) { o.comment_size = 2; }, MIRELBOK_INVALID_ARGUMENT},
    {"comment_starting_dmy", [](auto&, auto& o) { o.comment_utf8 = "DMY comment"; }, MIRELBOK_ENCODE_REFUSED},
};

class EncodeInvalidTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(EncodeInvalidTest, Refused) {
    const Picture source(20, 10, 4, 76);
    // A copy of the pointers and sizes, so a case can spoil it while source keeps the pixels
    // alive.
    mirelbok_pi_picture picture = source.Face();
    mirelbok_pi_encode_options options = Defaults();
    GetParam().change(picture, options);
    const Encoded memory = ToMemory(picture, &options);
    EXPECT_EQ(memory.status, GetParam().status) << memory.message;
    Collector collector;
    const Encoded written = ThroughWrite(picture, &options, collector);
    EXPECT_EQ(written.status, GetParam().status) << written.message;
    // Invalid input must be found before the first piece is handed over, so the receiver is not
    // left with part of a file.
    EXPECT_EQ(collector.calls, 0) << "a refused encode wrote";
}

INSTANTIATE_TEST_SUITE_P(Arguments, EncodeInvalidTest, ::testing::ValuesIn(kInvalidCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeInvalidArgumentsTest, NullPointers) {
    const Picture picture(20, 10, 4, 77);
    const mirelbok_pi_picture face = picture.Face();
    // Starts as its own address, which is not null, so the check below proves that the call
    // cleared it.
    std::uint8_t* file = reinterpret_cast<std::uint8_t*>(&file);
    std::size_t size = 99;
    EXPECT_EQ(mirelbok_pi_encode_to_memory(nullptr, nullptr, &file, &size, nullptr, 0), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(size, 0u);
    // Without a place for the block or for its size the result could not be returned, so each is
    // required by itself.
    EXPECT_EQ(mirelbok_pi_encode_to_memory(&face, nullptr, nullptr, &size, nullptr, 0), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(mirelbok_pi_encode_to_memory(&face, nullptr, &file, nullptr, nullptr, 0), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(file, nullptr);
    // The write function is required, while its user pointer, the options and the message may be
    // null.
    EXPECT_EQ(mirelbok_pi_encode(&face, nullptr, nullptr, nullptr, nullptr, 0), MIRELBOK_INVALID_ARGUMENT);
    Collector collector;
    EXPECT_EQ(mirelbok_pi_encode(nullptr, nullptr, &Collector::Write, &collector, nullptr, 0), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(collector.calls, 0);
    mirelbok_free(nullptr);
}

TEST(EncodeInvalidArgumentsTest, IndexAboveThePlanes) {
    std::vector<std::uint8_t> pixels(200, 3);
    // 16 is the first index past the 16 colours of 4 planes. It sits in row 6, column 3, so the
    // check has to look at the pixels inside the picture and not just at the first ones.
    pixels[123] = 16;
    const Encoded encoded = ToMemory(Picture(20, 10, 4, pixels).Face(), nullptr);
    EXPECT_EQ(encoded.status, MIRELBOK_ENCODE_REFUSED);
    EXPECT_NE(encoded.message.find("16"), std::string::npos) << encoded.message;
}

}  // namespace
}  // namespace mirelbok::testing
