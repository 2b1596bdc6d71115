// A picture of colour indices with its palette, as the PI decoder gives it back: what the
// set's PNG, GIF and re-encoded PI files are written from, so that all hold the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::bench {

struct IndexedPicture {
    int width = 0;
    int height = 0;                     // rows as shown (doubled rows counted twice)
    int planes = 8;                     // 4: 16 colours, 8: 256 colours
    bool doubled = false;               // the PI file stores every other row (aspect 2:1)
    std::vector<std::uint8_t> indices;  // width x height, top row first
    std::vector<std::uint8_t> palette;  // red, green, blue for each of the 1 << planes colours
};

// Decodes the PI file at `path` with the library face (mirelbok_pi_decode into INDEX8). False
// with `error` set when the file gives no complete picture.
bool LoadPiPicture(const std::string& path, IndexedPicture& picture, std::string& error);

}  // namespace mirelbok::bench
