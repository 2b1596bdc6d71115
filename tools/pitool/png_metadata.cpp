// The PI header in a PNG's chunks: the private chunk's text written for convert, and every
// header field encode takes from a PNG, checked so that a hostile or edited chunk is left out
// with a reason rather than stored wrong.
#include "tools/pitool/png_metadata.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "tools/pitool/shift_jis.h"

namespace mirelbok::pitool {

const char* const kPiHeaderKeyword = "Mirelbok PI header";

namespace {

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

// False for an odd length or a character that is no hex digit.
bool ParseHex(std::string_view hex, std::vector<std::uint8_t>& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [at, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc{} || at != hex.data() + i + 2) return false;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

bool ParseNumber(std::string_view text, unsigned low, unsigned high, unsigned& value) {
    auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && at == text.data() + text.size() && value >= low &&
           value <= high;
}

// "A,B" with both 0 to 255.
bool ParsePair(std::string_view text, std::array<std::uint8_t, 2>& pair) {
    const std::size_t comma = text.find(',');
    unsigned a = 0, b = 0;
    if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), 0, 255, a) ||
        !ParseNumber(text.substr(comma + 1), 0, 255, b))
        return false;
    pair = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    return true;
}

// `text` with every byte outside printable ASCII as \xNN, so that a value quoted in a message
// keeps it one line.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// The stored comment without the end mark the encoder adds again.
std::vector<std::uint8_t> CommentBytes(const mirelbok_pi_info& info) {
    std::vector<std::uint8_t> bytes(info.comment, info.comment + info.comment_size);
    if (!bytes.empty() && bytes.back() == 0x1A) bytes.pop_back();
    return bytes;
}

std::string Latin1ToUtf8(const std::string& latin1) {
    std::string utf8;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// The private chunk's fields, read into `fields`; a field that cannot be right is left out with
// its reason, the others still taken.
void ReadPrivateText(const std::string& text, const PngChunkValues& values,
                     const std::optional<std::string>& commentUtf8, PiFieldsFromPng& fields) {
    const std::string where = std::string("the PNG's \"") + kPiHeaderKeyword + "\" text";
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view item = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (item.empty()) continue;
        const std::size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        auto ignore = [&](const std::string& why) {
            fields.ignored.push_back(where + " has " + std::string(key) + " " + why +
                                     ": left out");
        };
        // Values are short except the palette's and the comment's, and neither can be longer
        // than a PI header.
        const std::string shown =
            "\"" + Printable(value.substr(0, 24)) + (value.size() > 24 ? "...\"" : "\"");
        std::vector<std::uint8_t> bytes;
        unsigned number = 0;
        if (key == "aspect") {
            std::array<std::uint8_t, 2> pair{};
            if (ParsePair(value, pair)) {
                fields.aspect = pair;
                fields.fromPrivateText = true;
            } else ignore(shown + ", which is no pair A,B of numbers from 0 to 255");
        } else if (key == "doubled") {
            if (value == "1" || value == "0") {
                fields.doubled = value == "1";
                if (fields.doubled && values.height % 2 != 0) {
                    fields.doubled = false;
                    ignore("1, but the picture's " + std::to_string(values.height) +
                           " rows are an odd number");
                }
            } else {
                ignore(shown + ", which is neither 0 nor 1");
            }
        } else if (key == "tag") {
            if (ParseHex(value, bytes) && bytes.size() == 4)
                fields.tag = std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
            else
                ignore(shown + ", which is not four bytes in hex");
        } else if (key == "planes") {
            if (ParseNumber(value, 4, 8, number) && (number == 4 || number == 8))
                fields.planes = static_cast<int>(number);
            else
                ignore(shown + ", which is neither 4 nor 8");
        } else if (key == "default-palette") {
            if (value == "1" || value == "0") fields.defaultPalette = value == "1";
            else ignore(shown + ", which is neither 0 nor 1");
        } else if (key == "palette-tail") {
            // The colours from PLTE's last entry on, so that a palette the PNG shortened comes
            // back whole; written for the PLTE it came with, and meaningless beside another.
            const std::size_t colon = value.find(':');
            if (colon == std::string_view::npos ||
                !ParseNumber(value.substr(0, colon), 1, 255, number) ||
                !ParseHex(value.substr(colon + 1), bytes) || bytes.size() % 3 != 0 ||
                number + bytes.size() / 3 > 256) {
                ignore(shown + ", which is no START:COLOURS of at most 256 colours in all");
            } else if (number != values.paletteEntries) {
                ignore("for a palette of " + std::to_string(number) + " colours, but the PNG's "
                       "has " + std::to_string(values.paletteEntries));
            } else {
                fields.paletteTail = std::move(bytes);
            }
        } else if (key == "comment-bytes") {
            // The stored bytes stand in for the Comment text only while they still say the
            // same: a comment edited in another program wins.
            if (!ParseHex(value, bytes) || bytes.size() > kLongestPngComment) {
                ignore("that are not at most " + std::to_string(kLongestPngComment) +
                       " bytes in hex");
            } else if (!commentUtf8) {
                ignore("for a comment the PNG no longer has");
            } else {
                std::vector<std::uint8_t> withMark = bytes;
                mirelbok_pi_info info{};
                info.comment = withMark.data();
                info.comment_size = withMark.size();
                std::string text(mirelbok_pi_comment_utf8(&info, nullptr, 0) + 1, '\0');
                text.resize(mirelbok_pi_comment_utf8(&info, text.data(), text.size()));
                if (text == *commentUtf8) fields.comment = std::move(bytes);
                else ignore("that no longer match the PNG's Comment text");
            }
        }
        // Other keys are of later versions of this chunk and are passed over.
    }
}

}  // namespace

std::string PiHeaderText(const mirelbok_pi_info& info, const std::string& commentUtf8,
                         std::size_t pngEntries) {
    std::string text = "aspect=" + std::to_string(info.aspect[0]) + "," +
                       std::to_string(info.aspect[1]);
    text += info.doubled ? " doubled=1" : " doubled=0";
    text += " planes=" + std::to_string(info.planes);
    text += " tag=" + HexBytes(info.tag, 4);
    if (info.default_palette) text += " default-palette=1";
    const std::size_t colours = info.colours;
    if (pngEntries < colours) {
        const std::uint8_t* tail = info.palette + 3 * pngEntries;
        const std::size_t tailBytes = 3 * (colours - pngEntries);
        // Missing colours come back black, so a black tail needs no words.
        if (std::any_of(tail, tail + tailBytes, [](std::uint8_t v) { return v != 0; }))
            text += " palette-tail=" + std::to_string(pngEntries) + ":" + HexBytes(tail, tailBytes);
    }
    // The Comment text gives the stored bytes back unless they hold something the conversion
    // to UTF-8 cannot undo (bytes that are no Shift-JIS, characters with two codes).
    const std::vector<std::uint8_t> stored = CommentBytes(info);
    if (!stored.empty()) {
        std::string again, why;
        if (!Utf8ToShiftJis(commentUtf8, again, why) ||
            !std::equal(stored.begin(), stored.end(), again.begin(), again.end(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            text += " comment-bytes=" + HexBytes(stored.data(), stored.size());
    }
    return text;
}

PiFieldsFromPng ReadPiFields(const PngChunkValues& values) {
    PiFieldsFromPng fields;

    if (values.offset) {
        const PngChunkValues::Offset& offset = *values.offset;
        if (offset.unit != 0) {
            fields.ignored.push_back("the PNG's oFFs position is in micrometres, not pixels: "
                                     "left out");
        } else if (offset.x < -32768 || offset.x > 32767 || offset.y < -32768 ||
                   offset.y > 32767) {
            fields.ignored.push_back("the PNG's oFFs position " + std::to_string(offset.x) +
                                     ", " + std::to_string(offset.y) +
                                     " is outside what a PI file holds (-32768 to 32767): "
                                     "left out");
        } else {
            fields.x = static_cast<std::int16_t>(offset.x);
            fields.y = static_cast<std::int16_t>(offset.y);
        }
    }

    if (values.shape && values.shape->x != 0 && values.shape->y != 0 &&
        values.shape->x != values.shape->y) {
        // Pixels per unit across to pixels per unit down is the pixel's height to its width,
        // the order of the aspect pair.
        const std::uint32_t common = std::gcd(values.shape->x, values.shape->y);
        const std::uint32_t tall = values.shape->x / common;
        const std::uint32_t wide = values.shape->y / common;
        if (tall > 255 || wide > 255) {
            fields.ignored.push_back("the PNG's pHYs pixel shape " + std::to_string(tall) + ":" +
                                     std::to_string(wide) +
                                     " has no aspect pair of numbers up to 255: left out");
        } else if (tall == 2 && wide == 1) {
            // The pair 2, 1 doubles every row, which this picture's rows are not made for.
            fields.ignored.push_back("the PNG's pHYs asks for pixels twice as tall as wide, "
                                     "which a PI file shows by doubling its rows "
                                     "(--aspect 2:1 does that): left out");
        } else {
            fields.aspect = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(tall),
                                                        static_cast<std::uint8_t>(wide)};
        }
    }

    // Each keyword's text, when the PNG holds it exactly once.
    auto only = [&](const char* keyword, const char* what) -> const PngChunkValues::Text* {
        const PngChunkValues::Text* found = nullptr;
        for (const PngChunkValues::Text& text : values.texts) {
            if (text.keyword != keyword) continue;
            if (found) {
                fields.ignored.push_back(std::string("the PNG has more than one ") + what +
                                         ": all of them left out");
                return nullptr;
            }
            found = &text;
        }
        return found;
    };

    std::optional<std::string> commentUtf8;
    std::string commentProblem;  // said only when the stored bytes do not stand in for it
    if (const PngChunkValues::Text* comment = only("Comment", "Comment text")) {
        std::string utf8 = comment->international ? comment->text : Latin1ToUtf8(comment->text);
        std::string shiftJis, why;
        if (!Utf8ToShiftJis(utf8, shiftJis, why)) {
            commentProblem = "the PNG's Comment text cannot be stored: " + why + ": left out";
        } else if (shiftJis.size() > kLongestPngComment) {
            commentProblem = "the PNG's Comment text is " + std::to_string(shiftJis.size()) +
                             " bytes as Shift-JIS, more than the " +
                             std::to_string(kLongestPngComment) +
                             " a PI header holds beside the rest: left out";
        } else if (!shiftJis.empty()) {
            fields.comment.emplace(shiftJis.begin(), shiftJis.end());
        }
        commentUtf8 = std::move(utf8);
    }
    if (const PngChunkValues::Text* header = only(kPiHeaderKeyword, "\"Mirelbok PI header\" text"))
        ReadPrivateText(header->text, values, commentUtf8, fields);
    // The pair 2, 1 doubles every row: only rows stored in pairs are made for it.
    if (!fields.doubled && fields.aspect == std::array<std::uint8_t, 2>{2, 1}) {
        fields.aspect.reset();
        fields.ignored.push_back("the PNG asks for the aspect pair 2, 1 without rows in pairs "
                                 "(--aspect 2:1 doubles every row): left out");
    }
    if (!commentProblem.empty() && !fields.comment) fields.ignored.push_back(commentProblem);
    return fields;
}

}  // namespace mirelbok::pitool
