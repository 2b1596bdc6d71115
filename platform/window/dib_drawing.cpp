// SetDIBitsToDevice: a packed DIB is checked, rebuilt as an in-memory BMP file of only the
// bytes its header accounts for, decoded by Qt's BMP reader (run-length and 16-bit pictures
// by the layer's own converters) and copied unscaled into the device context's surface.
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <limits>

#include "platform/window/call_trace.h"
#include "platform/window/dib_converters.h"
#include "platform/window/dib_layout.h"
#include "platform/window/layer_state.h"
#include "platform/window/palette_internal.h"

namespace mirelbok {
namespace window_layer {
namespace {

constexpr UINT DIB_PAL_COLORS = 1;

void PutWord(std::vector<char>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
}

void PutDword(std::vector<char>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The colours of the table, 0xRRGGBB, whichever form the caller gave them in.
std::vector<std::uint32_t> TableColours(const DibLayout& layout, const BYTE* info,
                                        UINT colorUse, HPALETTE selected) {
    std::vector<std::uint32_t> colours(layout.colourCount);
    const BYTE* table = info + layout.colourTableOffset;
    if (colorUse == DIB_PAL_COLORS) {
        // 16-bit indices into the DC's logical palette, in the table's place.
        const std::vector<std::uint32_t> palette = PaletteColours(selected);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const std::size_t index = table[2 * i] | (table[2 * i + 1] << 8);
            colours[i] = index < palette.size() ? palette[index] : 0;
        }
        return colours;
    }
    const std::size_t step = layout.coreHeader ? 3 : 4;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const BYTE* entry = table + step * i;  // blue, green, red
        colours[i] = (std::uint32_t{entry[2]} << 16) | (std::uint32_t{entry[1]} << 8) | entry[0];
    }
    return colours;
}

// A BMP file holding the header as the caller wrote it (band height, colour count and
// image size set to what follows), its masks, the colour table and the band's bytes.
std::vector<char> BuildBmpFile(const DibLayout& layout, const BYTE* info,
                               const std::vector<std::uint32_t>& colours, const BYTE* bits,
                               std::size_t bitsBytes, std::uint32_t bandRows) {
    const std::size_t entrySize = layout.coreHeader ? 3 : 4;
    const std::size_t headerEnd = 14 + layout.headerSize + layout.maskBytes;
    const std::size_t pixelsAt = headerEnd + entrySize * colours.size();
    std::vector<char> file(pixelsAt + bitsBytes);
    file[0] = 'B';
    file[1] = 'M';
    PutDword(file, 2, static_cast<std::uint32_t>(file.size()));
    PutDword(file, 10, static_cast<std::uint32_t>(pixelsAt));
    std::memcpy(file.data() + 14, info, layout.headerSize + layout.maskBytes);
    if (layout.coreHeader) {
        PutWord(file, 14 + 6, static_cast<std::uint16_t>(bandRows));
    } else {
        const std::int32_t height = layout.topDown ? -static_cast<std::int32_t>(bandRows)
                                                   : static_cast<std::int32_t>(bandRows);
        PutDword(file, 14 + 8, static_cast<std::uint32_t>(height));
        PutDword(file, 14 + 20, static_cast<std::uint32_t>(bitsBytes));
        PutDword(file, 14 + 32, static_cast<std::uint32_t>(colours.size()));
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        char* entry = file.data() + headerEnd + entrySize * i;
        entry[0] = static_cast<char>(colours[i] & 0xFF);
        entry[1] = static_cast<char>((colours[i] >> 8) & 0xFF);
        entry[2] = static_cast<char>((colours[i] >> 16) & 0xFF);
    }
    if (bitsBytes) std::memcpy(file.data() + pixelsAt, bits, bitsBytes);
    return file;
}

QImage DecodeWithQt(const std::vector<char>& file) {
    // The layout check has bounded every side; Qt's own default cap would refuse large
    // but valid pictures.
    static const bool limitLifted = [] {
        QImageReader::setAllocationLimit(0);
        return true;
    }();
    (void)limitLifted;
    QByteArray bytes = QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) return image;
    // Both forms keep 0xAARRGGBB words with the colour unchanged by any alpha; the copy
    // then makes every pixel opaque, as a bitmap's pixels are whatever their fourth byte.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

}  // namespace

int DrawDib(DeviceContext& dc, const DrawRequest& request, const void* bitsPointer,
            const BITMAPINFO* infoPointer, UINT colorUse) {
    if (!bitsPointer || !infoPointer) return 0;
    if (colorUse != DIB_RGB_COLORS && colorUse != DIB_PAL_COLORS) return 0;
    const BYTE* info = reinterpret_cast<const BYTE*>(infoPointer);
    const BYTE* bits = static_cast<const BYTE*>(bitsPointer);
    std::optional<DibLayout> found = ReadDibLayout(info);
    if (!found) return 0;
    const DibLayout& layout = *found;

    // Which rows are drawn: the band of scanLines rows from startScan. The caller's bytes
    // hold that band, or for run-length data the stream of the whole picture.
    const std::int64_t height = layout.height;
    const std::int64_t bandFirst = request.startScan;
    const std::int64_t bandRows = std::min<std::int64_t>(request.scanLines, height - bandFirst);
    if (bandRows <= 0) return 0;
    const std::size_t bitsBytes =
        layout.runLength ? layout.imageBytes : static_cast<std::size_t>(bandRows) * layout.stride;

    const std::vector<std::uint32_t> colours = TableColours(layout, info, colorUse, dc.palette);
    const std::uint32_t imageRows =
        static_cast<std::uint32_t>(layout.runLength ? height : bandRows);
    QImage image;
    if (layout.runLength)
        image = DecodeRunLength(layout, colours, bits, bitsBytes);
    else if (layout.bitCount == 16)
        image = DecodeSixteenBits(layout, info, bits, imageRows);
    else
        image = DecodeWithQt(BuildBmpFile(layout, info, colours, bits, bitsBytes, imageRows));
    if (image.isNull() || image.width() != layout.width ||
        image.height() != static_cast<int>(imageRows))
        return 0;
    // Only run-length pictures have holes; elsewhere alpha says nothing about drawing.
    const bool holes = layout.runLength;

    QImage* surface = SurfaceOf(dc);
    if (!surface) return 0;
    const QRegion clip = dc.clipped ? (dc.clip & surface->rect()) : QRegion(surface->rect());

    const std::int64_t xSource = request.xSource;
    const std::int64_t ySource = request.ySource;
    const std::int64_t columnFirst = std::max<std::int64_t>(xSource, 0);
    const std::int64_t columnEnd =
        std::min<std::int64_t>(xSource + request.width, layout.width);
    int rowsDrawn = 0;
    QRegion drawn;
    for (int y = 0; y < image.height(); ++y) {
        // The row's number in the picture's own order: from the bottom for bottom-up
        // pictures, as the source rectangle and the band count there, from the top otherwise.
        const std::int64_t row = layout.runLength ? height - 1 - y
                                 : layout.topDown  ? bandFirst + y
                                                   : bandFirst + (bandRows - 1 - y);
        if (row < bandFirst || row >= bandFirst + bandRows) continue;
        if (row < ySource || row >= ySource + static_cast<std::int64_t>(request.height)) continue;
        ++rowsDrawn;
        const std::int64_t destinationY =
            layout.topDown ? request.yDest + (row - ySource)
                           : request.yDest + (ySource + request.height - 1 - row);
        if (destinationY < 0 || destinationY >= surface->height() || columnEnd <= columnFirst)
            continue;
        const auto* source = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        auto* target = reinterpret_cast<std::uint32_t*>(surface->scanLine(static_cast<int>(destinationY)));
        for (const QRect& rect : clip) {
            if (destinationY < rect.top() || destinationY > rect.bottom()) continue;
            const std::int64_t shift = request.xDest - xSource;  // destination x - source x
            const std::int64_t from = std::max<std::int64_t>(columnFirst + shift, rect.left());
            const std::int64_t to = std::min<std::int64_t>(columnEnd + shift, rect.right() + 1);
            for (std::int64_t x = from; x < to; ++x) {
                const std::uint32_t pixel = source[x - shift];
                if (!holes || (pixel >> 24) != 0) target[x] = pixel | 0xFF000000u;
            }
            if (to > from)
                drawn |= QRect(static_cast<int>(from), static_cast<int>(destinationY),
                               static_cast<int>(to - from), 1);
        }
    }
    if (dc.kind != SurfaceKind::memory)
        if (Window* window = FindWindow(dc.window)) ScheduleScreenUpdate(*window, drawn);
    return rowsDrawn;
}

}  // namespace window_layer

using namespace window_layer;

int SetDIBitsToDevice(HDC dcHandle, int xDest, int yDest, DWORD width, DWORD height,
                      int xSource, int ySource, UINT startScan, UINT scanLines, const void* bits,
                      const BITMAPINFO* info, UINT colorUse) {
    TracedCall trace("SetDIBitsToDevice", {dcHandle, xDest, yDest, width, height, xSource,
                                           ySource, startScan, scanLines});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    DeviceContext* dc = FindDC(dcHandle);
    if (!dc) return 0;
    return DrawDib(*dc,
                   DrawRequest{xDest, yDest, width, height, xSource, ySource, startScan, scanLines},
                   bits, info, colorUse);
}

}  // namespace mirelbok
