// Where the parts of a packed DIB lie and how many bytes each takes, read from its header
// with every value checked before anything is sized from it. Internal to the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "window/layer_state.h"

namespace mirelbok::window_layer {

// Larger sides are taken for damaged headers. The program's packed DIBs hold their sides as
// 16-bit signed values, so none is taller than 32767 rows, either way up; the widest pictures
// it shows are BMP files of 16384 columns. Drawing converts only what lands on the surface,
// so a tall picture costs a paint no more than a short one. At these limits a stored row is
// at most 65536 bytes and a whole picture just under 2^31; offsets into it are taken in
// 64 bits all the same.
constexpr std::int32_t kMaxDibWidth = 16384;
constexpr std::int32_t kMaxDibHeight = 32767;

struct DibLayout {
    std::size_t headerSize = 0;       // 12 (the old core header), 40, 108 or 124
    bool coreHeader = false;          // 16-bit sizes and 3-byte colour entries
    std::int32_t width = 0;
    std::int32_t height = 0;          // rows, whichever way they are stored
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = 0;
    bool runLength = false;
    std::size_t maskBytes = 0;        // the three masks that follow a 40-byte header
    std::size_t colourTableOffset = 0;
    std::size_t colourCount = 0;      // entries read; only pictures of 8 bits or fewer
    std::size_t stride = 0;           // bytes per stored row of uncompressed pictures
    std::size_t imageBytes = 0;       // run-length pictures: the bytes of the stream
};

// nullopt for a header that cannot be drawn: an unknown size, planes other than 1, a bit
// count or compression not listed, a compression that does not fit the bit count, a side
// of 0 or beyond its limit, run-length data stored top-down or without its size.
std::optional<DibLayout> ReadDibLayout(const BYTE* info);

struct DrawRequest {
    int xDest;
    int yDest;
    DWORD width;
    DWORD height;
    int xSource;
    int ySource;
    UINT startScan;
    UINT scanLines;
};

// Draws into the DC's surface; the rows of the source rectangle drawn, 0 when the header
// or the colour use cannot be drawn.
int DrawDib(DeviceContext& dc, const DrawRequest& request, const void* bits,
            const BITMAPINFO* info, UINT colorUse);

}  // namespace mirelbok::window_layer
