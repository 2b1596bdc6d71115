// Reading back the PNG files pitool writes, with libspng, as their raw indices and palette and
// the chunks beside them.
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
    Bytes pixels;                 // indexed: one index a byte at any depth, top row first
    bool hasTrns = false;
    Bytes trns;                   // tRNS of an indexed picture: alpha per entry
    struct Text {
        std::string keyword;
        int type = 0;             // 1 tEXt, 2 zTXt, 3 iTXt
        bool compressed = false;
        std::string text;
    };
    std::vector<Text> texts;
    bool hasPhys = false;
    std::uint32_t physX = 0, physY = 0;
    int physUnit = -1;
};

// False with `error` set when the bytes are not a PNG that libspng reads.
bool ReadIndexedPng(const Bytes& file, IndexedPng& png, std::string& error);

// The smallest PNG depth (1, 2, 4 or 8) whose indices reach `highest`.
int DepthHolding(unsigned highest);

// What pitool's PNG of `indices` with the colours `palette` (red, green, blue per entry) must
// hold: the depth of the highest index (or of `transparent`, the transparent colour's index,
// when it is higher and one of the colours) and the palette's first 2 ^ depth entries.
struct FittedPng {
    int bitDepth;
    Bytes palette;
};
FittedPng FitPng(const Bytes& indices, const Bytes& palette, int transparent = -1);

// Pictures of fewer pixels than this may also come out at 8 bits a pixel, when that makes
// the smaller file.
constexpr std::uint64_t kSmallPngPixels = 256 * 256;

// Whether `png` has the depth `fitted` says, or 8 bits for a small picture.
bool HasFittedDepth(const IndexedPng& png, const FittedPng& fitted);

}  // namespace mirelbok::testing
