// What the face's tests share: the test pictures on disk, a read function that hands out
// bytes in random short counts, and decodes through the face and through DecodePiFile and
// DecodePiSource, each read back into plain top-down rows for comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "mirelbok/pi.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

std::filesystem::path ConformanceFolder();
std::filesystem::path SamplesFolder();

Bytes ReadWholeFile(const std::filesystem::path& path);

// The stems of the conformance set's expectation files, sorted; empty when it is missing.
std::vector<std::string> ConformanceNames();
// The sample pictures' file names (samples/*.pi), sorted.
std::vector<std::string> SampleNames();

// A name usable as a test name: everything but letters and digits becomes '_'.
std::string TestNameOf(const std::string& text);

// A read function over bytes in memory that gives random counts between 1 and `largest`
// (never more than asked or than is left), the same ones for the same seed. Counts are
// drawn from three spans (up to 16, up to 1000, up to `largest`) so that very short reads
// are common.
class ChunkedReader {
public:
    ChunkedReader(const Bytes& data, unsigned seed, std::size_t largest = 70000)
        : data_(data), random_(seed), largest_(largest) {}
    static std::size_t Read(void* user, std::uint8_t* into, std::size_t max);
    std::size_t position() const { return position_; }
    std::size_t calls() const { return calls_; }

private:
    const Bytes& data_;
    std::size_t position_ = 0;
    std::size_t calls_ = 0;
    std::mt19937 random_;
    std::size_t largest_;
};

enum class FaceInput { kBytes, kReadFunction };

// A decode through the face into a buffer of exactly the size the picture needs, whose rows
// are `padding` bytes longer than the pixels. The padding must come back untouched.
struct FaceDecode {
    int32_t openStatus = MIRELBOK_INVALID_ARGUMENT;  // probe (bytes) or open (read function)
    int32_t status = MIRELBOK_INVALID_ARGUMENT;      // the decode's; the open's when it failed
    mirelbok_pi_info info{};            // its comment is null: the bytes are in `comment`
    std::string comment;                // the comment as stored
    mirelbok_pi_report report{};
    std::size_t bytesPerPixel = 1;
    std::vector<std::uint8_t> pixels;   // width x height x bytesPerPixel, top row first
    std::vector<std::uint8_t> palette;  // the image's 768 palette bytes
    bool paddingIntact = true;

    const std::uint8_t* Row(std::size_t row) const {
        return pixels.data() + row * info.width * bytesPerPixel;
    }
};

FaceDecode DecodeThroughFace(const Bytes& file, int32_t format, bool transparentAlpha,
                             FaceInput input, unsigned seed = 1, std::size_t padding = 3);

// A file of its own for one DecodePiFile, removed afterwards.
class ScratchFile {
public:
    explicit ScratchFile(const Bytes& content);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Where DecodePiFile or DecodePiSource takes its bytes from.
enum class DibInput { kFile, kMemory, kReadFunction };

// A decode into a new packed DIB, or into the caller's 8-bit record of the picture's size
// (placed at 0, 0 with the file's transparent colour; the record's rows start as `fill`).
struct DibDecode {
    bool made = false;           // new record: a block came back; caller's: the report's begun
    PiDecodeReport report{};
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // width x height, top row first
    std::vector<std::uint8_t> palette;  // red, green, blue of the record's colour entries
    bool reservedZero = true;           // every colour entry's fourth byte is 0
    bool memoryReturned = true;         // nothing but the new block was kept

    const std::uint8_t* Row(std::size_t row) const { return pixels.data() + row * width; }
};

DibDecode DecodeToNewDib(const Bytes& file, DibInput input, unsigned seed = 1);

// For the caller's record: `width` x `height` pixels, 256 colour entries that start as
// 0xEE bytes, of which the decode must set the picture's 16 or 256.
DibDecode DecodeToCallerDib(const Bytes& file, DibInput input, int width, int height,
                            std::uint8_t fill, unsigned seed = 1);

// The first place two runs of pixel rows differ, for readable failures.
::testing::AssertionResult SameBytes(const std::uint8_t* actual, const std::uint8_t* expected,
                                     std::size_t count, std::size_t rowBytes);

// An exact-size heap copy, so that a read past its end is caught by the sanitizer build.
Bytes Prefix(const Bytes& file, std::size_t size);

// Indices as red, green, blue, alpha from `palette` (768 bytes); the pixels of index
// `clearIndex` get alpha 0, all others 255 (-1: none is clear).
std::vector<std::uint8_t> ToRgba(const std::vector<std::uint8_t>& indices,
                                 const std::uint8_t* palette, int clearIndex);

// The index whose pixels a face decode with transparent_alpha makes clear: the low 8 bits of
// the file's transparent value, or -1 without one.
int ClearIndex(const mirelbok_pi_info& info);

}  // namespace mirelbok::testing
