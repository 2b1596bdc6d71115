// `--flatten COLOUR`: the colour a partly transparent picture is shown on, and the blend.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mirelbok::pitool {

using Rgb = std::array<std::uint8_t, 3>;

// "#RRGGBB", "#RGB" (hexadecimal, any case) or "R,G,B" (0 to 255 each). Nothing for other text.
std::optional<Rgb> ParseColour(const std::string& text);

// One channel of a pixel of `alpha` (0 to 255) over `under`, rounded to nearest.
inline std::uint8_t Blend(std::uint8_t over, std::uint8_t alpha, std::uint8_t under) {
    return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace mirelbok::pitool
