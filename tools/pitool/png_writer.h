// The PNG form of a decoded picture: indexed colour, 8 bits per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace mirelbok::pitool {

// Encodes `height` top-down rows of `width` colour indices, `width` bytes apart, as a PNG
// whose palette is the first `colours` red-green-blue triples of `palette`. False with
// `reason` set when the picture has no PNG form (no rows or no columns, no colours or more
// than 256) or the encoder fails.
bool EncodeIndexedPng(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                      const std::uint8_t* palette, std::size_t colours,
                      std::vector<std::uint8_t>& png, std::string& reason);

// The same for an 8-bit packed DIB (header, colour table, bottom-up rows): its colour table,
// entry for entry, and its indices, top row first.
bool EncodeDibAsPng(BITMAPINFOHEADER* dib, std::vector<std::uint8_t>& png, std::string& reason);

}  // namespace mirelbok::pitool
