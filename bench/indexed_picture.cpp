// The PI decoder's packed DIB turned into top-down indices and a palette.
#include "bench/indexed_picture.h"

#include "decoder/decoder.h"
#include "platform/global_memory.h"
#include "target/packed_dib.h"

namespace mirelbok::bench {

bool LoadPiPicture(const std::string& path, IndexedPicture& picture, std::string& error) {
    HGLOBAL block = DecodePiFile(path.c_str(), nullptr, nullptr, -1, -1, -1);
    const PiDecodeReport& report = LastPiDecodeReport();
    if (block == 0 || !report.complete) {
        error = block == 0 ? "the PI decoder gives no picture" : "the PI file's picture data ends early";
        GlobalFree(block);
        return false;
    }
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    picture.width = DibWidth(*header);
    picture.height = DibHeight(*header);
    picture.planes = report.header.planes;
    picture.doubled = report.header.doubleRows;
    const RGBQUAD* table = DibColourTable(header);
    picture.palette.clear();
    for (int i = 0; i < (1 << picture.planes); ++i) {
        picture.palette.push_back(table[i].rgbRed);
        picture.palette.push_back(table[i].rgbGreen);
        picture.palette.push_back(table[i].rgbBlue);
    }
    // The DIB's rows are bottom-up and padded to whole 4-byte units.
    const std::size_t stride = DibStride(static_cast<DWORD>(picture.width), 8);
    const BYTE* bottomRow = DibPixels(header);
    picture.indices.clear();
    picture.indices.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const BYTE* row = bottomRow + stride * static_cast<std::size_t>(picture.height - 1 - y);
        picture.indices.insert(picture.indices.end(), row, row + picture.width);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

}  // namespace mirelbok::bench
