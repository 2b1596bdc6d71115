// The face's Shift-JIS calls: conversion both ways as the comments use it, one character at a
// time, the caller's buffer at its exact size and one byte short, the refused character, and
// null arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mirelbok/pi.h"

namespace mirelbok::testing {
namespace {

// Calls the C functions for Shift-JIS text with hand-worked byte strings and checks the return
// value, the output and the bytes around it. Converting to UTF-8 returns the full length whatever
// the room, while converting to Shift-JIS returns a status and reports the length through a
// pointer. The stepping call reports how many bytes one character took, so a caller can walk a
// text with it.
const std::uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST(ShiftJisToUtf8CallTest, ConvertsAndReplaces) {
    // 0x93 0xFA is one kanji of three UTF-8 bytes, and 0x80 is no character, so U+FFFD (EF BF BD)
    // replaces it: 3 + 3 + 3 + 1 = 10 bytes come out.
    const std::string bytes = "PI \x93\xFA\x80\x1A";
    const std::string utf8 = "PI \xE6\x97\xA5\xEF\xBF\xBD\x1A";  // 0x1A kept: no comment here
    char out[32];
    std::memset(out, 0x55, sizeof out);
    // The returned length leaves out the closing zero, which is written all the same.
    EXPECT_EQ(mirelbok_shift_jis_to_utf8(Bytes(bytes), bytes.size(), out, sizeof out), utf8.size());
    EXPECT_STREQ(out, utf8.c_str());
    EXPECT_EQ(mirelbok_shift_jis_to_utf8(Bytes(bytes), bytes.size(), nullptr, 0), utf8.size());
    // Room for "PI " and the zero, not for the kanji's three bytes.
    std::memset(out, 0x55, sizeof out);
    // Five bytes would hold "PI " and one byte of the kanji, but a character is never split, so
    // the text ends after three.
    EXPECT_EQ(mirelbok_shift_jis_to_utf8(Bytes(bytes), bytes.size(), out, 5), utf8.size());
    EXPECT_STREQ(out, "PI ");
    EXPECT_EQ(out[5], 0x55);
    // A null source still leaves the caller a terminated, empty string.
    EXPECT_EQ(mirelbok_shift_jis_to_utf8(nullptr, 10, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    // A null buffer means measuring only, even when a size is given with it.
    EXPECT_EQ(mirelbok_shift_jis_to_utf8(Bytes(bytes), bytes.size(), nullptr, 8), utf8.size());
}

TEST(ShiftJisNextCallTest, OneCharacterAtATime) {
    struct Case {
        std::string bytes;
        std::size_t taken;
        std::uint32_t character;
    };
    // A refused byte counts as one taken, even where a second follows as in 0x85 0x40, so a walk
    // goes on at the next byte. 0xDF is a single-byte half-width mark.
    const Case cases[] = {
        {"\x81\x40", 2, 0x3000},
        {"\x81", 1, MIRELBOK_NOT_SHIFT_JIS},  // a lead byte cut off
        {"\x85\x40", 1, MIRELBOK_NOT_SHIFT_JIS},
        {"\xDF", 1, 0xFF9F},
        {"\xFD", 1, MIRELBOK_NOT_SHIFT_JIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::uint32_t character = 0;
        EXPECT_EQ(mirelbok_shift_jis_next(Bytes(c.bytes), c.bytes.size(), &character), c.taken);
        EXPECT_EQ(character, c.character);
        EXPECT_EQ(mirelbok_shift_jis_next(Bytes(c.bytes), c.bytes.size(), nullptr), c.taken);
    }
    std::uint32_t character = 0;
    // Zero taken is the end of the text; a loop must stop there, since it would not advance.
    EXPECT_EQ(mirelbok_shift_jis_next(Bytes("A"), 0, &character), 0u);
    EXPECT_EQ(character, MIRELBOK_NOT_SHIFT_JIS);
    EXPECT_EQ(mirelbok_shift_jis_next(nullptr, 4, &character), 0u);
}

TEST(Utf8ToShiftJisCallTest, IntoTheCallersBuffer) {
    const std::string text = "\xE6\xBC\xA2 ok";  // 漢, two bytes, then three
    const std::string bytes = "\x8A\xBF ok";
    std::uint8_t out[8];
    // 99 matches no expected length, so a call that leaves written alone shows.
    std::size_t written = 99;
    mirelbok_text_refusal refusal{7, 7, 7};
    // Exactly its size, and one byte short: the length is told either way.
    EXPECT_EQ(mirelbok_utf8_to_shift_jis(text.data(), text.size(), out, bytes.size(), &written,
                                         &refusal),
              MIRELBOK_OK);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(std::string(out, out + written), bytes);
    // Four bytes of room for five: the status refuses, yet written says 5, the size to retry with.
    EXPECT_EQ(mirelbok_utf8_to_shift_jis(text.data(), text.size(), out, bytes.size() - 1,
                                         &written, nullptr),
              MIRELBOK_BUFFER_TOO_SMALL);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(mirelbok_utf8_to_shift_jis(text.data(), text.size(), nullptr, 0, &written, nullptr),
              MIRELBOK_BUFFER_TOO_SMALL);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(mirelbok_utf8_to_shift_jis("", 0, nullptr, 0, &written, nullptr), MIRELBOK_OK);
    EXPECT_EQ(written, 0u);
}

TEST(Utf8ToShiftJisCallTest, NamesTheRefusedCharacter) {
    struct Case {
        std::string text;
        std::size_t offset, length;
        std::uint32_t character;
    };
    // The first refused character is the one reported: the first case has é at offsets 0 and 3 and
    // names 0. Offsets and lengths count UTF-8 bytes.
    const Case cases[] = {
        {"\xC3\xA9t\xC3\xA9", 0, 2, 0x00E9},
        {"ok \xF0\x9F\x98\x80 no", 3, 4, 0x1F600},
        {"ab\xFF", 2, 1, MIRELBOK_NOT_UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint8_t out[32];
        std::size_t written = 99;
        mirelbok_text_refusal refusal{};
        EXPECT_EQ(mirelbok_utf8_to_shift_jis(c.text.data(), c.text.size(), out, sizeof out,
                                             &written, &refusal),
                  MIRELBOK_ENCODE_REFUSED);
        // Unlike a short buffer, a refused character leaves no length to retry with.
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(refusal.offset, c.offset);
        EXPECT_EQ(refusal.length, c.length);
        EXPECT_EQ(refusal.character, c.character);
        EXPECT_EQ(mirelbok_utf8_to_shift_jis(c.text.data(), c.text.size(), out, sizeof out,
                                             nullptr, nullptr),
                  MIRELBOK_ENCODE_REFUSED);
    }
}

TEST(Utf8ToShiftJisCallTest, NullArguments) {
    std::uint8_t out[4];
    std::size_t written = 99;
    EXPECT_EQ(mirelbok_utf8_to_shift_jis(nullptr, 3, out, sizeof out, &written, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(written, 0u);
    // A null buffer with a size is an error here, whereas mirelbok_shift_jis_to_utf8 takes it as
    // measuring.
    EXPECT_EQ(mirelbok_utf8_to_shift_jis("abc", 3, nullptr, 4, &written, nullptr),
              MIRELBOK_INVALID_ARGUMENT);
    // Null text is accepted when its length is 0, and so is a null written.
    EXPECT_EQ(mirelbok_utf8_to_shift_jis(nullptr, 0, nullptr, 0, nullptr, nullptr), MIRELBOK_OK);
}

}  // namespace
}  // namespace mirelbok::testing
