// Building the logical palette that a packed DIB is painted through: the picture's own colours
// up to 8 bits per pixel, a fixed 216-colour cube above.
#include "viewer/palette_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "window/window.h"
#include "image_target/packed_dib.h"

namespace mirelbok {
namespace {

constexpr WORD kPaletteVersion = 0x300;
constexpr DWORD kMaxEntries = 256;
constexpr std::size_t kEntriesAt = offsetof(LOGPALETTE, palPalEntry);
// palVersion, palNumEntries and room for 256 entries: the 1028 bytes CreatePalette is handed.
constexpr std::size_t kBufferSize = kEntriesAt + kMaxEntries * sizeof(PALETTEENTRY);
static_assert(kBufferSize == 1028);

// Six levels per component, 51 apart, so that 0 and 255 are both reached.
constexpr int kCubeStep = 51;

void PutEntry(BYTE* buffer, DWORD index, BYTE red, BYTE green, BYTE blue) {
    const PALETTEENTRY entry{red, green, blue, 0};
    std::memcpy(buffer + kEntriesAt + index * sizeof entry, &entry, sizeof entry);
}

}  // namespace

HPALETTE BuildPalette(const BITMAPINFOHEADER* header) {
    if (!header) return 0;

    alignas(LOGPALETTE) BYTE buffer[kBufferSize];
    WORD count = 0;
    if (header->biBitCount <= 8) {
        // The entries the colour table holds by the packed DIB's own count rule (which reads
        // biClrUsed's low 16 bits), never more than the buffer holds: a longer table gives its
        // first 256 colours, all that pixels of 8 bits or fewer can name.
        const DWORD colours = std::min(DibColourCount(*header), kMaxEntries);
        const auto* table = reinterpret_cast<const BYTE*>(header) + kDibHeaderSize;
        for (DWORD i = 0; i < colours; ++i) {
            RGBQUAD quad;
            std::memcpy(&quad, table + i * sizeof quad, sizeof quad);
            PutEntry(buffer, i, quad.rgbRed, quad.rgbGreen, quad.rgbBlue);  // rgbReserved dropped
        }
        count = static_cast<WORD>(colours);
    } else {
        // Rows of more than 8 bits carry their colours in the pixels; a fixed cube lets a
        // 256-colour display show them fairly without looking at the picture.
        for (int red = 0; red < 256; red += kCubeStep)
            for (int green = 0; green < 256; green += kCubeStep)
                for (int blue = 0; blue < 256; blue += kCubeStep)
                    PutEntry(buffer, count++, static_cast<BYTE>(red), static_cast<BYTE>(green),
                             static_cast<BYTE>(blue));
    }

    auto* palette = reinterpret_cast<LOGPALETTE*>(buffer);
    palette->palVersion = kPaletteVersion;
    palette->palNumEntries = count;
    return CreatePalette(palette);
}

}  // namespace mirelbok
