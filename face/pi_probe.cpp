// The face's header reading: probe, the comment as UTF-8, the version and the status texts.
#include <algorithm>
#include <cstring>

#include "decoder/pi_header.h"
#include "face/face_internal.h"
#include "shift_jis/shift_jis.h"
#include "mirelbok/pi.h"

namespace mirelbok {

// Reads a PI header from bytes in memory and describes it in the caller's info struct. A probe
// runs through ParseHeaderForFace and FaceStatus, and only a successful parse goes on to FillInfo.
// The info's comment points into the probed bytes, so those must stay alive until
// mirelbok_pi_comment_utf8 has converted it. Both FillInfo and that call use CommentToUtf8, so the
// length announced and the text delivered agree.
std::size_t CommentToUtf8(const std::uint8_t* comment, std::size_t size, char* out,
                          std::size_t capacity) {
    // Writers end the comment with 0x1A for a reader that types the file out; it is no part
    // of the text.
    if (size != 0 && comment[size - 1] == 0x1A) --size;
    return ShiftJisToUtf8(comment, size, out, capacity);
}

// `available` is the size the caller gave, not the part that was parsed. Statuses other than the
// truncated one pass through unchanged.
int32_t FaceStatus(PiStatus status, std::size_t available) {
    // Within the first fill the header may simply go on past the bytes given; a whole fill
    // without its end is a header no reader takes.
    if (status == kPiHeaderTruncated && available >= kInputBufferSize) return MIRELBOK_HEADER_TOO_LONG;
    return status;
}

// A single byte 'P' or no bytes at all count as truncated; a single 'Q' is already not a PI file.
int32_t ParseHeaderForFace(const std::uint8_t* bytes, std::size_t size, PiHeader& header) {
    // "P" alone may still become a PI file; anything else that is not "Pi" never will.
    if (size < 2) return size == 1 && bytes[0] != 'P' ? MIRELBOK_NOT_PI : MIRELBOK_TRUNCATED;
    // The parser sees at most kInputBufferSize bytes, but FaceStatus gets the full size to tell a
    // short input from an overlong header.
    return FaceStatus(ParsePiHeader(bytes, std::min(size, kInputBufferSize), -1, -1, -1, header), size);
}

// `bytes` must be the ones `header` was successfully parsed from, because the comment and palette
// are found by the header's offsets into them.
void FillInfo(const PiHeader& header, const std::uint8_t* bytes, mirelbok_pi_info& info) {
    // Clearing first leaves the palette entries past the picture's colours at 0: with 4 planes
    // only 48 bytes are filled below.
    info = mirelbok_pi_info{};
    info.width = header.width;
    info.stored_height = header.height;
    // With doubled rows, 200 stored rows are reported as a height of 400.
    info.height = header.doubleRows ? 2u * header.height : header.height;
    info.planes = static_cast<std::uint32_t>(header.planes);
    info.colours = 1u << header.planes;
    info.doubled = header.doubleRows;
    info.aspect[0] = header.aspect[0];
    info.aspect[1] = header.aspect[1];
    info.mode = header.mode;
    std::memcpy(info.tag, header.reserved, 4);
    info.default_palette = header.defaultPalette;
    info.x = header.fileX;
    info.y = header.fileY;
    // Only -1 means none. Other values are read as unsigned 16-bit numbers, so -2 becomes 65534
    // and no index comes out negative.
    info.transparent = header.fileTransparent == -1 ? -1 : static_cast<std::uint16_t>(header.fileTransparent);
    info.comment = bytes + header.textStart;
    info.comment_size = header.textLength;
    // Without a buffer the conversion only measures the text.
    info.comment_utf8_size = CommentToUtf8(info.comment, info.comment_size, nullptr, 0);
    info.header_size = header.pixelStart;
    const std::size_t paletteBytes = 3u * info.colours;
    if (header.defaultPalette) {
        std::memcpy(info.palette, DefaultPaletteTriples(), paletteBytes);
    } else {
        std::memcpy(info.palette, bytes + header.paletteStart, paletteBytes);
    }
}

}  // namespace mirelbok

using namespace mirelbok;

extern "C" {

uint32_t mirelbok_version(void) { return MIRELBOK_VERSION_NUMBER; }

const char* mirelbok_version_string(void) { return MIRELBOK_VERSION_STRING; }

// The texts are string literals: they stay valid for the whole run and must not be freed. A new
// status needs its own case here, or it reads as unknown.
const char* mirelbok_status_string(int32_t status) {
    switch (status) {
    case MIRELBOK_OK: return "success";
    case MIRELBOK_NOT_PI: return "not a PI file: it does not begin with \"Pi\"";
    case MIRELBOK_BAD_PLANES: return "not a picture this format holds: bits per pixel are neither 4 nor 8";
    case MIRELBOK_TRUNCATED: return "the data ends inside the PI header";
    case MIRELBOK_WIDTH_OUT_OF_RANGE: return "the picture's width is outside 2 to 4096 pixels";
    case MIRELBOK_HEIGHT_OUT_OF_RANGE: return "the picture has more rows than 32767 (16383 when stored doubled)";
    case MIRELBOK_HEADER_TOO_LONG: return "the PI header does not end within the first 40175 bytes";
    case MIRELBOK_INVALID_ARGUMENT: return "a required argument is missing or has an unknown value";
    case MIRELBOK_BUFFER_TOO_SMALL: return "the buffer or its stride is too small for the picture";
    case MIRELBOK_TOO_MANY_PIXELS: return "the picture has more pixels than the limit allows";
    case MIRELBOK_READ_FAILED: return "a read failed, or the read function returned more bytes than asked for";
    case MIRELBOK_NO_MEMORY: return "out of memory";
    case MIRELBOK_ENCODE_REFUSED: return "the picture or the options cannot be written as a PI file";
    case MIRELBOK_WRITE_FAILED: return "the write function reported a failure";
    case MIRELBOK_CANNOT_OPEN: return "the file cannot be opened";
    default: return "unknown status";
    }
}

// Null bytes with size 0 are an empty input and give the truncated status; null with any other
// size is an invalid argument. When the parse fails, the info stays zeroed.
int32_t mirelbok_pi_probe(const uint8_t* bytes, size_t size, mirelbok_pi_info* info) {
    if (!info || (!bytes && size != 0)) return MIRELBOK_INVALID_ARGUMENT;
    *info = mirelbok_pi_info{};
    if (!bytes) return MIRELBOK_TRUNCATED;
    PiHeader header;
    const int32_t status = ParseHeaderForFace(bytes, size, header);
    if (status == MIRELBOK_OK) FillInfo(header, bytes, *info);
    return status;
}

// Returns the full UTF-8 length whatever the capacity, so a caller can ask with a null buffer
// first and then allocate that length plus 1 for the ending zero.
size_t mirelbok_pi_comment_utf8(const mirelbok_pi_info* info, char* out, size_t capacity) {
    if (!info || !info->comment) {
        if (out && capacity > 0) out[0] = '\0';
        return 0;
    }
    return CommentToUtf8(info->comment, info->comment_size, out, out ? capacity : 0);
}

}  // extern "C"
