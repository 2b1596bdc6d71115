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
            reason = errno == EILSEQ ? "the text holds a character that Shift-JIS cannot show, "
                                       "or is not UTF-8"
                                     : "the text ends in the middle of a UTF-8 character";
            ok = false;
            break;
        }
    }
    iconv_close(converter);
    return ok;
}

}  // namespace mirelbok::pitool
