// The checks the PI fuzzer makes on DecodePiFile's results, shared with the regression tests
// that run the inputs fuzzing found: each returns what went wrong, or null when all is sane.
#pragma once

#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"
#include "fuzz/check.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "image_target/packed_dib.h"
#include "viewer/direct_canvas.h"

namespace mirelbok::fuzzing {

// Decodes one PI file twice through DecodePiFile, first into a record that the decoder allocates,
// then onto a canvas block allocated here, and checks what each decode leaves. DecodePiBothWays
// drives the run: it notes the global memory in use, has CheckNewRecord examine a record if one
// came back, frees it, then calls DecodeOntoCanvas. CheckNewRecord tests the header and sizes
// before it reads pixels, because the pixel loop relies on them.
inline const char* CheckNewRecord(HGLOBAL block, const PiDecodeReport& report) {
    const DWORD size = GlobalSize(block);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    MIRELBOK_CHECK(header != nullptr, "the new record cannot be locked");
    MIRELBOK_CHECK(size >= kDibHeaderSize, "the new record is shorter than its header");

    MIRELBOK_CHECK(report.begun, "a record came back from a decode that began none");
    const int planes = report.header.planes;
    MIRELBOK_CHECK(planes == 4 || planes == 8, "a record with a plane count the header refuses");
    MIRELBOK_CHECK(header->biBitCount == 8 && header->biCompression == BI_RGB, "the record is not 8-bit");
    // 4 planes need 16 colours, 8 planes need 256.
    MIRELBOK_CHECK(DibColourCount(*header) == (DWORD{1} << planes), "the colour count is not 2^planes");

    const int width = DibWidth(*header);
    const int height = DibHeight(*header);
    MIRELBOK_CHECK(width == report.header.width, "the record's width is not the file's");
    // With doubleRows set, a header height of 200 must give a record 400 rows high.
    MIRELBOK_CHECK(height == (report.header.doubleRows ? 2 : 1) * report.header.height,
          "the record's height is not the file's");
    // Rows are padded to four bytes, so a width of 5 gives a stride of 8. The product is taken in
    // 64 bits so that it cannot wrap.
    const DWORD stride = DibStride(static_cast<DWORD>(width), 8);
    const std::uint64_t rows = std::uint64_t{stride} * static_cast<std::uint64_t>(height);
    MIRELBOK_CHECK(header->biSizeImage >= rows, "biSizeImage is smaller than the rows");
    const std::uint64_t promised =
        kDibHeaderSize + 4ull * DibColourCount(*header) + header->biSizeImage;
    // Together with biSizeImage covering the rows, this keeps the loop below inside the block.
    MIRELBOK_CHECK(size >= promised, "the block is smaller than its header promises");

    // Every pixel names one of the picture's colours, and row padding holds zeros: nothing
    // shows memory that is not the picture's.
    const BYTE* bits = DibPixels(header);
    // With 4 planes the indices 0 to 15 pass; with 8 planes every byte value does.
    const unsigned colours = 1u << planes;
    for (std::uint64_t row = 0; row < static_cast<std::uint64_t>(height); ++row) {
        const BYTE* line = bits + row * stride;
        for (int x = 0; x < width; ++x) MIRELBOK_CHECK(line[x] < colours, "a pixel outside the palette");
        for (DWORD x = static_cast<DWORD>(width); x < stride; ++x)
            MIRELBOK_CHECK(line[x] == 0, "row padding that is not zero");
    }
    GlobalUnlock(block);
    return nullptr;
}

inline const char* DecodeOntoCanvas(const char* path) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCanvasBlockSize);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    MIRELBOK_CHECK(header != nullptr, "no canvas");
    WriteCanvasHeader(header);
    BITMAPINFOHEADER before;
    std::memcpy(&before, header, sizeof before);

    // Passing a header and a row pointer selects the canvas; DecodePiBothWays passes null for both
    // to get a new record.
    const HGLOBAL created =
        DecodePiFile(path, header, reinterpret_cast<BYTE*>(header) + kCanvasRowsOffset, -1, -1, -1);
    MIRELBOK_CHECK(created == 0, "a decode onto the canvas made a record of its own");
    MIRELBOK_CHECK(std::memcmp(&before, header, sizeof before) == 0, "the canvas's header was changed");
    MIRELBOK_CHECK(GlobalSize(block) == kCanvasBlockSize, "the canvas's block changed size");
    GlobalUnlock(block);
    GlobalFree(block);
    return nullptr;
}

// Both decodes of the PI file at `path`, as the viewer's two modes and pitool make them.
inline const char* DecodePiBothWays(const char* path) {
    // Both decodes are measured against this one figure, so memory held before the call does not
    // count.
    const std::size_t memoryBefore = GlobalMemoryInUse();
    PiDecodeReport report;
    const HGLOBAL block = DecodePiFile(path, nullptr, nullptr, -1, -1, -1, report);
    MIRELBOK_CHECK(OpenFileCount() == 0, "a decode left a file open");
    if (block != 0) {
        // The message is kept until the block is freed, so a failed check does not leak the
        // record.
        const char* problem = CheckNewRecord(block, report);
        GlobalFree(block);
        if (problem) return problem;
    }
    // Also reached when no record came back, so a refused file must release its memory too.
    MIRELBOK_CHECK(GlobalMemoryInUse() == memoryBefore,
                   "a decode into a new record left memory behind");
    if (const char* problem = DecodeOntoCanvas(path)) return problem;
    MIRELBOK_CHECK(OpenFileCount() == 0, "a decode onto the canvas left a file open");
    MIRELBOK_CHECK(GlobalMemoryInUse() == memoryBefore,
                   "a decode onto the canvas left memory behind");
    return nullptr;
}

}  // namespace mirelbok::fuzzing
