// The decoders the benchmark compares, each used as a program that shows the picture would use
// it: DecodePiFile reads its file itself; the library face decodes the file's bytes already in
// memory into pixels lent once; the others get the whole file read into memory first (inside
// the same call, so the read is timed for them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/face_decode.h"
#include "bench/indexed_picture.h"
#include "bench/picture_set.h"
#include "bench/whole_file.h"
#include "platform/windows_types.h"

namespace mirelbok::bench {

// A decoded picture, left in the memory its decoder handed over so that nothing is copied
// after the decode: colour indices with a palette, or stb_image's red, green, blue (alpha).
struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 1;                    // 1: colour indices; 3 or 4: bytes per pixel
    std::vector<std::uint8_t> palette;   // 3 bytes per colour (the PI DIB has its own table)
    Buffer pixels;                       // the face, libspng, libpng, giflib: top-down rows, unpadded
    HGLOBAL dib = 0;                     // the PI decoder's packed DIB
    unsigned char* stbPixels = nullptr;  // stb_image's own block

    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded();

    // The bytes of the decoded picture itself: the whole DIB block (header, colour table,
    // rows) for the PI decoder, the pixel rows and the palette for the others.
    std::size_t BitmapBytes() const;
};

// Red, green, blue for every pixel, top row first: how decoders with different outputs (and
// PNG files whose palette optipng has reordered) are compared with one another.
std::vector<std::uint8_t> ColoursOf(const Decoded& picture);

// The indices, top row first, and the palette of a decoder that gives indices (not stb_image):
// how the face's output is compared with DecodePiFile's byte for byte.
IndexedPicture IndicesOf(const Decoded& picture);

using DecodeFunction = bool (*)(const std::string& path, Decoded& out, std::string& error);
using FaceFunction = bool (*)(FaceDecode& face, std::string& error);

struct DecoderEntry {
    const char* name;        // as in benchmark names and the report's columns
    DecodeFunction decode;   // from the file's path: the colour check and the memory count
    // The face's decodes are timed on a FaceDecode prepared once before the timing loop
    // (the file in memory, the pixels lent); null for the others, timed with `decode`.
    FaceFunction timedFace;
    InputFile input;
    bool handedFile;         // given the whole file in memory, which is the caller's
};

// pi, pi_face, pi_face_read, spng, libpng, stb, giflib, in that order.
const std::vector<DecoderEntry>& Decoders();

// DecodePiFile(path, nullptr, nullptr, -1, -1, -1), as the viewer calls it.
bool DecodeWithPi(const std::string& path, Decoded& out, std::string& error);
// The face from the file's bytes (mirelbok_pi_decode), and through a read function of
// kFaceReadSize-byte reads (mirelbok_pi_decoder_open and _decode), into INDEX8.
bool DecodeWithFace(const std::string& path, Decoded& out, std::string& error);
bool DecodeWithFaceReads(const std::string& path, Decoded& out, std::string& error);
// libspng: 8-bit files straight into the bitmap; 1, 2 and 4-bit files row by row, each row
// unpacked to a byte per pixel.
bool DecodeWithSpng(const std::string& path, Decoded& out, std::string& error);
// libpng with png_set_packing, which gives a byte per pixel at any bit depth.
bool DecodeWithLibpng(const std::string& path, Decoded& out, std::string& error);
// stb_image, which expands the palette: red, green, blue (alpha with transparency).
bool DecodeWithStb(const std::string& path, Decoded& out, std::string& error);
// giflib's line interface, into a byte per pixel.
bool DecodeWithGiflib(const std::string& path, Decoded& out, std::string& error);

}  // namespace mirelbok::bench
