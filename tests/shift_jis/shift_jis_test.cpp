// The Shift-JIS converter: one character at the bounds of the lead and trail byte ranges,
// whole texts taken exactly or with U+FFFD, every character of the tables there and back, and
// where a UTF-8 text is refused and why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shift_jis/shift_jis.h"

namespace mirelbok {
namespace {

// Tables of byte strings and texts drive the converter in both directions. Single characters are
// read first, then whole texts are turned into UTF-8, then each code is sent to UTF-8 and back,
// and last come texts that Utf8ToShiftJis refuses or writes. The tests share no state, and lengths
// are passed beside the pointers, so a zero byte counts as a character and does not end the text.
struct NextCase {
    const char* name;
    std::string bytes;
    std::size_t taken;
    std::uint32_t character;
};

// A refused byte takes 1 and leaves its follower to be read afresh; only empty input takes 0. The
// zero byte is built with a count because the literal "\0" would convert to an empty string.
const NextCase kNextCases[] = {
    {"Nothing", "", 0, kNotShiftJis},
    {"Zero", std::string(1, '\0'), 1, 0x0000},
    {"Ascii", "A", 1, 0x0041},
    {"Delete", "\x7F", 1, 0x007F},
    {"Byte80BeginsNone", "\x80", 1, kNotShiftJis},
    {"Lead81First", "\x81\x40", 2, 0x3000},
    {"Lead9FLastOfTheFirstRange", "\x9F\x40", 2, 0x6A97},
    {"ByteA0BeginsNone", "\xA0", 1, kNotShiftJis},
    {"KatakanaA1First", "\xA1", 1, 0xFF61},
    {"KatakanaDFLast", "\xDF", 1, 0xFF9F},
    {"LeadE0FirstOfTheSecondRange", "\xE0\x40", 2, 0x6F3E},
    {"LeadFCLast", "\xFC\x40", 2, 0x9ADC},
    {"ByteFDBeginsNone", "\xFD\x40", 1, kNotShiftJis},
    {"TrailBelow40", "\x81\x3F", 1, kNotShiftJis},
    {"Trail7ELastOfTheFirstRange", "\x81\x7E", 2, 0x00D7},
    {"Trail7FIsNoTrail", "\x81\x7F", 1, kNotShiftJis},
    {"Trail80FirstOfTheSecondRange", "\x81\x80", 2, 0x00F7},
    {"TrailFCLast", "\x81\xFC", 2, 0x25EF},
    {"TrailFDIsNoTrail", "\x81\xFD", 1, kNotShiftJis},
    {"LeadAtTheEnd", "\x8A", 1, kNotShiftJis},
    {"PairWithoutACharacter", "\x85\x40", 1, kNotShiftJis},
};

class NextShiftJisTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextShiftJisTest, TakesOneCharacter) {
    const NextCase& c = GetParam();
    // Set to a value no row expects, so a call that leaves it unwritten is noticed, even for empty
    // input.
    std::uint32_t character = 12345;
    const std::size_t taken = NextShiftJis(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                           c.bytes.size(), character);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(character, c.character);
}

INSTANTIATE_TEST_SUITE_P(Bytes, NextShiftJisTest, ::testing::ValuesIn(kNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pointer borrows the string's storage, so it holds only while the string lives unchanged.
const std::uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Every byte that begins no character becomes U+FFFD, and the text goes on after it; a taken
// conversion refuses the same texts whole.
TEST(ShiftJisToUtf8Test, ReplacesWhatBeginsNoCharacter) {
    struct Case {
        std::string bytes;
        std::string lenient;
        bool exact;
    };
    // For 85 40 just the 85 is replaced: the 40 is then read alone and stays "@". The literals
    // around 80 are split because the hex escape would otherwise swallow the "b".
    const Case cases[] = {
        {"", "", true},
        {"PI \x93\xFA\x96\x7B", "PI \xE6\x97\xA5\xE6\x9C\xAC", true},
        {"a\x80" "b", "a\xEF\xBF\xBD" "b", false},
        {"\x85\x40", "\xEF\xBF\xBD@", false},
        {"ab\x8A", "ab\xEF\xBF\xBD", false},
        {"\x1A", "\x1A", true},  // no end mark is left out here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // One byte longer than the text and filled with EE, so the closing zero is seen to be
        // written, though the returned length leaves it out.
        std::string out(c.lenient.size() + 1, '\xEE');
        EXPECT_EQ(ShiftJisToUtf8(Bytes(c.bytes), c.bytes.size(), out.data(), out.size()),
                  c.lenient.size());
        EXPECT_EQ(out, c.lenient + '\0');
        // With no buffer and capacity 0 the call still returns the full length, so a caller can
        // measure first.
        EXPECT_EQ(ShiftJisToUtf8(Bytes(c.bytes), c.bytes.size(), nullptr, 0), c.lenient.size());
        // A successful conversion must replace this text, not append to it.
        std::string exact = "left over";
        EXPECT_EQ(ShiftJisToUtf8Exactly(Bytes(c.bytes), c.bytes.size(), exact), c.exact);
        if (c.exact) EXPECT_EQ(exact, c.lenient);
    }
}

// Every one- and two-byte code the tables hold: its character written back gives a code of the
// same character (code page 932 has a few characters under two codes, which come back as the
// one its writers use), and that code is a fixed point.
TEST(RoundTripTest, EveryCharacterOfTheTables) {
    int characters = 0;
    int mismatches = 0;
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0x40; second <= 0xFC; ++second) {
            const std::uint8_t code[2] = {static_cast<std::uint8_t>(first),
                                          static_cast<std::uint8_t>(second)};
            std::uint32_t character;
            const std::size_t taken = NextShiftJis(code, 2, character);
            // A one-byte code ignores the second byte and would be met 189 times, once for each
            // value from 40 to FC, so it is counted at 40 only.
            if (character == kNotShiftJis || (taken == 1 && second != 0x40)) continue;
            ++characters;
            std::string utf8;
            ASSERT_TRUE(ShiftJisToUtf8Exactly(code, taken, utf8));
            std::vector<std::uint8_t> back;
            Utf8Refusal refusal;
            // Failures are counted instead of asserted, so one run goes through the whole table
            // and reports the total.
            if (!Utf8ToShiftJis(utf8.data(), utf8.size(), back, refusal)) {
                ++mismatches;
                continue;
            }
            std::uint32_t again;
            // The call must take all the bytes written back, which proves they are exactly one
            // character. It stands left of the || because it sets `again`, which the right side
            // reads.
            mismatches += NextShiftJis(back.data(), back.size(), again) != back.size() ||
                          again != character;
        }
    }
    // Without a lower bound, tables that yield nothing would pass with no mismatches.
    EXPECT_GT(characters, 7000) << "the tables hold code page 932's characters";
    EXPECT_EQ(mismatches, 0);
}

// Offset and length count bytes of the UTF-8 text, not characters.
struct RefusalCase {
    const char* name;
    std::string text;
    std::size_t offset, length;
    std::uint32_t character;
};

// The day kanji fills bytes 0 to 2, so the emoji after it is refused at offset 3 with length 4.
// Malformed input has length 1 however long the sequence claims to be, while well-formed
// characters without a code give their full length and value.
const RefusalCase kRefusalCases[] = {
    {"AccentedLetter", "\xC3\xA9t\xC3\xA9", 0, 2, 0x00E9},
    {"AfterKanji", "\xE6\x97\xA5\xF0\x9F\x98\x80", 3, 4, 0x1F600},
    {"ReplacementCharacterItself", "ok\xEF\xBF\xBD", 2, 3, 0xFFFD},
    {"ByteFF", "ab\xFF", 2, 1, kNotUtf8},
    {"CutOffCharacter", "ab\xC3", 2, 1, kNotUtf8},
    {"Overlong", "\xC0\xAF", 0, 1, kNotUtf8},
    {"Surrogate", "a\xED\xA0\x80", 1, 1, kNotUtf8},
    {"PastTheLastCharacter", "\xF4\x90\x80\x80", 0, 1, kNotUtf8},
    {"LastCharacter", "\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
    {"C1Control", "\xC2\x80", 0, 2, 0x0080},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesTheFirstCharacterAndWhereItBegins) {
    const RefusalCase& c = GetParam();
    std::vector<std::uint8_t> bytes{1, 2, 3};
    Utf8Refusal refusal;
    ASSERT_FALSE(Utf8ToShiftJis(c.text.data(), c.text.size(), bytes, refusal));
    EXPECT_EQ(refusal.offset, c.offset);
    EXPECT_EQ(refusal.length, c.length);
    EXPECT_EQ(refusal.character, c.character);
    std::uint32_t bad = 0;
    ASSERT_FALSE(Utf8ToShiftJis(c.text.data(), c.text.size(), bytes, bad));
    // This overload reports one number only, with U+FFFD for malformed bytes, so its caller cannot
    // tell them from a real U+FFFD in the text.
    EXPECT_EQ(bad, c.character == kNotUtf8 ? 0xFFFDu : c.character);
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8ToShiftJisTest, WritesWhatItHolds) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // The halfwidth katakana shrinks from three bytes to the single B1. The last pair gives 81 7E
    // and 81 80, stepping over 7F, which is no trail byte.
    const Case cases[] = {
        {"", ""},
        {"scene 1", "scene 1"},
        {"\xE6\xBC\xA2\xE5\xAD\x97", "\x8A\xBF\x8E\x9A"},      // 漢字
        {"\xEF\xBD\xB1", "\xB1"},                              // ｱ, one byte
        {"\xC3\x97\xC3\xB7", "\x81\x7E\x81\x80"},              // ×÷ at the trail ranges' edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The 9 must be gone afterwards: the result replaces what the vector held, and empty text
        // leaves it empty.
        std::vector<std::uint8_t> bytes{9};
        Utf8Refusal refusal;
        ASSERT_TRUE(Utf8ToShiftJis(c.text.data(), c.text.size(), bytes, refusal));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
}

}  // namespace
}  // namespace mirelbok
