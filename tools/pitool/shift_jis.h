// PI comments are Shift-JIS text; this turns them into something a UTF-8 terminal can show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirelbok::pitool {

// Shift-JIS (Windows code page 932) as UTF-8 on one line. Bytes that begin no Shift-JIS
// character become \xNN; control characters become \r, \n, \t, \xNN or \uNNNN (C1); a
// backslash becomes \\ so that no escape can be mistaken for text of the comment.
std::string ShiftJisToPrintableUtf8(const std::uint8_t* bytes, std::size_t count);

}  // namespace mirelbok::pitool

namespace mirelbok::pitool {

// UTF-8 text as Shift-JIS (Windows code page 932), for comments written into PI files.
// False with `reason` set when the text is not UTF-8 or holds a character Shift-JIS lacks.
bool Utf8ToShiftJis(const std::string& utf8, std::string& shiftJis, std::string& reason);

}  // namespace mirelbok::pitool
