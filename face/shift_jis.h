// Comments between Shift-JIS, as PI files store them, and UTF-8, with table look-ups only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok {

// Writes the UTF-8 of `count` Shift-JIS bytes into `out` as far as `capacity` allows (always
// zero-terminated when capacity is at least 1, never cutting a character) and returns the
// whole UTF-8 length. A byte that starts no character, or a lead byte whose pair has none,
// becomes U+FFFD and the reading goes on at the next byte.
std::size_t ShiftJisToUtf8(const std::uint8_t* bytes, std::size_t count, char* out,
                           std::size_t capacity);

// The Shift-JIS bytes of a UTF-8 text. False, with `bad` set to the first character that
// cannot be written (or U+FFFD for bytes that are not UTF-8), when the text has one.
bool Utf8ToShiftJis(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                    std::uint32_t& bad);

}  // namespace mirelbok
