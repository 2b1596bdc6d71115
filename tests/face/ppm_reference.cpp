// Writes the PPM (P6) that a PI file must convert to, from the viewer's decoder (DecodePiFile:
// its packed DIB's bottom-up rows and colour table), for the install test to compare with.
#include <cstdio>
#include <vector>

#include "decoder/decoder.h"
#include "platform/global_memory.h"
#include "image_target/packed_dib.h"

// Decodes the PI file named first into a packed DIB in global memory, turns each pixel's palette
// index into three colour bytes and writes them as a binary PPM. The exit code is 2 for wrong
// usage, 1 for a failed decode or write and 0 for success.
int main(int argc, char** argv) {
    using namespace mirelbok;
    if (argc != 3) {
        std::fprintf(stderr, "usage: ppm_reference INPUT.pi OUTPUT.ppm\n");
        return 2;
    }
    PiDecodeReport report;
    const HGLOBAL block = DecodePiFile(argv[1], nullptr, nullptr, -1, -1, -1, report);
    if (block == 0) {
        std::fprintf(stderr, "ppm_reference: %s: no picture (status %d)\n", argv[1],
                     static_cast<int>(report.status));
        return 1;
    }
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    const int width = DibWidth(*header);
    const int height = DibHeight(*header);
    const RGBQUAD* colours = DibColourTable(header);
    const BYTE* rows = DibPixels(header);
    const std::size_t stride = DibStride(static_cast<DWORD>(width), 8);
    std::vector<unsigned char> out;
    // The last stored row is the picture's top, and PPM wants the top first: with height 3, r runs
    // 2, 1, 0.
    for (int r = height - 1; r >= 0; --r) {
        for (int x = 0; x < width; ++x) {
            const RGBQUAD& c = colours[rows[r * stride + x]];
            out.insert(out.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    }
    // The header, colour and row pointers lead into this block and end here; width and height are
    // copies.
    GlobalUnlock(block);
    GlobalFree(block);

    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Closing flushes buffered bytes and can itself fail, so it runs even after a short write.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "ppm_reference: %s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
