// Parsing the PI header out of the first fill, with every read checked against its end.
#include "decoder/pi_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mirelbok {

namespace {

// Reads forward through the header bytes; any read past `limit` marks the header truncated
// and yields zeros, so the parse can check once at each step that matters.
struct HeaderCursor {
    const BYTE* bytes;
    std::size_t limit;
    std::size_t position;
    bool truncated = false;

    bool Has(std::size_t count) const { return position <= limit && limit - position >= count; }
    BYTE Byte() {
        if (!Has(1)) {
            truncated = true;
            return 0;
        }
        return bytes[position++];
    }
    WORD Word() {
        BYTE high = Byte();
        BYTE low = Byte();
        return static_cast<WORD>(high << 8 | low);
    }
    void Skip(std::size_t count) {
        if (!Has(count)) {
            truncated = true;
            position = limit;
            return;
        }
        position += count;
    }
};

}  // namespace

std::size_t ReadExtensionBlock(const BYTE* bytes, std::size_t position, std::size_t areaEnd,
                               PiExtensionBlock& block) {
    block = PiExtensionBlock{};
    block.type = bytes[position++];
    block.complete = true;
    auto need = [&](std::size_t count) { return areaEnd - position >= count; };
    auto word = [&](std::size_t at) { return static_cast<WORD>(bytes[at] << 8 | bytes[at + 1]); };
    switch (block.type) {
    case 1:
        if (!need(4)) break;
        block.x = static_cast<std::int16_t>(word(position));
        block.y = static_cast<std::int16_t>(word(position + 2));
        return position + 4;
    case 2:
        if (!need(4)) break;
        block.value = word(position + 2);
        return position + 4;
    default:
        return position;  // the type byte alone
    }
    // A block that would run past the area's end is ignored; reading goes on at the end.
    block.complete = false;
    return areaEnd;
}

PiStatus ParsePiHeader(const BYTE* bytes, std::size_t available, std::int16_t callerX,
                       std::int16_t callerY, std::int16_t callerTransparent, PiHeader& header) {
    header = PiHeader{};
    // The header must end before the buffer's last byte, so that the first byte of the
    // pixel stream still lies in the first fill, and inside the bytes the file delivered.
    const std::size_t limit = std::min(available, kInputBufferSize - 1);
    HeaderCursor in{bytes, limit, 0};

    if (available < 2 || bytes[0] != 'P' || bytes[1] != 'i') return kPiNotPi;
    in.position = 2;

    if (in.Has(3) && std::memcmp(bytes + 2, "DMY", 3) == 0) {
        header.hasDmy = true;
        in.position = 5;
        header.dmyC1 = in.Byte();
        header.dmyC2 = in.Byte();
        // Two length characters, printable from 0x20 on: seven bits of the second, eight
        // of the first above them.
        const std::uint32_t n16 = (header.dmyC1 * 256u + header.dmyC2 - 8224u) & 0xFFFF;
        header.dmySkip = (n16 >> 8) * 128 + (n16 & 127);
        in.Skip(header.dmySkip + 2);
    }
    if (in.truncated) return kPiHeaderTruncated;

    header.textStart = in.position;
    const BYTE* textEnd =
        static_cast<const BYTE*>(std::memchr(bytes + in.position, 0, limit - in.position));
    if (!textEnd) return kPiHeaderTruncated;
    header.textLength = static_cast<std::size_t>(textEnd - (bytes + in.position));
    in.position += header.textLength + 1;

    header.mode = in.Byte();
    header.defaultPalette = (header.mode & 0x80) != 0;
    header.aspect[0] = in.Byte();
    header.aspect[1] = in.Byte();
    header.doubleRows = header.aspect[0] == 2 && header.aspect[1] == 1;
    const BYTE planes = in.Byte();
    if (in.truncated) return kPiHeaderTruncated;
    if (planes != 4 && planes != 8) return kPiBadPlanes;
    header.planes = planes;

    for (BYTE& b : header.reserved) b = in.Byte();
    header.extensionLength = in.Word();
    header.extensionStart = in.position;
    if (in.truncated || !in.Has(header.extensionLength)) return kPiHeaderTruncated;

    const std::size_t areaEnd = header.extensionStart + header.extensionLength;
    header.fileTransparent = -1;
    std::int16_t transparent = callerTransparent;
    for (std::size_t at = header.extensionStart; at != areaEnd;) {
        PiExtensionBlock block;
        at = ReadExtensionBlock(bytes, at, areaEnd, block);
        if (!block.complete) continue;
        if (block.type == 1) {
            header.fileX = block.x;
            header.fileY = block.y;
        } else if (block.type == 2) {
            if (header.fileTransparent == -1) header.fileTransparent = static_cast<std::int16_t>(block.value);
            if (transparent == -1) transparent = static_cast<std::int16_t>(block.value);
        }
    }
    in.position = areaEnd;
    header.x = callerX < 0 ? header.fileX : callerX;
    header.y = callerY < 0 ? header.fileY : callerY;
    header.transparent = transparent;

    header.width = in.Word();
    header.height = in.Word();
    if (in.truncated) return kPiHeaderTruncated;
    // One pixel more than the ring's six rows of 4096 would overrun it; width 1 has places
    // that fall before the ring or coincide with "none".
    if (header.width < 2 || header.width > kMaxPiWidth) return kPiWidthOutOfRange;
    if (header.height > (header.doubleRows ? kMaxDoubledPiHeight : kMaxPiHeight))
        return kPiHeightOutOfRange;

    header.paletteStart = in.position;
    if (!header.defaultPalette) in.Skip(3u << planes);
    if (in.truncated) return kPiHeaderTruncated;
    header.pixelStart = in.position;
    return kPiOk;
}

namespace {

// Made once, when the program is compiled: readers of headers alone (a probe) would otherwise
// spend most of their time building it.
constexpr std::array<BYTE, 768> kDefaultPalette = [] {
    constexpr BYTE kLevel[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    std::array<BYTE, 768> triples{};
    for (unsigned i = 0; i < 256; ++i) {
        triples[3 * i] = kLevel[(i >> 2) & 7];
        triples[3 * i + 1] = kLevel[i >> 5];
        triples[3 * i + 2] = static_cast<BYTE>(85 * (i & 3));
    }
    return triples;
}();

}  // namespace

void BuildDefaultPalette(BYTE* triples) {
    std::memcpy(triples, kDefaultPalette.data(), kDefaultPalette.size());
}

const BYTE* DefaultPaletteTriples() { return kDefaultPalette.data(); }

}  // namespace mirelbok
