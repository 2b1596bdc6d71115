// The signatures of the kinds of file people hand pitool by mistake, and the words for them.
#include "tools/pitool/file_kind.h"

#include <algorithm>
#include <cstring>

namespace mirelbok::pitool {
namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::size_t at, const char* magic,
                std::size_t length) {
    return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
}

// Bytes that text holds: printable ASCII, tabs, line ends, and the bytes UTF-8 uses above 0x7F
// (0xC0, 0xC1 and 0xF5 to 0xFF never occur in it; its sequences are not checked further, since
// the first bytes may end in the middle of one).
bool LooksLikeText(std::span<const std::uint8_t> head) {
    if (head.empty()) return false;
    return std::all_of(head.begin(), head.end(), [](std::uint8_t byte) {
        if (byte == 0xC0 || byte == 0xC1 || byte >= 0xF5) return false;
        return byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte != 0x7F);
    });
}

}  // namespace

FileKind FileKindOf(std::span<const std::uint8_t> head) {
    // Longer signatures first, so that "Pi" or "BM" at the start of something else never wins.
    if (StartsWith(head, 0, "\x89PNG\r\n\x1A\n", 8)) return FileKind::kPng;
    if (StartsWith(head, 0, "GIF87a", 6) || StartsWith(head, 0, "GIF89a", 6)) return FileKind::kGif;
    if (StartsWith(head, 0, "\xFF\xD8\xFF", 3)) return FileKind::kJpeg;
    if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "WEBP", 4)) return FileKind::kWebp;
    if (StartsWith(head, 0, "II*\0", 4) || StartsWith(head, 0, "MM\0*", 4)) return FileKind::kTiff;
    if (StartsWith(head, 0, "qoif", 4)) return FileKind::kQoi;
    // A bare JPEG XL stream, or the ISO box that holds one.
    if (StartsWith(head, 0, "\xFF\x0A", 2) ||
        StartsWith(head, 0, "\0\0\0\x0CJXL \r\n\x87\n", 12))
        return FileKind::kJpegXl;
    if (StartsWith(head, 4, "ftypavif", 8) || StartsWith(head, 4, "ftypavis", 8))
        return FileKind::kAvif;
    if (StartsWith(head, 0, "PK\x03\x04", 4) || StartsWith(head, 0, "PK\x05\x06", 4))
        return FileKind::kZip;
    if (StartsWith(head, 0, "Pi", 2)) return FileKind::kPi;
    if (StartsWith(head, 0, "BM", 2)) return FileKind::kBmp;
    if (LooksLikeText(head)) return FileKind::kText;
    return FileKind::kUnknown;
}

std::string FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::kPi: return "a PI picture";
        case FileKind::kPng: return "a PNG picture";
        case FileKind::kGif: return "a GIF picture";
        case FileKind::kBmp: return "a BMP picture";
        case FileKind::kJpeg: return "a JPEG picture";
        case FileKind::kWebp: return "a WebP picture";
        case FileKind::kTiff: return "a TIFF picture";
        case FileKind::kQoi: return "a QOI picture";
        case FileKind::kJpegXl: return "a JPEG XL picture";
        case FileKind::kAvif: return "an AVIF picture";
        case FileKind::kZip: return "a ZIP archive";
        case FileKind::kText: return "text";
        case FileKind::kUnknown: break;
    }
    return "";
}

bool IsOtherPicture(FileKind kind) {
    switch (kind) {
        case FileKind::kJpeg:
        case FileKind::kWebp:
        case FileKind::kTiff:
        case FileKind::kQoi:
        case FileKind::kJpegXl:
        case FileKind::kAvif:
            return true;
        default:
            return false;
    }
}

std::string NotAKindReason(std::span<const std::uint8_t> head, const std::string& expected,
                           const std::string& pipeHint) {
    if (head.empty()) return "the file is empty";
    const FileKind kind = FileKindOf(head);
    std::string reason = "not " + expected;
    if (kind == FileKind::kUnknown) return reason;
    reason += ": it is " + FileKindName(kind);
    if (IsOtherPicture(kind) && !pipeHint.empty())
        reason += "; ImageMagick can hand it over as PNG: " + pipeHint;
    return reason;
}

}  // namespace mirelbok::pitool
