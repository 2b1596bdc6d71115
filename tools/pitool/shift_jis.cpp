// Comments between the terminal and the file: the face's Shift-JIS converter, with escapes for
// what a terminal cannot show and the reason a --comment cannot be stored.
#include "tools/pitool/shift_jis.h"

#include <cstdio>

#include "mirelbok/pi.h"

namespace mirelbok::pitool {
namespace {

void AppendByteEscape(std::string& out, unsigned byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte & 0xFF);
    out += escape;
}

void AppendUtf8(std::string& out, std::uint32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | character >> 6);
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {  // Shift-JIS holds no character past U+FFFF
        out += static_cast<char>(0xE0 | character >> 12);
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

// One character as a terminal may be given it: control characters (C0, DEL and C1) escaped,
// and the backslash doubled so that no escape can be mistaken for text of the comment.
void AppendPrintable(std::string& out, std::uint32_t character) {
    switch (character) {
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (character < 0x20 || character == 0x7F) {
        AppendByteEscape(out, character);
    } else if (character >= 0x80 && character <= 0x9F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(character));
        out += escape;
    } else {
        AppendUtf8(out, character);
    }
}

}  // namespace

std::string ShiftJisToPrintableUtf8(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count;) {
        std::uint32_t character = 0;
        const std::size_t taken = mirelbok_shift_jis_next(bytes + i, count - i, &character);
        // A byte that begins no character is shown as itself; the next is read afresh.
        if (character == MIRELBOK_NOT_SHIFT_JIS)
            AppendByteEscape(out, bytes[i]);
        else
            AppendPrintable(out, character);
        i += taken;
    }
    return out;
}

namespace {

// Why the text has no Shift-JIS form: the character Shift-JIS cannot hold, named as itself and
// by its code point, or where the text stops being UTF-8. A control character is named by its
// code point alone, so that the message stays one line.
std::string RefusalText(const std::string& text, const mirelbok_text_refusal& refusal) {
    char number[16];
    const std::string position = " at byte " + std::to_string(refusal.offset + 1);
    if (refusal.character == MIRELBOK_NOT_UTF8) {
        std::snprintf(number, sizeof number, "0x%02X",
                      static_cast<unsigned char>(text[refusal.offset]));
        return std::string("the text is not UTF-8 (byte ") + number + position + ")";
    }
    const std::uint32_t code = refusal.character;
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    const bool printable = code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
    const std::string named =
        printable ? "\"" + text.substr(refusal.offset, refusal.length) + "\" (" + number + ")"
                  : std::string(number);
    return "Shift-JIS cannot hold the character " + named + position + " of the text";
}

}  // namespace

bool Utf8ToShiftJis(const std::string& utf8, std::string& shiftJis, std::string& reason) {
    shiftJis.clear();
    size_t length = 0;
    mirelbok_text_refusal refusal{};
    std::int32_t status =
        mirelbok_utf8_to_shift_jis(utf8.data(), utf8.size(), nullptr, 0, &length, &refusal);
    if (status == MIRELBOK_BUFFER_TOO_SMALL) {
        shiftJis.resize(length);
        status = mirelbok_utf8_to_shift_jis(utf8.data(), utf8.size(),
                                            reinterpret_cast<std::uint8_t*>(shiftJis.data()),
                                            shiftJis.size(), &length, &refusal);
    }
    if (status == MIRELBOK_OK) return true;
    shiftJis.clear();
    reason = status == MIRELBOK_ENCODE_REFUSED ? RefusalText(utf8, refusal)
                                               : mirelbok_status_string(status);
    return false;
}

}  // namespace mirelbok::pitool
