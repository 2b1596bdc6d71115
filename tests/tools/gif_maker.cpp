// Writing GIF files in memory through giflib's output function.
#include "tests/tools/gif_maker.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <memory>

namespace mirelbok::testing {
namespace {

// Lets giflib build a GIF in memory: MakeGif hands the address of its local byte vector to the
// encoder as UserData, and Append adds each chunk giflib writes to that vector's end. The order of
// calls is fixed: screen descriptor, then for a frame its optional control block, image descriptor
// and rows, then the close. One flag, `ok`, carries the first failure past the remaining writes to
// the close.
int Append(GifFileType* gif, const GifByteType* bytes, int length) {
    auto& file = *static_cast<Bytes*>(gif->UserData);
    file.insert(file.end(), bytes, bytes + length);
    return length;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using Map = std::unique_ptr<ColorMapObject, MapDeleter>;

// No bytes means no table, passed on as null. giflib makes tables only for powers of two, so 9
// bytes, 3 colours, fail the expectation and still return null.
Map MapOf(const Bytes& colours) {
    if (colours.empty()) return nullptr;
    const int count = static_cast<int>(colours.size() / 3);
    std::vector<GifColorType> entries(count);
    for (int i = 0; i < count; ++i)
        entries[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
    Map map(GifMakeMapObject(count, entries.data()));
    EXPECT_TRUE(map) << count << " colours are no GIF colour table";
    return map;
}

// The order an interlaced frame stores its rows in: every 8th from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
std::vector<int> StoredRows(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // Ten rows come out as 0 8, 4, 2 6, 1 3 5 7 9. A pass that starts at or below the bottom edge
    // adds nothing.
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
    return rows;
}

}  // namespace

GifFrame FrameOf(int left, int top, int width, int height, Bytes indices) {
    GifFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices = std::move(indices);
    return frame;
}

Bytes MakeGif(const GifPicture& picture) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, Append, &error);
    if (!gif) {
        ADD_FAILURE() << "EGifOpen: " << GifErrorString(error);
        return {};
    }
    // Must precede the screen descriptor, because giflib writes the version with it.
    EGifSetGifVersion(gif, true);
    Map global = MapOf(picture.globalColours);
    bool ok = EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8,
                                picture.background, global.get()) == GIF_OK;
    for (const GifFrame& frame : picture.frames) {
        if (!ok) break;
        // Tests for presence, not value, so index 0 can be the transparent one.
        if (frame.transparent) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.TransparentColor = *frame.transparent;
            GifByteType block[4];
            const std::size_t size = EGifGCBToExtension(&control, block);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), block) ==
                 GIF_OK;
        }
        Map local = MapOf(frame.localColours);
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                    frame.interlaced, local.get()) == GIF_OK;
        Bytes row(static_cast<std::size_t>(frame.width));
        for (int y : StoredRows(frame.height, frame.interlaced)) {
            if (!ok) break;
            // giflib only flags a frame as interlaced and stores rows as they arrive, so the
            // reordering happens here.
            std::copy_n(frame.indices.begin() + std::size_t(y) * frame.width, frame.width,
                        row.begin());
            ok = EGifPutLine(gif, row.data(), frame.width) == GIF_OK;
        }
    }
    // Read before the close, which frees `gif`. The close runs after a failure too.
    if (!ok) ADD_FAILURE() << "giflib cannot write the GIF: " << GifErrorString(gif->Error);
    if (EGifCloseFile(gif, &error) != GIF_OK) ADD_FAILURE() << "EGifCloseFile: " << error;
    return file;
}

Bytes DistinctColours(int entries) {
    Bytes colours;
    for (int i = 0; i < entries; ++i) {
        // The casts keep the low byte: entry 40 is (40, 215, 24), as 280 - 256 = 24. From entry
        // 256 on, colours repeat.
        colours.push_back(static_cast<std::uint8_t>(i));
        colours.push_back(static_cast<std::uint8_t>(255 - i));
        colours.push_back(static_cast<std::uint8_t>(7 * i));
    }
    return colours;
}

}  // namespace mirelbok::testing
