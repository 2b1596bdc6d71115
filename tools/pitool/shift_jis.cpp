// Shift-JIS to UTF-8 through the C library's iconv, with escapes for what cannot be shown.
#include "tools/pitool/shift_jis.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace mirelbok::pitool {
namespace {

void AppendByteEscape(std::string& out, unsigned byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte & 0xFF);
    out += escape;
}

// Converted UTF-8, with control characters escaped. iconv writes whole characters only,
// so a two-byte C1 control never straddles two calls.
void AppendPrintable(std::string& out, const char* utf8, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendByteEscape(out, byte);
        } else if (byte == 0xC2 && i + 1 < length &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X",
                          static_cast<unsigned char>(utf8[i + 1]));
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
}

}  // namespace

std::string ShiftJisToPrintableUtf8(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter, ASCII still reads and everything else stays visible.
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] < 0x80) {
                AppendPrintable(out, reinterpret_cast<const char*>(bytes + i), 1);
            } else {
                AppendByteEscape(out, bytes[i]);
            }
        }
        return out;
    }

    // iconv's interface takes non-const input although it never writes through it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = count;
    char chunk[512];
    while (inLeft > 0) {
        char* put = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t result = iconv(converter, &in, &inLeft, &put, &room);
        AppendPrintable(out, chunk, static_cast<std::size_t>(put - chunk));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ (not Shift-JIS) or EINVAL (a lead byte at the very end): show the byte
        // and go on with the next one.
        AppendByteEscape(out, static_cast<unsigned char>(*in));
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return out;
}

}  // namespace mirelbok::pitool

namespace mirelbok::pitool {
namespace {

// The UTF-8 character that begins at `at` (of `left` bytes), its length in `length`, or 0 when
// the bytes there are not a well-formed UTF-8 character.
char32_t DecodeUtf8(const unsigned char* at, std::size_t left, std::size_t& length) {
    const unsigned lead = at[0];
    length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
             : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > left) return 0;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (at[i] & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
    return code;
}

// Why iconv stopped at `at`: the character Shift-JIS cannot hold, named as itself and by its
// code point, or where the text stops being UTF-8. A control character is named by its code
// point alone, so that the message stays one line.
std::string RefusalAt(const std::string& text, std::size_t at) {
    std::size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const char32_t code = DecodeUtf8(bytes + at, text.size() - at, length);
    char number[16];
    if (code == 0) {
        std::snprintf(number, sizeof number, "0x%02X", bytes[at]);
        return std::string("the text is not UTF-8 (byte ") + number + " at byte " +
               std::to_string(at + 1) + ")";
    }
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    const bool printable = code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
    std::string named = printable ? "\"" + text.substr(at, length) + "\" (" + number + ")" : number;
    return "Shift-JIS cannot hold the character " + named + " at byte " + std::to_string(at + 1) +
           " of the text";
}

}  // namespace

bool Utf8ToShiftJis(const std::string& utf8, std::string& shiftJis, std::string& reason) {
    shiftJis.clear();
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        reason = "this system cannot convert text to Shift-JIS";
        return false;
    }
    std::string input = utf8;
    char* in = input.data();
    std::size_t inLeft = input.size();
    bool ok = true;
    while (inLeft > 0) {
        char buffer[256];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        shiftJis.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            reason = errno == EILSEQ
                         ? RefusalAt(input, static_cast<std::size_t>(in - input.data()))
                         : "the text ends in the middle of a UTF-8 character";
            ok = false;
            break;
        }
    }
    iconv_close(converter);
    return ok;
}

}  // namespace mirelbok::pitool
