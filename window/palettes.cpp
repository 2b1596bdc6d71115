// Logical palettes and the emulated 256-entry system palette they are realized into. The
// screen shows true colour, so realizing changes no pixel; it keeps the bookkeeping a
// palette display would have, which is what the program's repaint decisions rest on.
#include <array>
#include <cstring>

#include "window/call_trace.h"
#include "window/layer_state.h"
#include "window/palette_internal.h"
#include "window/window_testing.h"

namespace mirelbok {
namespace window_layer {
namespace {

constexpr int kSystemSize = 256;
constexpr int kStaticCount = 10;  // at each end of the system palette
constexpr int kFirstFree = kStaticCount;
constexpr int kLastFree = kSystemSize - kStaticCount - 1;
constexpr std::size_t kMaxLogicalEntries = 256;

// The twenty static colours of the traditional 256-colour display, 0xRRGGBB.
constexpr std::array<std::uint32_t, 2 * kStaticCount> kStaticColours = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0xC0DCC0, 0xA6CAF0,  // entries 0 to 9
    0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF,
    0x00FFFF, 0xFFFFFF,  // entries 246 to 255
};

struct SystemPalette {
    std::array<std::uint32_t, kSystemSize> colours{};
    // Who holds each free entry: the foreground palette of the last foreground
    // realization, a background palette, or nobody yet.
    std::array<HPALETTE, kSystemSize> owner{};
    std::array<bool, kSystemSize> foreground{};
    bool initialised = false;
};

SystemPalette& System() {
    static SystemPalette system;
    if (!system.initialised) {
        system.colours.fill(0);
        for (int i = 0; i < kStaticCount; ++i) {
            system.colours[i] = kStaticColours[i];
            system.colours[kSystemSize - kStaticCount + i] = kStaticColours[kStaticCount + i];
        }
        system.initialised = true;
    }
    return system;
}

std::uint32_t ColourOf(const PALETTEENTRY& entry) {
    return (std::uint32_t{entry.peRed} << 16) | (std::uint32_t{entry.peGreen} << 8) |
           entry.peBlue;
}

bool IsStatic(int index) { return index < kFirstFree || index > kLastFree; }

// Maps the palette into the system palette; the number of system entries whose colour
// changed.
UINT Realize(HPALETTE handle, const Palette& palette, bool background) {
    SystemPalette& system = System();
    if (!background) {
        // A foreground palette may take every free entry; entries of earlier palettes
        // stay as they are until it needs them, so colours it shares with them cost nothing.
        for (int i = kFirstFree; i <= kLastFree; ++i) {
            system.foreground[i] = false;
            if (system.owner[i] == handle) system.owner[i] = 0;
        }
    }
    std::array<bool, kSystemSize> claimed{};
    std::vector<std::uint32_t> missing;
    for (const PALETTEENTRY& entry : palette.entries) {
        const std::uint32_t colour = ColourOf(entry);
        bool found = false;
        for (int i = 0; i < kSystemSize && !found; ++i) {
            if (system.colours[i] != colour) continue;
            if (IsStatic(i) || claimed[i]) {
                found = true;
            } else if (!background || !system.foreground[i] || system.owner[i] == handle) {
                claimed[i] = true;  // an exact colour already there: reused in place
                found = true;
            } else {
                found = true;  // a background palette shares the foreground's colour
            }
        }
        if (!found) missing.push_back(colour);
    }
    UINT changed = 0;
    int next = kFirstFree;
    for (std::uint32_t colour : missing) {
        // Entries taken in this realization, and for a background palette the foreground's,
        // are not free.
        while (next <= kLastFree && (claimed[next] || (background && system.foreground[next])))
            ++next;
        if (next > kLastFree) break;  // the rest are shown by the nearest colour there is
        bool duplicate = false;
        for (int i = kFirstFree; i < next; ++i)
            if (claimed[i] && system.colours[i] == colour) duplicate = true;
        if (duplicate) continue;
        if (system.colours[next] != colour) ++changed;
        system.colours[next] = colour;
        claimed[next] = true;
    }
    for (int i = kFirstFree; i <= kLastFree; ++i) {
        if (!claimed[i]) continue;
        system.owner[i] = handle;
        if (!background) system.foreground[i] = true;
    }
    return changed;
}

}  // namespace

void ForgetPaletteInDCs(HPALETTE palette) {
    for (auto& [handle, dc] : State().deviceContexts)
        if (dc.palette == palette) dc.palette = 0;
    SystemPalette& system = System();
    for (int i = kFirstFree; i <= kLastFree; ++i)
        if (system.owner[i] == palette) {
            system.owner[i] = 0;
            system.foreground[i] = false;
        }
}

std::vector<std::uint32_t> PaletteColours(HPALETTE handle) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    std::vector<std::uint32_t> colours;
    if (handle == 0) {  // the default palette: the static colours
        colours.assign(kStaticColours.begin(), kStaticColours.end());
        return colours;
    }
    auto found = state.palettes.find(handle);
    if (found == state.palettes.end()) return colours;
    for (const PALETTEENTRY& entry : found->second.entries) colours.push_back(ColourOf(entry));
    return colours;
}

}  // namespace window_layer

using namespace window_layer;

HPALETTE CreatePalette(const LOGPALETTE* logicalPalette) {
    TracedCall trace("CreatePalette", {logicalPalette ? logicalPalette->palNumEntries : 0});
    if (!logicalPalette || logicalPalette->palNumEntries == 0 ||
        logicalPalette->palNumEntries > kMaxLogicalEntries)
        return 0;
    Palette palette;
    palette.entries.resize(logicalPalette->palNumEntries);
    // The entries run on past the one the record declares, in the caller's buffer.
    std::memcpy(palette.entries.data(), logicalPalette->palPalEntry,
                palette.entries.size() * sizeof(PALETTEENTRY));
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    HPALETTE handle = AllocateHandle();
    if (handle == 0) return 0;
    state.palettes[handle] = std::move(palette);
    return handle;
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
    TracedCall trace("GetPaletteEntries", {handle, start, count});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.palettes.find(handle);
    if (found == state.palettes.end()) return 0;
    const std::vector<PALETTEENTRY>& own = found->second.entries;
    if (!entries) return static_cast<UINT>(own.size());  // asks how many there are
    if (start >= own.size()) return 0;
    const std::size_t copied = std::min<std::size_t>(count, own.size() - start);
    std::memcpy(entries, own.data() + start, copied * sizeof(PALETTEENTRY));
    return static_cast<UINT>(copied);
}

BOOL DeleteObject(HGDIOBJ object) {
    TracedCall trace("DeleteObject", {object});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.palettes.find(object);
    if (found == state.palettes.end()) return 0;  // palettes are the only objects made here
    state.palettes.erase(found);
    ForgetPaletteInDCs(object);
    return 1;
}

HPALETTE SelectPalette(HDC dcHandle, HPALETTE palette, BOOL forceBackground) {
    TracedCall trace("SelectPalette", {dcHandle, palette, forceBackground});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    DeviceContext* dc = FindDC(dcHandle);
    if (!dc) return 0;
    if (palette != 0 && !state.palettes.count(palette)) return 0;
    const HPALETTE previous = dc->palette;
    dc->palette = palette;
    dc->paletteBackground = forceBackground != 0;
    return previous;
}

UINT RealizePalette(HDC dcHandle) {
    TracedCall trace("RealizePalette", {dcHandle});
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    DeviceContext* dc = FindDC(dcHandle);
    if (!dc) return trace.result<UINT>(0);
    if (dc->palette == 0) return trace.result<UINT>(0);  // the static colours never move
    auto found = state.palettes.find(dc->palette);
    if (found == state.palettes.end()) return trace.result<UINT>(0);
    return trace.result(Realize(dc->palette, found->second, dc->paletteBackground));
}

std::vector<std::uint32_t> SystemPaletteColours() {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    const SystemPalette& system = System();
    return std::vector<std::uint32_t>(system.colours.begin(), system.colours.end());
}

}  // namespace mirelbok
