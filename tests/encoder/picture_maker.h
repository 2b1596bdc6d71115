// Pictures drawn by code for the encoder's tests: noise, flat areas, gradients, repeated
// patterns, and pictures that only one copy place or long colour runs describe well.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoder/pi_encoder.h"

namespace mirelbok::testing {

enum class Drawing {
    Noise,         // every pixel random: colour runs throughout
    Flat,          // one colour
    Gradient,      // colour bands across, dithered at their edges
    Pattern,       // a tile repeated
    FourBack,      // period-4 rows that copies from four back repeat
    Above,         // vertical stripes with noisy rows now and then: copies from one row up
    TwoAbove,      // two alternating noisy rows: copies from two rows up
    RightDiagonal, // each row the one above moved left: copies from up and right
    LeftDiagonal,  // each row the one above moved right: copies from up and left
    Blocks,        // noisy blocks among flat ones: runs, then copies
};

inline const char* DrawingName(Drawing d) {
    constexpr const char* names[] = {"Noise", "Flat", "Gradient", "Pattern", "FourBack",
                                     "Above", "TwoAbove", "RightDiagonal", "LeftDiagonal",
                                     "Blocks"};
    return names[static_cast<int>(d)];
}

constexpr Drawing kAllDrawings[] = {
    Drawing::Noise,         Drawing::Flat,         Drawing::Gradient, Drawing::Pattern,
    Drawing::FourBack,      Drawing::Above,        Drawing::TwoAbove, Drawing::RightDiagonal,
    Drawing::LeftDiagonal,  Drawing::Blocks};

// A palette whose colours all differ, so that a wrong index shows as a wrong colour too.
inline std::vector<std::uint8_t> DistinctPalette(int planes, unsigned seed) {
    std::vector<std::uint8_t> palette(3u << planes);
    for (std::size_t i = 0; i < palette.size() / 3; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i * 7 + seed);
        palette[3 * i + 1] = static_cast<std::uint8_t>(i);
        palette[3 * i + 2] = static_cast<std::uint8_t>(255 - i * 3 - seed);
    }
    return palette;
}

inline PiPicture Draw(Drawing drawing, int width, int height, int planes, unsigned seed) {
    PiPicture picture;
    picture.width = width;
    picture.height = height;
    picture.planes = planes;
    picture.palette = DistinctPalette(planes, seed);
    const int colours = 1 << planes;
    std::mt19937 random(seed * 2654435761u + static_cast<unsigned>(drawing));
    auto any = [&] { return static_cast<std::uint8_t>(random() % colours); };
    std::vector<std::uint8_t>& p = picture.pixels;
    p.assign(static_cast<std::size_t>(width) * height, 0);
    auto at = [&](int x, int y) -> std::uint8_t& { return p[static_cast<std::size_t>(y) * width + x]; };
    std::vector<std::uint8_t> line(width), other(width);
    for (auto& v : line) v = any();
    for (auto& v : other) v = any();
    const std::uint8_t c0 = any(), c1 = any();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t& v = at(x, y);
            switch (drawing) {
                case Drawing::Noise: v = any(); break;
                case Drawing::Flat: v = c0; break;
                case Drawing::Gradient: {
                    const int band = (x * colours) / width;
                    const bool dither = (x + y) % 2 == 0 && (x * colours) % width < width / 3;
                    v = static_cast<std::uint8_t>(std::max(0, band - (dither ? 1 : 0)));
                    break;
                }
                case Drawing::Pattern: v = static_cast<std::uint8_t>((x % 3 + 2 * (y % 5)) % colours); break;
                case Drawing::FourBack: v = line[x % 4]; break;
                case Drawing::Above: v = y % 7 == 3 ? any() : line[x]; break;
                case Drawing::TwoAbove: v = y % 2 == 0 ? line[x] : other[x]; break;
                case Drawing::RightDiagonal: v = line[(x + y) % width]; break;
                case Drawing::LeftDiagonal: v = line[(x + width - y % width) % width]; break;
                case Drawing::Blocks: v = ((x / 8 + y / 8) % 2 == 0) ? any() : c1; break;
            }
        }
    }
    return picture;
}

}  // namespace mirelbok::testing
