// Thumbnails of indexed pictures: the size a picture takes in a thumbnail's square, the
// shrinking itself (area averaging in linear light) and the memory both take.
#pragma once

#include <cstdint>
#include <vector>

namespace mirelbok::pitool {

constexpr std::uint32_t kDefaultThumbnailSize = 256;
// The desktops ask for 128 to 1024; the cap keeps the thumbnail itself small next to the
// largest picture (at most 64 MiB of RGBA), whatever a caller asks.
constexpr std::uint32_t kMaxThumbnailSize = 4096;

struct ThumbnailShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of a `width` x `height` picture shrunk by one factor for both sides to fit into
// `size` x `size`: each side rounded to the nearest pixel and at least 1. A picture that fits
// already keeps its size: thumbnails never enlarge. A picture with no rows or no columns has
// no thumbnail: 0 x 0.
ThumbnailShape FitThumbnail(std::uint32_t width, std::uint32_t height, std::uint32_t size);

// A picture of one colour index a byte, top row first, rows `width` bytes apart.
struct IndexedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* pixels = nullptr;
    const std::uint8_t* palette = nullptr;  // red, green, blue of each of the 256 indices
    int transparent = -1;                   // the index shown as see-through, or -1
};

// Whether the thumbnail of `picture` has an alpha channel: it has a transparent index.
bool ThumbnailHasAlpha(const IndexedPicture& picture);

// Shrinks `picture` to `shape` (no larger than the picture on either side), into `out`:
// red, green, blue and, when ThumbnailHasAlpha, alpha, top row first. Each thumbnail pixel is
// the average of the picture's area it covers, source pixels cut at its edges counted by the
// part inside, taken in linear light so that dithered patterns keep their brightness; the
// transparent index counts as alpha 0 (premultiplied, so its own colour never bleeds in).
// A picture that keeps its size comes out with exactly its own colours. A picture or shape
// with an empty side gives no pixels.
void ShrinkPicture(const IndexedPicture& picture, ThumbnailShape shape,
                   std::vector<std::uint8_t>& out);

// The most memory `pitool thumbnail` holds for a `width` x `height` picture (rows as shown)
// made into a thumbnail of at most `size` x `size`: the face's reader, the picture's indices,
// the shrinking's rows and tables, the thumbnail's pixels and its PNG, with room for libspng
// and zlib.
std::uint64_t ThumbnailMemoryNeeded(std::uint32_t width, std::uint32_t height, std::uint32_t size);

}  // namespace mirelbok::pitool
