// Shift-JIS and UTF-8 through the code page 932 tables made at build time.
#include "shift_jis/shift_jis.h"

#include <algorithm>

#include "shift_jis/cp932_tables.h"

namespace mirelbok {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

int LeadIndex(unsigned byte) {
    if (byte >= 0x81 && byte <= 0x9F) return static_cast<int>(byte - 0x81);
    if (byte >= 0xE0 && byte <= 0xFC) return static_cast<int>(byte - 0xE0 + 31);
    return -1;
}

int TrailIndex(unsigned byte) {
    if (byte >= 0x40 && byte <= 0x7E) return static_cast<int>(byte - 0x40);
    if (byte >= 0x80 && byte <= 0xFC) return static_cast<int>(byte - 0x80 + 63);
    return -1;
}

std::size_t Utf8Length(std::uint32_t character) {
    return character < 0x80 ? 1 : character < 0x800 ? 2 : 3;  // the tables hold no more
}

void PutUtf8(std::uint32_t character, char* out) {
    if (character < 0x80) {
        out[0] = static_cast<char>(character);
    } else if (character < 0x800) {
        out[0] = static_cast<char>(0xC0 | character >> 6);
        out[1] = static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out[0] = static_cast<char>(0xE0 | character >> 12);
        out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (character & 0x3F));
    }
}

// The next UTF-8 character at `at`, moving `at` past it; U+FFFD (and one byte) for bytes that
// are not UTF-8, overlong forms and surrogates included.
std::uint32_t NextUtf8(const unsigned char* text, std::size_t length, std::size_t& at) {
    const unsigned first = text[at++];
    if (first < 0x80) return first;
    // Lead bytes C2 to DF begin two-byte forms, E0 to EF three-byte and F0 to F4 four-byte
    // ones; C0, C1 and F5 to FF begin none.
    const std::size_t extra = first >= 0xF0 ? (first <= 0xF4 ? 3 : 0)
                              : first >= 0xE0 ? 2
                              : first >= 0xC2 ? 1
                                              : 0;
    if (extra == 0 || length - at < extra) return kReplacement;
    std::uint32_t character = first & (0x3F >> extra);
    for (std::size_t i = 0; i < extra; ++i) {
        const unsigned next = text[at + i];
        if ((next & 0xC0) != 0x80) return kReplacement;
        character = character << 6 | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (character < kSmallest[extra] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF))
        return kReplacement;
    at += extra;
    return character;
}

// The UTF-8 length alone, for a probe that only reports it: the same walk as ShiftJisToUtf8's
// without writing, with the look-ups written out, since every probe counts the whole comment.
std::size_t ShiftJisUtf8Length(const std::uint8_t* bytes, std::size_t count) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count;) {
        const unsigned byte = bytes[i];
        const int lead = LeadIndex(byte);
        if (lead < 0) {
            length += kCp932Single[byte] == 0xFFFF ? 3 : Utf8Length(kCp932Single[byte]);
            ++i;
            continue;
        }
        const int trail = i + 1 < count ? TrailIndex(bytes[i + 1]) : -1;
        const std::uint16_t pair =
            trail < 0 ? 0
                      : kCp932Pairs[static_cast<std::size_t>(lead) * kCp932Trails +
                                    static_cast<std::size_t>(trail)];
        length += pair != 0 ? Utf8Length(pair) : 3;
        i += pair != 0 ? 2 : 1;
    }
    return length;
}

}  // namespace

std::size_t NextShiftJis(const std::uint8_t* bytes, std::size_t count, std::uint32_t& character) {
    character = kNotShiftJis;
    if (count == 0) return 0;
    const int lead = LeadIndex(bytes[0]);
    if (lead < 0) {
        if (kCp932Single[bytes[0]] != 0xFFFF) character = kCp932Single[bytes[0]];
        return 1;
    }
    const int trail = count > 1 ? TrailIndex(bytes[1]) : -1;
    if (trail < 0) return 1;
    const std::uint16_t pair = kCp932Pairs[static_cast<std::size_t>(lead) * kCp932Trails +
                                           static_cast<std::size_t>(trail)];
    // A lead byte without a character keeps its trail byte for the next round.
    if (pair == 0) return 1;
    character = pair;
    return 2;
}

std::size_t ShiftJisToUtf8(const std::uint8_t* bytes, std::size_t count, char* out,
                           std::size_t capacity) {
    if (capacity == 0) return ShiftJisUtf8Length(bytes, count);
    std::size_t length = 0;   // the whole text's
    std::size_t written = 0;  // what went into `out`, leaving room for the terminator
    bool fits = capacity > 0;
    for (std::size_t i = 0; i < count;) {
        std::uint32_t character;
        i += NextShiftJis(bytes + i, count - i, character);
        if (character == kNotShiftJis) character = kReplacement;
        const std::size_t size = Utf8Length(character);
        if (fits && written + size < capacity) {
            PutUtf8(character, out + written);
            written += size;
        } else {
            fits = false;
        }
        length += size;
    }
    if (capacity > 0) out[written] = '\0';
    return length;
}

bool ShiftJisToUtf8Exactly(const std::uint8_t* bytes, std::size_t count, std::string& utf8) {
    utf8.clear();
    for (std::size_t i = 0; i < count;) {
        std::uint32_t character;
        i += NextShiftJis(bytes + i, count - i, character);
        if (character == kNotShiftJis) return false;
        char encoded[3];
        PutUtf8(character, encoded);
        utf8.append(encoded, Utf8Length(character));
    }
    return true;
}

bool Utf8ToShiftJis(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                    Utf8Refusal& refusal) {
    bytes.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t at = 0; at < length;) {
        const std::size_t start = at;
        const std::uint32_t character = NextUtf8(in, length, at);
        // NextUtf8 gives U+FFFD for bytes that are not UTF-8; the text's own U+FFFD takes three.
        const bool invalid = character == kReplacement && at - start != 3;
        const std::uint32_t key = character << 16;
        const std::uint32_t* end = kCp932Reverse + kCp932ReverseCount;
        const std::uint32_t* found = std::lower_bound(kCp932Reverse, end, key);
        if (invalid || character > 0xFFFF || found == end || (*found >> 16) != character) {
            refusal.offset = start;
            refusal.length = at - start;
            refusal.character = invalid ? kNotUtf8 : character;
            return false;
        }
        const std::uint32_t code = *found & 0xFFFF;
        if (code > 0xFF) bytes.push_back(static_cast<std::uint8_t>(code >> 8));
        bytes.push_back(static_cast<std::uint8_t>(code & 0xFF));
    }
    return true;
}

bool Utf8ToShiftJis(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                    std::uint32_t& bad) {
    Utf8Refusal refusal;
    if (Utf8ToShiftJis(text, length, bytes, refusal)) return true;
    bad = refusal.character == kNotUtf8 ? kReplacement : refusal.character;
    return false;
}

}  // namespace mirelbok
