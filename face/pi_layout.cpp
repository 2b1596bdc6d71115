// The face's header layout: where the header's parts lie and what its DMY block and extension
// blocks hold, for programs that show a header rather than a picture.
#include "decoder/pi_header.h"
#include "face/face_internal.h"
#include "mirelbok/pi.h"

using namespace mirelbok;

extern "C" {

int32_t mirelbok_pi_probe_layout(const uint8_t* bytes, size_t size, mirelbok_pi_info* info,
                                 mirelbok_pi_layout* layout, mirelbok_pi_extension_block* blocks,
                                 size_t capacity) {
    if (!layout || (!bytes && size != 0) || (!blocks && capacity != 0))
        return MIRELBOK_INVALID_ARGUMENT;
    *layout = mirelbok_pi_layout{};
    if (info) *info = mirelbok_pi_info{};
    if (!bytes) return MIRELBOK_TRUNCATED;
    PiHeader header;
    const int32_t status = ParseHeaderForFace(bytes, size, header);
    if (status != MIRELBOK_OK) return status;
    if (info) FillInfo(header, bytes, *info);

    layout->has_dmy = header.hasDmy;
    layout->dmy_c1 = header.dmyC1;
    layout->dmy_c2 = header.dmyC2;
    layout->dmy_skip = header.dmySkip;
    layout->comment_offset = header.textStart;
    layout->extension_offset = header.extensionStart;
    layout->extension_size = header.extensionLength;
    layout->palette_stored = !header.defaultPalette;
    layout->palette_offset = header.defaultPalette ? 0 : header.paletteStart;
    layout->pixel_offset = header.pixelStart;
    // The parser has checked that the area lies inside the bytes; each block moves on by at
    // least its type byte, so the walk ends.
    const std::size_t end = header.extensionStart + header.extensionLength;
    for (std::size_t at = header.extensionStart; at < end;) {
        PiExtensionBlock block{};
        const std::size_t next = ReadExtensionBlock(bytes, at, end, block);
        if (layout->extension_count < capacity) {
            mirelbok_pi_extension_block& out = blocks[layout->extension_count];
            out = mirelbok_pi_extension_block{};
            out.type = block.type;
            out.complete = block.complete;
            out.offset = at;
            out.size = next - at;
            out.x = block.x;
            out.y = block.y;
            out.value = block.value;
        }
        ++layout->extension_count;
        at = next;
    }
    return MIRELBOK_OK;
}

}  // extern "C"
