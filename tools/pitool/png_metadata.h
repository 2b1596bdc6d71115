// What a PI header holds beside its pixels, carried in a PNG's chunks: the text of the private
// chunk convert writes, and the header fields encode takes back from a PNG's chunks, each value
// checked before it is taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirelbok/pi.h"

namespace mirelbok::pitool {

// The keyword of the tEXt chunk that holds what PNG has no chunk of its own for: the writer's
// tag, the stored aspect pair, the doubling, the plane count, a stored-or-default palette, the
// colours the PNG's palette leaves out and the comment's stored bytes when UTF-8 cannot give
// them back.
extern const char* const kPiHeaderKeyword;

// The private chunk's text for a picture of `info` whose PNG palette holds `pngEntries` colour
// entries (the rest of the picture's colours are written out unless they are all black).
// `commentUtf8` is the comment as the PNG's Comment text holds it.
std::string PiHeaderText(const mirelbok_pi_info& info, const std::string& commentUtf8,
                         std::size_t pngEntries);

// The chunks of a PNG that can say something about a PI header, as the PNG reader found them.
struct PngChunkValues {
    struct Offset {
        std::int32_t x = 0, y = 0;
        std::uint8_t unit = 0;           // 0: pixels, 1: micrometres
    };
    struct Shape {
        std::uint32_t x = 0, y = 0;      // pixels per unit along each axis
    };
    struct Text {
        std::string keyword;
        bool international = false;      // iTXt: UTF-8; else tEXt or zTXt: Latin-1
        std::string text;
    };
    std::optional<Offset> offset;        // oFFs
    std::optional<Shape> shape;          // pHYs
    std::vector<Text> texts;             // in the file's order
    std::size_t paletteEntries = 0;      // PLTE's entries (0 for a picture that is not indexed)
    std::uint32_t height = 0;            // rows of the PNG picture
};

// The header fields a PNG asks for. Each is empty when the PNG does not say, or says something
// a PI file cannot hold; then `ignored` holds a one-line reason for every value left out.
struct PiFieldsFromPng {
    std::optional<std::int16_t> x, y;
    std::optional<std::vector<std::uint8_t>> comment;  // Shift-JIS, without the end mark
    std::optional<std::array<std::uint8_t, 2>> aspect;
    bool fromPrivateText = false;        // the aspect pair is the private chunk's, not pHYs's
    bool doubled = false;                // the rows come in pairs that the file is to halve
    std::optional<std::array<std::uint8_t, 4>> tag;
    std::optional<int> planes;           // 4 or 8
    bool defaultPalette = false;         // the file is to store no palette
    std::vector<std::uint8_t> paletteTail;  // red, green, blue of the colours past PLTE's
    std::vector<std::string> ignored;
};

// The bytes of a PI header around its comment: magic, end mark and terminator, mode, aspect
// pair, planes, tag, the extension area's length, its position and transparent-colour blocks
// when present, the size, and the palette when stored.
constexpr std::size_t PiHeaderBytesBesideComment(bool position, bool transparent,
                                                 std::size_t paletteBytes) {
    return 2 + 2 + 1 + 2 + 1 + 4 + 2 + (position ? 5 : 0) + (transparent ? 5 : 0) + 4 +
           paletteBytes;
}

// Longest comment, in Shift-JIS bytes, taken from a PNG: with it, the smallest header that
// stores a palette (16 colours, no position or transparent colour) ends where a PI header must.
// The encode checks the header it will write against the same end.
constexpr std::size_t kLongestPngComment = MIRELBOK_PI_PROBE_BYTES - 1 - PiHeaderBytesBesideComment(false, false, 48);

// The PI header fields `values` give, each checked: the position from oFFs in pixels, the
// aspect pair from pHYs where its ratio fits two bytes (the private chunk's exact pair wins),
// the comment from iTXt "Comment" (or a Latin-1 tEXt "Comment"), the rest from the private
// chunk. A chunk given twice says nothing.
PiFieldsFromPng ReadPiFields(const PngChunkValues& values);

}  // namespace mirelbok::pitool
