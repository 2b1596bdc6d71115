// Halving a picture whose rows come in equal pairs, on the pixels as the input holds them.
#include "tools/pitool/halve_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelbok::pitool {
namespace {

// The first of each pair of rows `rowSize` elements long, moved to the front and the rest let
// go; -1 when every pair is equal, else the first row of the first pair that differs.
template <typename Elements>
long KeepFirstRows(Elements& elements, std::size_t rowSize, int height, bool apply) {
    for (int row = 0; row < height; row += 2) {
        const auto top = elements.begin() + static_cast<std::ptrdiff_t>(row * rowSize);
        const auto next = top + static_cast<std::ptrdiff_t>(rowSize);
        if (!std::equal(top, next, next)) return row;
    }
    if (!apply) return -1;
    for (int row = 1; row < height / 2; ++row) {
        const auto from = elements.begin() + static_cast<std::ptrdiff_t>(2 * row * rowSize);
        std::copy(from, from + static_cast<std::ptrdiff_t>(rowSize),
                  elements.begin() + static_cast<std::ptrdiff_t>(row * rowSize));
    }
    elements.resize(rowSize * static_cast<std::size_t>(height / 2));
    elements.shrink_to_fit();
    return -1;
}

}  // namespace

bool HalveRows(SourcePicture& picture, std::string& reason) {
    const int height = picture.height;
    if (height % 2 != 0) {
        reason = "the picture's " + std::to_string(height) +
                 " rows cannot be halved: the number of rows is odd";
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(picture.width);
    long differs = -1;
    if (picture.indexed) {
        differs = KeepFirstRows(picture.indices, width, height, false);
    } else {
        differs = KeepFirstRows(picture.rgb, 3 * width, height, false);
        // A transparent pixel and an opaque one of the same colour differ too.
        if (differs < 0 && !picture.clear.empty())
            differs = KeepFirstRows(picture.clear, width, height, false);
    }
    if (differs >= 0) {
        reason = "the picture's rows cannot be halved: rows " + std::to_string(differs) +
                 " and " + std::to_string(differs + 1) + " of the input differ";
        return false;
    }
    if (picture.indexed) {
        KeepFirstRows(picture.indices, width, height, true);
    } else {
        KeepFirstRows(picture.rgb, 3 * width, height, true);
        if (!picture.clear.empty()) KeepFirstRows(picture.clear, width, height, true);
    }
    picture.height = height / 2;
    return true;
}

}  // namespace mirelbok::pitool
