// Reading the colour of `--flatten`.
#include "tools/pitool/flatten.h"

#include <cctype>
#include <charconv>

namespace mirelbok::pitool {
namespace {

// Gives -1 for anything but a hexadecimal digit, which ParseColour tests before the digit enters a
// channel's value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // std::tolower is undefined for negative values other than EOF, so a char above 0x7F has to
    // pass through unsigned char first.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<Rgb> ParseColour(const std::string& text) {
    Rgb colour{};
    if (!text.empty() && text[0] == '#') {
        const std::size_t digits = text.size() - 1;
        if (digits != 3 && digits != 6) return std::nullopt;
        const std::size_t perChannel = digits / 3;
        // For "#F80" each channel takes one digit: 15, 8 and 0 times 17 give 255, 136 and 0, the
        // same as "#FF8800" read two digits at a time.
        for (std::size_t c = 0; c < 3; ++c) {
            int value = 0;
            for (std::size_t i = 0; i < perChannel; ++i) {
                const int digit = HexDigit(text[1 + c * perChannel + i]);
                if (digit < 0) return std::nullopt;
                value = value * 16 + digit;
            }
            // "#RGB" stands for "#RRGGBB".
            colour[c] = static_cast<std::uint8_t>(perChannel == 1 ? value * 17 : value);
        }
        return colour;
    }
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t c = 0; c < 3; ++c) {
        if (c > 0) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
        int value = -1;
        // from_chars skips no spaces and takes no plus sign, so "1, 2,3" is refused; a number too
        // large for int comes back as an error.
        auto [next, error] = std::from_chars(at, end, value);
        // The range is tested before the cast to a byte, which would turn 256 into 0.
        if (error != std::errc{} || next == at || value < 0 || value > 255) return std::nullopt;
        colour[c] = static_cast<std::uint8_t>(value);
        at = next;
    }
    // Text after the third number, as in "1,2,3,4", refuses the whole colour.
    if (at != end) return std::nullopt;
    return colour;
}

}  // namespace mirelbok::pitool
