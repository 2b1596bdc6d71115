// `pitool info`'s header reader and formatter on arbitrary bytes, as much of them as the
// command reads (MIRELBOK_PI_PROBE_BYTES): it must take and refuse exactly the headers
// mirelbok_pi_probe takes and refuses; and the face's layout call it reads them with, whose
// parts must lie in order inside the header, its blocks one after another across the area.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/face_checks.h"
#include "fuzz/fuzz_input.h"
#include "mirelbok/pi.h"
#include "tools/pitool/info.h"

using mirelbok::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MIRELBOK_PI_PROBE_BYTES) return -1;  // never read so by pitool
    // A copy of exactly the file's bytes, so that any read past them is caught.
    const std::vector<std::uint8_t> file(data, data + size);
    std::string text;
    const std::int32_t status = mirelbok::pitool::DescribeHeader("input.pi", file.data(), file.size(), text);
    Check(mirelbok::fuzzing::IsHeaderStatus(status), "a status that is none of the header's");
    mirelbok_pi_info info;
    Check(status == mirelbok_pi_probe(file.data(), file.size(), &info), "pitool info and the probe disagree");
    Check((status == MIRELBOK_OK) != text.empty(), "text without a header, or none with one");

    // Room for a few blocks only, so that a header with more is counted past what was lent.
    mirelbok_pi_info laidOut;
    mirelbok_pi_layout layout;
    std::vector<mirelbok_pi_extension_block> blocks(8);
    const std::int32_t layoutStatus = mirelbok_pi_probe_layout(
        file.data(), file.size(), &laidOut, &layout, blocks.data(), blocks.size());
    Check(layoutStatus == status, "the layout and the probe disagree");
    if (status != MIRELBOK_OK) return 0;
    Check(mirelbok::fuzzing::SameInfo(info, laidOut), "the layout's info is not the probe's");
    Check(layout.pixel_offset == info.header_size && layout.pixel_offset < MIRELBOK_PI_PROBE_BYTES &&
              layout.pixel_offset <= file.size(),
          "the pixel stream does not begin where the header ends");
    Check(layout.comment_offset + info.comment_size < layout.extension_offset,
          "the comment runs into the extension area");
    Check(info.comment == file.data() + layout.comment_offset, "the comment is not where it lies");
    Check(layout.has_dmy || (layout.dmy_skip == 0 && layout.comment_offset == 2),
          "a DMY block's fields without one");
    const std::size_t areaEnd = layout.extension_offset + layout.extension_size;
    const std::size_t paletteBytes = 3 * std::size_t{info.colours};
    Check(layout.palette_stored == !info.default_palette, "a stored palette and the default one");
    Check(layout.palette_stored ? layout.palette_offset == areaEnd + 4 &&
                                      layout.palette_offset + paletteBytes == layout.pixel_offset
                                : layout.palette_offset == 0 && areaEnd + 4 == layout.pixel_offset,
          "the palette is not between the size and the pixel stream");
    Check(layout.extension_count <= layout.extension_size, "more blocks than bytes of the area");
    std::size_t at = layout.extension_offset;
    for (std::size_t i = 0; i < std::min(blocks.size(), layout.extension_count); ++i) {
        const mirelbok_pi_extension_block& block = blocks[i];
        Check(block.offset == at && block.size >= 1 && block.offset + block.size <= areaEnd,
              "a block that does not follow the one before it inside the area");
        Check(block.type == file[block.offset], "a block's type is not its first byte");
        Check(block.complete || block.offset + block.size == areaEnd, "a partial block before the end");
        at += block.size;
    }
    if (layout.extension_count <= blocks.size()) Check(at == areaEnd, "blocks that do not fill the area");
    return 0;
}
