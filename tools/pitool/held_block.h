// A picture block the tool holds: locked while it is used, released on every way out.
#pragma once

#include "tools/pitool/bmp_reader_face.h"

namespace mirelbok::pitool {

struct HeldBlock {
    HGLOBAL block = 0;
    BITMAPINFOHEADER* header = nullptr;  // null when there is no block or it cannot be locked

    explicit HeldBlock(HGLOBAL handle)
        : block(handle), header(static_cast<BITMAPINFOHEADER*>(GlobalLock(handle))) {}
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;
    ~HeldBlock() {
        if (header) GlobalUnlock(block);
        GlobalFree(block);
    }
};

}  // namespace mirelbok::pitool
