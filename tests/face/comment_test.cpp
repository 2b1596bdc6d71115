// The comment as UTF-8 (mirelbok_pi_comment_utf8): Shift-JIS kanji and half-width katakana,
// bytes that are no Shift-JIS, the end-of-text mark, and every edge of the caller's capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/face/face_test_support.h"

namespace mirelbok::testing {
namespace {

// A header whose comment is `text`, probed from an exact-size copy; kept alive with the info.
struct CommentHeader {
    Bytes bytes;
    mirelbok_pi_info info{};

    explicit CommentHeader(const std::string& text) {
        PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
        fields.text = text;
        bytes = Prefix(WritePiHeader(fields), ~std::size_t{0});
        EXPECT_EQ(mirelbok_pi_probe(bytes.data(), bytes.size(), &info), MIRELBOK_OK);
    }

    // The conversion into exactly `capacity` bytes of heap, so a write past them is caught.
    std::string Utf8(std::size_t capacity, std::size_t* length = nullptr) const {
        std::vector<char> out(capacity, '#');
        const std::size_t full = mirelbok_pi_comment_utf8(&info, out.empty() ? nullptr : out.data(), capacity);
        if (length) *length = full;
        if (capacity == 0) return {};
        EXPECT_NE(std::memchr(out.data(), '\0', capacity), nullptr) << "not zero-terminated";
        return std::string(out.data());
    }
};

struct ConversionCase {
    const char* name;
    std::string shiftJis;
    std::string utf8;
};

class CommentConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(CommentConversionTest, AsUtf8) {
    const CommentHeader header(GetParam().shiftJis);
    EXPECT_EQ(header.info.comment_size, GetParam().shiftJis.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.info.comment), header.info.comment_size),
              GetParam().shiftJis)
        << "the comment as stored";
    EXPECT_EQ(header.info.comment_utf8_size, GetParam().utf8.size());
    std::size_t length = 0;
    EXPECT_EQ(header.Utf8(GetParam().utf8.size() + 1, &length), GetParam().utf8);
    EXPECT_EQ(length, GetParam().utf8.size());
}

const ConversionCase kConversionCases[] = {
    {"ascii", "scene 1", "scene 1"},
    {"kanji", "\x8A\xBF\x8E\x9A", "\xE6\xBC\xA2\xE5\xAD\x97"},                 // 漢字
    {"half_width_katakana", "\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"},           // ｱﾟ
    {"mixed", "PI \x93\xFA\x96\x7B \xB6\xC5", "PI \xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB6\xEF\xBE\x85"},
    {"end_mark_left_out", "abc\x1A", "abc"},
    {"only_the_end_mark", "\x1A", ""},
    {"end_mark_inside_kept", "a\x1A" "b", "a\x1A" "b"},
    {"two_end_marks_one_left_out", "a\x1A\x1A", "a\x1A"},
    {"invalid_byte_80", "a\x80" "b", "a\xEF\xBF\xBD" "b"},
    {"invalid_byte_A0", "\xA0", "\xEF\xBF\xBD"},
    {"invalid_byte_FD", "\xFD" "x", "\xEF\xBF\xBD" "x"},
    {"lead_without_character_keeps_its_trail", "\x85\x40", "\xEF\xBF\xBD@"},
    {"lead_at_the_end", "ab\x8A", "ab\xEF\xBF\xBD"},
    {"lead_before_the_end_mark", "\x8A\x1A", "\xEF\xBF\xBD"},
    {"lead_with_a_bad_trail", "\x8A\x20" "c", "\xEF\xBF\xBD c"},
    // The first and last lead bytes of both ranges, and the bytes just outside them.
    {"lead_81_first", "\x81\x40", "\xE3\x80\x80"},                             // U+3000
    {"lead_9F_last_of_the_first_range", "\x9F\x40\x9F\xFC", "\xE6\xAA\x97\xE6\xBB\x8C"},  // 檗滌
    {"lead_E0_first_of_the_second_range", "\xE0\x40", "\xE6\xBC\xBE"},         // 漾
    {"lead_FC_last", "\xFC\x40\xFC\x4B", "\xE9\xAB\x9C\xE9\xBB\x91"},          // 髜黑
    {"byte_DF_between_the_ranges_is_katakana", "\xDF", "\xEF\xBE\x9F"},        // ﾟ
    // The first and last trail bytes of both ranges, and the bytes just outside them.
    {"trail_40_first", "\x89\x40", "\xE9\x99\xA2"},                          // 院
    {"trail_7E_last_of_the_first_range", "\x81\x7E\x89\x7E", "\xC3\x97\xE5\x86\x86"},  // ×円
    {"trail_80_first_of_the_second_range", "\x81\x80\x89\x80", "\xC3\xB7\xE5\x9C\x92"},  // ÷園
    {"trail_FC_last", "\x81\xFC\x89\xFC", "\xE2\x97\xAF\xE6\x94\xB9"},   // ◯改
    {"trail_3F_is_no_trail", "\x81\x3F", "\xEF\xBF\xBD?"},
    {"trail_7F_is_no_trail", "\x81\x7F", "\xEF\xBF\xBD\x7F"},
    {"trail_FD_is_no_trail", "\x81\xFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

INSTANTIATE_TEST_SUITE_P(Comments, CommentConversionTest, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommentCapacityTest, EveryCapacityKeepsWholeCharacters) {
    // 漢 (3 bytes), a, 字 (3 bytes), ｱ (3 bytes): 10 bytes of UTF-8.
    const CommentHeader header("\x8A\xBF" "a\x8E\x9A\xB1");
    const std::string full = "\xE6\xBC\xA2" "a\xE5\xAD\x97\xEF\xBD\xB1";
    ASSERT_EQ(header.info.comment_utf8_size, full.size());
    struct Edge { std::size_t capacity; std::string text; };
    const Edge edges[] = {
        {1, ""},
        {2, ""},
        {3, ""},                     // 漢 needs 3 bytes and the terminator
        {4, "\xE6\xBC\xA2"},
        {5, "\xE6\xBC\xA2" "a"},
        {7, "\xE6\xBC\xA2" "a"},
        {8, "\xE6\xBC\xA2" "a\xE5\xAD\x97"},
        {10, "\xE6\xBC\xA2" "a\xE5\xAD\x97"},  // exactly the length: the last one does not fit
        {11, full},                            // the length and the terminator
        {64, full},
    };
    for (const Edge& edge : edges) {
        std::size_t length = 0;
        EXPECT_EQ(header.Utf8(edge.capacity, &length), edge.text) << "capacity " << edge.capacity;
        EXPECT_EQ(length, full.size()) << "capacity " << edge.capacity;
    }
}

TEST(CommentCapacityTest, NothingWrittenAfterACharacterThatDidNotFit) {
    // 漢 does not fit in 3 bytes; the "a" after it would, but must not follow.
    const CommentHeader header("\x8A\xBF" "a");
    EXPECT_EQ(header.Utf8(3), "");
    EXPECT_EQ(header.Utf8(2), "");
}

TEST(CommentCapacityTest, CapacityZeroWritesNothing) {
    const CommentHeader header("abc");
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(mirelbok_pi_comment_utf8(&header.info, out, 0), 3u);
    EXPECT_EQ(std::string(out, 4), "####");
    EXPECT_EQ(mirelbok_pi_comment_utf8(&header.info, nullptr, 0), 3u);
    EXPECT_EQ(mirelbok_pi_comment_utf8(&header.info, nullptr, 10), 3u) << "a null buffer only measures";
}

TEST(CommentCapacityTest, NoCommentAndNoInfo) {
    const CommentHeader header("");
    EXPECT_EQ(header.info.comment_size, 0u);
    EXPECT_EQ(header.info.comment_utf8_size, 0u);
    EXPECT_EQ(header.Utf8(1), "");
    char out[2] = {'#', '#'};
    EXPECT_EQ(mirelbok_pi_comment_utf8(nullptr, out, 2), 0u);
    EXPECT_EQ(out[0], '\0');
    mirelbok_pi_info empty{};
    out[0] = '#';
    EXPECT_EQ(mirelbok_pi_comment_utf8(&empty, out, 2), 0u);
    EXPECT_EQ(out[0], '\0');
}

TEST(CommentTest, DecoderKeepsTheCommentUntilClosed) {
    PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
    fields.text = "\x93\xFA\x96\x7B\x1A";  // 日本 and the end mark
    const Bytes file = WritePiFile(fields, std::vector<std::uint8_t>(32, 3));
    ChunkedReader reader(file, 5);
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
    ASSERT_EQ(info.comment_size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.comment), 5), fields.text);
    EXPECT_EQ(info.comment_utf8_size, 6u);
    std::vector<std::uint8_t> pixels(32);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 8, pixels.size(), {}};
    ASSERT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, nullptr), MIRELBOK_OK);
    // Still there after the decode has moved the input on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.comment), 5), fields.text);
    char out[16];
    EXPECT_EQ(mirelbok_pi_comment_utf8(&info, out, sizeof out), 6u);
    EXPECT_EQ(std::string(out), "\xE6\x97\xA5\xE6\x9C\xAC");
    mirelbok_pi_decoder_close(decoder);
}

}  // namespace
}  // namespace mirelbok::testing
