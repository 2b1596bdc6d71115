// Shift-JIS (code page 932) and UTF-8, both ways, with table look-ups only: the one converter
// of PI comments, the window layer's resource texts and pitool's --comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok {

// NextShiftJis's character for a byte that begins none.
constexpr std::uint32_t kNotShiftJis = 0xFFFFFFFF;
// Utf8Refusal's character where the text is not UTF-8.
constexpr std::uint32_t kNotUtf8 = 0xFFFFFFFF;

// The character that begins `count` bytes of Shift-JIS: returns the bytes it takes (1 or 2)
// with its code point in `character`, or 1 with kNotShiftJis when the byte begins none (a
// lead byte whose pair has none: the trail byte is read afresh). 0 when count is 0. Code page
// 932 maps nothing to U+FFFD, so a U+FFFD in converted text always marks such a byte.
std::size_t NextShiftJis(const std::uint8_t* bytes, std::size_t count, std::uint32_t& character);

// Writes the UTF-8 of `count` Shift-JIS bytes into `out` as far as `capacity` allows (always
// zero-terminated when capacity is at least 1, never cutting a character) and returns the
// whole UTF-8 length. A byte that starts no character, or a lead byte whose pair has none,
// becomes U+FFFD and the reading goes on at the next byte.
std::size_t ShiftJisToUtf8(const std::uint8_t* bytes, std::size_t count, char* out,
                           std::size_t capacity);

// The UTF-8 of `count` Shift-JIS bytes, or false (and `utf8` unspecified) when any byte of
// them begins no character: for texts that must be taken whole or not at all.
bool ShiftJisToUtf8Exactly(const std::uint8_t* bytes, std::size_t count, std::string& utf8);

// Where and why a UTF-8 text has no Shift-JIS form.
struct Utf8Refusal {
    std::size_t offset = 0;  // the byte of the text where the refused character begins
    std::size_t length = 0;  // its bytes: 1 where the text is not UTF-8
    std::uint32_t character = kNotUtf8;
};

// The Shift-JIS bytes of a UTF-8 text. False, with `refusal` naming the first character that
// cannot be written (or the first byte that is not UTF-8: overlong forms, surrogates and a
// character cut off included), when the text has one.
bool Utf8ToShiftJis(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                    Utf8Refusal& refusal);

// The same with only the refused character (U+FFFD for bytes that are not UTF-8).
bool Utf8ToShiftJis(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                    std::uint32_t& bad);

}  // namespace mirelbok
