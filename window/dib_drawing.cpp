// SetDIBitsToDevice: a packed DIB is checked, the part of its picture that lands inside the
// surface and the clip is turned into 32-bit pixels straight from the caller's bytes, and that
// part is copied unscaled into the device context's surface.
#include <QImage>
#include <QRegion>

#include <algorithm>

#include "window/call_trace.h"
#include "window/dib_layout.h"
#include "window/dib_rows.h"
#include "window/layer_state.h"
#include "window/palette_internal.h"

namespace mirelbok {
namespace window_layer {
namespace {

constexpr UINT DIB_PAL_COLORS = 1;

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

// Where the drawing's rows and columns land: rows as DrawDib numbers them, from the band's
// first stored row on.
struct Placement {
    bool topDown;
    std::int64_t xShift;  // destination x - picture column
    std::int64_t yBase;   // top-down: destination y - row; bottom-up: destination y + row

    std::int64_t DestinationY(std::int64_t row) const {
        return topDown ? yBase + row : yBase - row;
    }
};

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
    // hold that band, or for run-length data the stream of the whole picture. Rows count
    // from the first stored one: from the bottom for bottom-up pictures, as the source
    // rectangle and the band count there, from the top otherwise.
    const std::int64_t bandFirst = request.startScan;
    const std::int64_t bandRows =
        std::min<std::int64_t>(request.scanLines, layout.height - bandFirst);
    if (bandRows <= 0) return 0;
    QImage* surface = SurfaceOf(dc);
    if (!surface) return 0;
    const QRegion clip = dc.clipped ? (dc.clip & surface->rect()) : QRegion(surface->rect());

    // The rows of the source rectangle inside the band are drawn, whether or not they land
    // on the surface.
    const std::int64_t ySource = request.ySource;
    const std::int64_t sourceEnd = ySource + static_cast<std::int64_t>(request.height);
    const std::int64_t rowFirst = std::max(bandFirst, ySource);
    const std::int64_t rowEnd = std::min(bandFirst + bandRows, sourceEnd);
    const int rowsDrawn = static_cast<int>(std::max<std::int64_t>(rowEnd - rowFirst, 0));

    // Bottom-up pictures are turned over: the source rectangle's last row goes on top.
    const std::int64_t xSource = request.xSource;
    const Placement place{layout.topDown, request.xDest - xSource,
                          layout.topDown ? request.yDest - ySource
                                         : request.yDest + sourceEnd - 1};
    // Only what lands inside the clip's bounds is converted.
    const QRect area = clip.boundingRect();
    DibPart part;
    part.bandFirst = bandFirst;
    if (layout.topDown) {
        part.rowFirst = std::max<std::int64_t>(rowFirst, area.top() - place.yBase);
        part.rowEnd = std::min<std::int64_t>(rowEnd, area.bottom() + 1 - place.yBase);
    } else {
        part.rowFirst = std::max<std::int64_t>(rowFirst, place.yBase - area.bottom());
        part.rowEnd = std::min<std::int64_t>(rowEnd, place.yBase - area.top() + 1);
    }
    part.columnFirst = std::max<std::int64_t>({xSource, 0, area.left() - place.xShift});
    part.columnEnd = std::min<std::int64_t>(
        {xSource + static_cast<std::int64_t>(request.width), layout.width,
         area.right() + 1 - place.xShift});
    if (area.isEmpty() || part.rowEnd <= part.rowFirst || part.columnEnd <= part.columnFirst)
        return rowsDrawn;

    const std::vector<std::uint32_t> colours = TableColours(layout, info, colorUse, dc.palette);
    const QImage pixels = ConvertDibPart(layout, info, colours, bits, layout.imageBytes, part);
    if (pixels.isNull()) return 0;
    // Only run-length pictures have holes; elsewhere every pixel is drawn.
    const bool holes = layout.runLength;
    const std::int64_t top =
        std::min(place.DestinationY(part.rowFirst), place.DestinationY(part.rowEnd - 1));
    const std::int64_t left = part.columnFirst + place.xShift;  // where the part's x 0 goes
    for (int y = 0; y < pixels.height(); ++y) {
        const int destinationY = static_cast<int>(top + y);
        const auto* source = reinterpret_cast<const std::uint32_t*>(pixels.constScanLine(y));
        auto* target = reinterpret_cast<std::uint32_t*>(surface->scanLine(destinationY));
        for (const QRect& rect : clip) {
            if (destinationY < rect.top() || destinationY > rect.bottom()) continue;
            const std::int64_t from = std::max<std::int64_t>(left, rect.left());
            const std::int64_t to = std::min<std::int64_t>(left + pixels.width(), rect.right() + 1);
            if (!holes) {
                if (to > from)
                    std::copy(source + (from - left), source + (to - left), target + from);
                continue;
            }
            for (std::int64_t x = from; x < to; ++x)
                if ((source[x - left] >> 24) != 0) target[x] = source[x - left];
        }
    }
    if (dc.kind != SurfaceKind::memory)
        if (Window* window = FindWindow(dc.window))
            ScheduleScreenUpdate(*window,
                                 clip & QRect(static_cast<int>(left), static_cast<int>(top),
                                              pixels.width(), pixels.height()));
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
