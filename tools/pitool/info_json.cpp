// The JSON form of a header: one object a line, so that a listing of thousands of files can be
// read a line at a time (jq, JSON Lines).
#include <cstdio>
#include <string>

#include "tools/pitool/info_styles.h"

namespace mirelbok::pitool {
namespace {

// The length of the UTF-8 character at `at`, or 0 when no well-formed one starts there
// (overlong forms, surrogates and values past U+10FFFF are none).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Read as unsigned, since a plain char may be negative from 0x80 on and would fail the range
    // tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Four lead bytes narrow this range: E0 and F0 raise its start to shut out overlong forms, ED
    // lowers its end to shut out surrogates, F4 to stop at U+10FFFF. So E0 80 80 is refused, as 80
    // is below A0.
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) { length = 3; low = 0xA0; }
    else if (lead == 0xED) { length = 3; high = 0x9F; }
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) { length = 4; low = 0x90; }
    else if (lead == 0xF4) { length = 4; high = 0x8F; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    // Checked before the later bytes are read, so a character cut off by the end of the text
    // counts as malformed.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // One byte at a time, so that good text after a bad lead survives: E3 41 becomes
            // U+FFFD and then "A".
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

// The quotes are part of the result, so no bytes at all give an empty JSON string.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * count + 2);
    hex += '"';
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex + '"';
}

std::string Bool(std::int32_t value) { return value ? "true" : "false"; }

}  // namespace

std::string JsonInfoLine(const std::string& name, const mirelbok_pi_info& info) {
    std::string comment(info.comment_utf8_size + 1, '\0');
    // The buffer is one byte larger than the reported text size; the string is then cut to the
    // length the call returns.
    comment.resize(mirelbok_pi_comment_utf8(&info, comment.data(), comment.size()));
    std::string line = "{\"file\":" + JsonString(name);
    // Each member starts with its own comma, which works because "file" already stands first.
    // `value` goes in unchanged, so it must be finished JSON: text has to pass through JsonString
    // or Hex before it gets here.
    auto add = [&line](const char* key, const std::string& value) {
        line += ",\"";
        line += key;
        line += "\":";
        line += value;
    };
    add("width", std::to_string(info.width));
    add("height", std::to_string(info.height));
    add("stored_height", std::to_string(info.stored_height));
    add("planes", std::to_string(info.planes));
    add("colours", std::to_string(info.colours));
    add("doubled", Bool(info.doubled));
    add("aspect", "[" + std::to_string(info.aspect[0]) + "," + std::to_string(info.aspect[1]) + "]");
    add("mode", std::to_string(info.mode));
    add("default_palette", Bool(info.default_palette));
    add("tag", Hex(info.tag, 4));
    add("x", std::to_string(info.x));
    add("y", std::to_string(info.y));
    add("transparent", info.transparent < 0 ? "null" : std::to_string(info.transparent));
    add("comment", JsonString(comment));
    // The bytes as stored, an end mark 0x1A included, where the full and short forms take it off
    // the text.
    add("comment_bytes", Hex(info.comment, info.comment_size));
    add("header_size", std::to_string(info.header_size));
    // Written for a default palette too; 16 colours give 48 bytes, or 96 hex digits.
    add("palette", Hex(info.palette, 3 * std::size_t{info.colours}));
    return line + "}\n";
}

}  // namespace mirelbok::pitool
