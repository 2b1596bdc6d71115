// The checks the BMP fuzzer makes on what the BMP reader gives and the viewer paints, shared
// with the regression tests: each returns what went wrong, or null when all is sane.
#pragma once

#include <cstdint>

#include "fuzz/check.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "window/window.h"
#include "image_target/packed_dib.h"
#include "bmp/bmp_reader.h"
#include "viewer/palette_builder.h"

namespace mirelbok::fuzzing {

inline const char* CheckAndPaint(HGLOBAL block, HDC dc) {
    const DWORD size = GlobalSize(block);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    MIRELBOK_CHECK(header != nullptr, "the picture's block cannot be locked");
    MIRELBOK_CHECK(size >= kDibHeaderSize, "the block is shorter than its header");

    // As the viewer takes a picture over (main_window_proc.cpp, TakePicture).
    if (header->biClrUsed == 0 && header->biBitCount <= 8)
        header->biClrUsed = DWORD{1} << header->biBitCount;
    const std::uint64_t rowsAt =
        std::uint64_t{kDibHeaderSize} + DibMaskBytes(*header) + 4ull * header->biClrUsed;
    MIRELBOK_CHECK(rowsAt <= size, "the colour table runs past the block");
    const BYTE* bits = reinterpret_cast<const BYTE*>(header) + rowsAt;

    const int width = DibWidth(*header);
    const int height = DibHeight(*header);
    MIRELBOK_CHECK(width > 0 && height > 0, "a picture the viewer cannot size");
    if (header->biCompression == BI_RLE4 || header->biCompression == BI_RLE8) {
        MIRELBOK_CHECK(rowsAt + header->biSizeImage <= size, "run-length data runs past the block");
    } else {
        const std::uint64_t rows =
            std::uint64_t{DibStride(static_cast<DWORD>(width), header->biBitCount)} *
            static_cast<std::uint64_t>(height);
        MIRELBOK_CHECK(rowsAt + rows <= size, "the rows run past the block");
    }

    const HPALETTE palette = BuildPalette(header);
    MIRELBOK_CHECK(palette != 0, "no palette for a picture");
    const HPALETTE previous = SelectPalette(dc, palette, 0);
    RealizePalette(dc);
    const WORD paintWidth = static_cast<WORD>(header->biWidth & 0xFFFF);
    const WORD paintHeight = static_cast<WORD>(header->biHeight & 0xFFFF);
    SetDIBitsToDevice(dc, 0, 0, paintWidth, paintHeight, 0, 0, 0, paintHeight, bits,
                      reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
    SelectPalette(dc, previous, 0);
    DeleteObject(palette);
    GlobalUnlock(block);
    return nullptr;
}

// The BMP file at `path` read, taken over and painted onto `dc` as the viewer does.
inline const char* ReadAndPaintBmp(const char* path, HDC dc) {
    const std::size_t memoryBefore = GlobalMemoryInUse();
    const HGLOBAL block = ReadBmpFile(path);
    MIRELBOK_CHECK(OpenFileCount() == 0, "the BMP reader left a file open");
    if (block != 0) {
        const char* problem = CheckAndPaint(block, dc);
        GlobalFree(block);
        if (problem) return problem;
    }
    MIRELBOK_CHECK(GlobalMemoryInUse() == memoryBefore, "the BMP reader left memory behind");
    return nullptr;
}

}  // namespace mirelbok::fuzzing
