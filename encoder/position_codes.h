// The five position codes at one width, in the decoder's order, and which of them name the
// same offset: a code naming the offset the last copy recorded starts a colour run instead.
#pragma once

#include <cstdint>

namespace mirelbok::encoder {

struct PositionCode {
    std::uint32_t bits;
    int length;
    int offset;   // pixels back, as the decoder records it
    int cls = 0;  // index of the offset among the distinct ones of this width
};

struct PositionCodes {
    explicit PositionCodes(int width) {
        const PositionCode all[5] = {{0b00, 2, -4},         {0b01, 2, -width},    {0b10, 2, -2 * width},
                                     {0b110, 3, -width + 1}, {0b111, 3, -width - 1}};
        for (int k = 0; k < 5; ++k) {
            // At width 2, one row up and one to the right is one pixel back, where the pair's
            // second source pixel is the one its first pixel replaces, a ring pixel of an
            // earlier group: not used.
            usable[k] = !(k == 3 && width == 2);
            code[k] = all[k];
            if (!usable[k]) continue;
            int cls = -1;
            for (int c = 0; c < classes; ++c)
                if (classOffset[c] == all[k].offset) cls = c;
            if (cls < 0) {
                cls = classes++;
                classOffset[cls] = all[k].offset;
                trigger[cls] = k;
            } else if (all[k].length < code[trigger[cls]].length) {
                trigger[cls] = k;
            }
            code[k].cls = cls;
        }
    }

    // Parse states: 0 after a colour run (or at the start), 1 + class after a copy, and
    // the last one inside a colour run.
    int states() const { return classes + 2; }

    // The offset a copy with code k starting at a pixel actually reads from: code 0 reads two
    // back when the two pixels before it are equal, four back otherwise.
    int SourceOffset(int k, std::uint8_t twoBack, std::uint8_t oneBack) const {
        return k == 0 && twoBack == oneBack ? -2 : code[k].offset;
    }

    PositionCode code[5]{};
    bool usable[5]{};
    int classes = 0;
    int classOffset[5]{};
    int trigger[5]{};  // per class: the shortest code naming its offset
};

}  // namespace mirelbok::encoder
