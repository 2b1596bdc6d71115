// The PNG form of a thumbnail: 8-bit red, green, blue (and alpha), with text keys.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mirelbok::pitool {

// Keyword and text of one tEXt chunk (Latin-1; the keys a thumbnail carries are ASCII).
using PngText = std::pair<std::string, std::string>;

// Encodes `height` top-down rows of `width` pixels of `channels` bytes (3: red, green, blue;
// 4: and alpha), packed without gaps, as a PNG with `texts` as tEXt chunks. False with
// `reason` set when libspng refuses (an empty picture, a keyword it cannot hold).
bool EncodeTruecolourPng(std::uint32_t width, std::uint32_t height, int channels,
                         const std::vector<std::uint8_t>& pixels,
                         const std::vector<PngText>& texts, std::vector<std::uint8_t>& png,
                         std::string& reason);

}  // namespace mirelbok::pitool
