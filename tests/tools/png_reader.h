// Reading back the PNG files pitool writes, with libspng, as their raw indices and palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

struct IndexedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;           // 3: indexed
    Bytes palette;                // PLTE: red, green, blue per entry
    Bytes pixels;                 // one byte per pixel, top row first (8-bit indexed only)
};

// False with `error` set when the bytes are not a PNG that libspng reads.
bool ReadIndexedPng(const Bytes& file, IndexedPng& png, std::string& error);

}  // namespace mirelbok::testing
