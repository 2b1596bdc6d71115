// The three ways the benchmark writes an indexed picture: an indexed PNG with libspng at its
// strongest settings, a GIF with giflib, and a PI file with the project's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/indexed_picture.h"

namespace mirelbok::bench {

// Bit depth 4 for 16 colours and 8 for 256, the whole palette, zlib at level 9 with the
// largest window and memory level, and no row filters (see writers.cpp for why).
bool WritePng(const IndexedPicture& picture, std::vector<std::uint8_t>& png, std::string& error);

// One full-screen image with a global colour table of the picture's 16 or 256 colours.
bool WriteGif(const IndexedPicture& picture, std::vector<std::uint8_t>& gif, std::string& error);

// The file `pitool encode` writes for these indices: effort 1 is its default, 2 its --best;
// doubled pictures are stored halved with the aspect pair 2:1, as --aspect 2:1 --halve does.
bool WritePi(const IndexedPicture& picture, int effort, std::vector<std::uint8_t>& pi,
             std::string& error);

}  // namespace mirelbok::bench
