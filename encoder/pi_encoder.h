// The PI encoder: a picture of colour indices and its palette written as a PI file that the
// decoder gives back pixel for pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelbok {

struct PiPicture {
    int width = 0;
    int height = 0;                    // rows as shown
    int planes = 4;                    // 4 (16 colours) or 8 (256 colours)
    std::vector<std::uint8_t> pixels;  // width x height indices, top row first
    std::vector<std::uint8_t> palette; // red, green, blue per index; missing entries are black
};

struct PiEncodeOptions {
    std::optional<std::int16_t> x;     // with y: a position block
    std::optional<std::int16_t> y;
    std::optional<std::uint16_t> transparent;  // a transparent-colour block
    std::array<std::uint8_t, 2> aspect{0, 0};
    // Stores every other row and sets the aspect pair 2, 1, so that the decoder's doubling
    // gives the picture back; refused unless the rows come in equal pairs.
    bool halveRows = false;
    std::vector<std::uint8_t> comment;  // Shift-JIS bytes, without terminator
    bool defaultPalette = false;        // store no palette; the picture's colours must be those
    std::array<std::uint8_t, 4> tag{'M', 'R', 'B', 'K'};
    int effort = 1;                     // 0 fastest, 1 default, 2 searches harder
    // Numbers the colours afresh, in the order that codes them in the fewest bits: the file
    // shows the same colour in every pixel, under other indices. The transparent colour
    // follows its colour. Not with the default palette, whose indices are fixed.
    bool renumber = false;
};

struct PiEncodeStats {
    std::size_t headerBytes = 0;
    std::uint64_t streamBits = 0;
    int fillA = 0;
    int fillB = 0;
    std::uint64_t copies = 0;     // copies in the stream
    std::uint64_t copyBits = 0;   // bits of their position and length codes
    std::uint64_t runPairs = 0;   // pairs written by colour runs
    std::uint64_t rankBits = 0;   // bits of those pairs' colour codes
    std::vector<std::uint8_t> newIndex;  // with renumbering: each index's index in the file
};

// Writes the file into `file`. False with `error` set (one line, no file bytes) when the
// picture or the options cannot be written as asked.
bool EncodePi(const PiPicture& picture, const PiEncodeOptions& options,
              std::vector<std::uint8_t>& file, std::string& error,
              PiEncodeStats* stats = nullptr);

// The most heap memory EncodePi takes for a picture of `width` x `height` pixels of `planes`
// planes at `effort`, the file it returns included, the picture itself not: a bound that
// holds whatever the other options, known before any work, so that a caller can refuse an
// encode that would pass its memory limit. It grows by at most 3.5 bytes a pixel (256
// colours; 2.5 with 16) over a fixed part of a few megabytes.
std::uint64_t PiEncodeMemoryBound(int width, int height, int planes, int effort);

// The colours a file without palette shows: index bits GGGRRRBB.
std::array<std::uint8_t, 768> DefaultPiPalette();

}  // namespace mirelbok
