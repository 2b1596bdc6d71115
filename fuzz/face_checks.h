// The checks the PI fuzzer makes on what the library face gives: the statuses it may return,
// the info of a header, the comment as UTF-8, and a decoded image against its report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "mirelbok/pi.h"

// The checks' loops over every pixel are left out of the coverage that steers the fuzzer: they
// tell nothing of the decoder's paths and would take most of its speed.
#if defined(__clang__)
#define MIRELBOK_NOT_STEERING __attribute__((no_sanitize("coverage")))
#else
#define MIRELBOK_NOT_STEERING
#endif

namespace mirelbok::fuzzing {

// The statuses a probe or an open may give: the header's.
inline bool IsHeaderStatus(int32_t status) {
    switch (status) {
    case MIRELBOK_OK:
    case MIRELBOK_NOT_PI:
    case MIRELBOK_BAD_PLANES:
    case MIRELBOK_TRUNCATED:
    case MIRELBOK_WIDTH_OUT_OF_RANGE:
    case MIRELBOK_HEIGHT_OUT_OF_RANGE:
    case MIRELBOK_HEADER_TOO_LONG: return true;
    default: return false;
    }
}

// The statuses a decode may give: the header's, and those of the buffer, the limit, the read
// function and memory.
inline bool IsDecodeStatus(int32_t status) {
    switch (status) {
    case MIRELBOK_BUFFER_TOO_SMALL:
    case MIRELBOK_TOO_MANY_PIXELS:
    case MIRELBOK_READ_FAILED:
    case MIRELBOK_NO_MEMORY: return true;
    default: return IsHeaderStatus(status);
    }
}

inline void CheckStatusText(int32_t status) {
    Check(std::strcmp(mirelbok_status_string(status), mirelbok_status_string(-1000)) != 0,
          "a status without its own text");
}

// Everything but where the comment lies, which differs between a probe (inside the bytes) and
// an open (inside the decoder).
inline bool SameInfo(const mirelbok_pi_info& a, const mirelbok_pi_info& b) {
    return a.width == b.width && a.height == b.height && a.stored_height == b.stored_height &&
           a.planes == b.planes && a.colours == b.colours && a.doubled == b.doubled &&
           std::memcmp(a.aspect, b.aspect, 2) == 0 && a.mode == b.mode &&
           std::memcmp(a.tag, b.tag, 4) == 0 && a.default_palette == b.default_palette &&
           a.x == b.x && a.y == b.y && a.transparent == b.transparent &&
           a.comment_size == b.comment_size && a.comment_utf8_size == b.comment_utf8_size &&
           a.header_size == b.header_size && std::memcmp(a.palette, b.palette, 768) == 0 &&
           (a.comment_size == 0 || std::memcmp(a.comment, b.comment, a.comment_size) == 0);
}

// The info of a header probed from `size` bytes at `data`, against the limits it promises.
inline void CheckInfo(const mirelbok_pi_info& info, const std::uint8_t* data, std::size_t size) {
    Check(info.width >= 2 && info.width <= 4096, "a width outside 2 to 4096");
    Check(info.planes == 4 || info.planes == 8, "a plane count neither 4 nor 8");
    Check(info.colours == 1u << info.planes, "the colour count is not 2^planes");
    Check(info.height == (info.doubled ? 2 : 1) * info.stored_height, "height and stored rows disagree");
    Check(info.stored_height <= (info.doubled ? 16383u : 32767u), "more rows than a header may ask for");
    Check(info.doubled == (info.aspect[0] == 2 && info.aspect[1] == 1), "doubled without the aspect pair 2, 1");
    Check(info.default_palette == ((info.mode & 0x80) != 0), "the default palette without mode bit 7");
    Check(info.header_size <= size && info.header_size < MIRELBOK_PI_PROBE_BYTES,
          "a header that ends past the bytes or the probe's reach");
    Check(info.comment >= data && info.comment_size <= info.header_size &&
              info.comment + info.comment_size <= data + info.header_size,
          "the comment lies outside the header");
    for (std::size_t i = 3 * info.colours; i < 768; ++i)
        Check(info.palette[i] == 0, "palette entries past the colours are not 0");
}

inline bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Well-formed UTF-8 without overlong forms, surrogates or values past U+10FFFF.
inline bool IsUtf8(const unsigned char* text, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = text[i];
        std::size_t length;
        std::uint32_t value;
        if (c < 0x80) { length = 1; value = c; }
        else if (c >= 0xC2 && c < 0xE0) { length = 2; value = c & 0x1F; }
        else if (c >= 0xE0 && c < 0xF0) { length = 3; value = c & 0x0F; }
        else if (c >= 0xF0 && c < 0xF5) { length = 4; value = c & 0x07; }
        else return false;
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if (!IsContinuationByte(text[i + k])) return false;
            value = value << 6 | (text[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
        i += length;
    }
    return true;
}

// The comment as UTF-8: its full length as the info says, into a buffer of exactly that size,
// and cut at `capacity` (drawn by the caller) at a character's edge; with no room it writes
// nothing.
inline void CheckCommentUtf8(const mirelbok_pi_info& info, std::size_t capacity) {
    const std::size_t length = info.comment_utf8_size;
    Check(mirelbok_pi_comment_utf8(&info, nullptr, 0) == length, "the UTF-8 length differs from the info's");
    const std::unique_ptr<char[]> full(new char[length + 1]);
    Check(mirelbok_pi_comment_utf8(&info, full.get(), length + 1) == length, "the UTF-8 length differs");
    Check(full[length] == '\0' && std::strlen(full.get()) == length, "the UTF-8 comment is not ended where it says");
    Check(IsUtf8(reinterpret_cast<const unsigned char*>(full.get()), length), "the comment is not UTF-8");

    const std::unique_ptr<char[]> none(new char[0]);
    Check(mirelbok_pi_comment_utf8(&info, none.get(), 0) == length, "the UTF-8 length differs without room");

    capacity = 1 + capacity % (length + 1);
    const std::unique_ptr<char[]> cut(new char[capacity]);
    Check(mirelbok_pi_comment_utf8(&info, cut.get(), capacity) == length, "the UTF-8 length differs when cut");
    const std::size_t kept = std::strlen(cut.get());
    Check(kept < capacity, "the cut comment is not ended inside its buffer");
    Check(std::memcmp(cut.get(), full.get(), kept) == 0, "the cut comment is not the start of the whole");
    if (kept == length) return;
    const unsigned char next = static_cast<unsigned char>(full[kept]);
    Check(!IsContinuationByte(next), "the cut comment ends inside a character");
    const std::size_t nextLength = next < 0x80 ? 1 : next < 0xE0 ? 2 : next < 0xF0 ? 3 : 4;
    Check(kept + nextLength > capacity - 1, "the cut comment leaves out a character that fits");
}

// One of the caller's buffers, allocated at exactly the size it is lent with, so that
// AddressSanitizer stops any write past its end.
struct LentImage {
    std::unique_ptr<std::uint8_t[]> bytes;
    mirelbok_pi_image image{};
};

// The smallest buffer the image may have: every row but the last at `stride`, then one row.
inline std::size_t ExactSize(const mirelbok_pi_info& info, std::size_t bytesPerPixel, std::size_t stride) {
    return info.height == 0 ? 0 : (info.height - 1) * stride + info.width * bytesPerPixel;
}

// Bytes every lent buffer starts with, so that two decodes can be compared byte for byte,
// padding included.
constexpr std::uint8_t kUnwritten = 0xA5;

// Every byte of the buffer still kUnwritten: the first, and each equal to the next.
inline bool Untouched(const LentImage& lent) {
    const std::size_t size = lent.image.size;
    return size == 0 || (lent.bytes[0] == kUnwritten && std::memcmp(lent.bytes.get(), lent.bytes.get() + 1, size - 1) == 0);
}

inline LentImage Lend(int32_t format, std::size_t stride, std::size_t size) {
    LentImage lent;
    lent.bytes.reset(new std::uint8_t[size]);
    std::memset(lent.bytes.get(), kUnwritten, size);
    lent.image.format = format;
    lent.image.pixels = lent.bytes.get();
    lent.image.stride = stride;
    lent.image.size = size;
    return lent;
}

// The four bytes an RGBA8 decode gives for `index`.
inline void RgbaOf(const mirelbok_pi_info& info, bool transparentAlpha, unsigned index, std::uint8_t out[4]) {
    std::memcpy(out, info.palette + 3 * index, 3);
    const bool keyed = transparentAlpha && info.transparent != -1 &&
                       index == (static_cast<unsigned>(info.transparent) & 0xFF);
    out[3] = keyed ? 0 : 255;
}

// A finished decode's report and pixels: the rows it decoded hold the picture's colours (and
// doubled rows repeat), every row below them is colour 0, and the palette is the header's.
MIRELBOK_NOT_STEERING inline void CheckDecodedImage(const mirelbok_pi_info& info, const mirelbok_pi_image& image,
                              const mirelbok_pi_report& report, bool transparentAlpha) {
    Check(report.rows <= info.height, "more rows decoded than the picture has");
    Check(report.rows == (info.doubled ? 2 : 1) * report.stored_rows, "rows and stored rows disagree");
    Check((report.complete != 0) == (report.rows == info.height), "complete and the rows disagree");
    Check(std::memcmp(image.palette, info.palette, 768) == 0, "the image's palette is not the header's");
    const bool rgba = image.format == MIRELBOK_FORMAT_RGBA8;
    const std::size_t bytesPerPixel = rgba ? 4 : 1;
    std::uint8_t zero[4];
    RgbaOf(info, transparentAlpha, 0, zero);
    std::uint8_t zeroRow[4 * 4096] = {};
    if (rgba)
        for (std::size_t x = 0; x < info.width; ++x) std::memcpy(zeroRow + 4 * x, zero, 4);
    for (std::size_t y = 0; y < info.height; ++y) {
        const std::uint8_t* row = image.pixels + y * image.stride;
        if (y >= report.rows) {
            Check(std::memcmp(row, zeroRow, info.width * bytesPerPixel) == 0,
                  "a row below the decoded ones is not colour 0");
            continue;
        }
        if (!rgba)
            for (std::size_t x = 0; x < info.width; ++x) Check(row[x] < info.colours, "a pixel outside the palette");
        if (info.doubled && y % 2 == 1)
            Check(std::memcmp(row, row - image.stride, info.width * bytesPerPixel) == 0,
                  "a doubled row differs from the one above");
    }
}

// The RGBA8 decode of a picture against its INDEX8 decode: each pixel is its index's colour.
MIRELBOK_NOT_STEERING inline void CheckRgbaOfIndices(const mirelbok_pi_info& info, const mirelbok_pi_image& indices,
                               const mirelbok_pi_image& rgba, bool transparentAlpha) {
    std::uint8_t colours[256][4];
    for (unsigned i = 0; i < 256; ++i) RgbaOf(info, transparentAlpha, i, colours[i]);
    std::uint8_t expected[4 * 4096];
    for (std::size_t y = 0; y < info.height; ++y) {
        const std::uint8_t* index = indices.pixels + y * indices.stride;
        for (std::size_t x = 0; x < info.width; ++x) std::memcpy(expected + 4 * x, colours[index[x]], 4);
        Check(std::memcmp(rgba.pixels + y * rgba.stride, expected, 4 * info.width) == 0,
              "an RGBA8 pixel is not the colour of its INDEX8 index");
    }
}

}  // namespace mirelbok::fuzzing
