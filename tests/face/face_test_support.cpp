// The face tests' shared helpers: test pictures on disk, the chunked read function, and the
// decodes through the face, DecodePiFile and DecodePiSource read back into plain rows.
#include "tests/face/face_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/global_memory.h"
#include "image_target/packed_dib.h"

#ifndef MIRELBOK_FACE_CONFORMANCE_DIR
#error "MIRELBOK_FACE_CONFORMANCE_DIR must name the conformance pictures' folder"
#endif
#ifndef MIRELBOK_FACE_SAMPLES_DIR
#error "MIRELBOK_FACE_SAMPLES_DIR must name the samples/ folder"
#endif

namespace mirelbok::testing {

namespace fs = std::filesystem;

// Both folders are fixed at compile time by the macros checked above, so the tests find their
// pictures whatever the working directory is.
fs::path ConformanceFolder() { return MIRELBOK_FACE_CONFORMANCE_DIR; }
fs::path SamplesFolder() { return MIRELBOK_FACE_SAMPLES_DIR; }

// A file that cannot be opened gives empty bytes instead of an error, because the iterators of a
// failed stream start at their end.
Bytes ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes grown{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The vector grows while the stream is read and may hold spare capacity; the copy through
    // Prefix drops it, so a read past the last byte leaves the allocation.
    return Prefix(grown, grown.size());
}

namespace {

// The extension is compared with its dot and in exact case, so ".pi" does not match a file ending
// in ".PI".
std::vector<std::string> NamesIn(const fs::path& folder, const std::string& extension,
                                 bool stems) {
    std::vector<std::string> names;
    // The error_code overloads turn a missing or unreadable folder into an empty list instead of
    // an exception, so a test that needs pictures must check for that itself.
    std::error_code error;
    if (!fs::is_directory(folder, error)) return names;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == extension)
            names.push_back(stems ? entry.path().stem().string() : entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the order the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

ScratchFile::ScratchFile(const Bytes& content) {
    // The process id keeps test processes that share the temporary folder apart, and the atomic
    // counter keeps files within one process apart.
    static std::atomic<unsigned> counter{0};
    path_ = fs::path(::testing::TempDir()) /
            ("mirelbok_face_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".pi");
    // The stream closes when the constructor ends, so the bytes are flushed before a caller can
    // open path().
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
}

ScratchFile::~ScratchFile() {
    // With an error_code the removal does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove(path_, ignored);
}

namespace {

// One DecodePiFile or DecodePiSource call on `file` into the given record (or a new one).
HGLOBAL RunDibDecode(const Bytes& file, DibInput input, unsigned seed, BITMAPINFOHEADER* header,
                     BYTE* bits, std::int16_t x, std::int16_t y, PiDecodeReport& report) {
    const Bytes copy = Prefix(file, file.size());
    switch (input) {
    case DibInput::kFile: {
        // The return value is computed before scratch is destroyed, so the file exists for the
        // whole decode and is gone afterwards.
        const ScratchFile scratch(copy);
        return DecodePiFile(scratch.path().c_str(), header, bits, x, y, -1, report);
    }
    case DibInput::kMemory:
        return DecodePiSource(MemorySource(copy.data(), copy.size()), header, bits, x, y, -1, report);
    case DibInput::kReadFunction: {
        // The reader holds a reference to copy, so copy must outlive it; both last until the
        // decode has returned.
        ChunkedReader reader(copy, seed);
        return DecodePiSource(FunctionSource(&ChunkedReader::Read, &reader), header, bits, x, y, -1,
                              report);
    }
    }
    return 0;
}

}  // namespace

std::vector<std::string> ConformanceNames() { return NamesIn(ConformanceFolder(), ".json", true); }

std::vector<std::string> SampleNames() { return NamesIn(SamplesFolder(), ".pi", false); }

std::string TestNameOf(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::size_t ChunkedReader::Read(void* user, std::uint8_t* into, std::size_t max) {
    // The function is static to fit a plain function pointer, so the reader itself travels through
    // `user`.
    auto& reader = *static_cast<ChunkedReader*>(user);
    ++reader.calls_;
    const std::size_t left = reader.data_.size() - reader.position_;
    // Zero comes back only when nothing is left or nothing was asked for. No random number is
    // drawn here, so such calls do not shift the later counts.
    if (left == 0 || max == 0) return 0;
    static constexpr std::size_t kSpans[3] = {16, 1000, 0};
    std::size_t span = kSpans[reader.random_() % 3];
    // The 0 in kSpans stands for largest_, which also caps the other spans: with a largest of 10,
    // all three become 10. It must be at least 1, since span is a divisor below.
    if (span == 0 || span > reader.largest_) span = reader.largest_;
    const std::size_t wanted = 1 + reader.random_() % span;
    // With 900 wanted, 512 asked for and 300 left, the call hands out 300.
    const std::size_t count = std::min({wanted, max, left});
    std::memcpy(into, reader.data_.data() + reader.position_, count);
    reader.position_ += count;
    return count;
}

FaceDecode DecodeThroughFace(const Bytes& file, int32_t format, bool transparentAlpha,
                             FaceInput input, unsigned seed, std::size_t padding) {
    FaceDecode result;
    result.bytesPerPixel = format == MIRELBOK_FORMAT_RGBA8 ? 4 : 1;
    const Bytes copy = Prefix(file, file.size());
    ChunkedReader reader(copy, seed);
    mirelbok_pi_decoder* decoder = nullptr;
    if (input == FaceInput::kBytes)
        result.openStatus = mirelbok_pi_probe(copy.data(), copy.size(), &result.info);
    else
        result.openStatus = mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &result.info);
    // After a failed open this stays the final status, so a caller can test `status` alone.
    result.status = result.openStatus;
    // The info's comment lives only as long as the bytes or the decoder.
    if (result.info.comment)
        result.comment.assign(reinterpret_cast<const char*>(result.info.comment), result.info.comment_size);
    // The pointer would dangle once copy and the decoder are gone.
    result.info.comment = nullptr;
    if (result.openStatus != MIRELBOK_OK) {
        EXPECT_EQ(decoder, nullptr) << "a failed open left a decoder";
        return result;
    }

    constexpr std::uint8_t kUnwritten = 0xCD;
    const std::size_t rowBytes = std::size_t{result.info.width} * result.bytesPerPixel;
    const std::size_t stride = rowBytes + padding;
    const std::size_t height = result.info.height;
    // The last row carries no padding: 13 x 9 indexed pixels with padding 3 take 8 * 16 + 13 = 141
    // bytes. The test for zero height keeps height - 1 from wrapping around.
    std::vector<std::uint8_t> buffer(height == 0 ? 0 : (height - 1) * stride + rowBytes, kUnwritten);
    mirelbok_pi_image image{};
    image.format = format;
    image.pixels = buffer.empty() ? nullptr : buffer.data();
    image.stride = stride;
    image.size = buffer.size();
    std::memset(image.palette, 0xEE, sizeof image.palette);
    mirelbok_pi_decode_options options{0, transparentAlpha ? 1 : 0};

    if (input == FaceInput::kBytes) {
        result.status = mirelbok_pi_decode(copy.data(), copy.size(), &options, &image, &result.report);
    } else {
        result.status = mirelbok_pi_decoder_decode(decoder, &options, &image, &result.report);
        // The decoder is closed whatever the decode returned, and while the reader it was opened
        // with still exists.
        mirelbok_pi_decoder_close(decoder);
    }
    EXPECT_EQ(result.report.status, result.status) << "the report disagrees with the result";

    result.palette.assign(image.palette, image.palette + sizeof image.palette);
    result.pixels.resize(height * rowBytes);
    for (std::size_t row = 0; row < height; ++row) {
        std::memcpy(result.pixels.data() + row * rowBytes, buffer.data() + row * stride, rowBytes);
        // The last row is left out because the buffer ends with its pixels; looking for padding
        // there would read past the end.
        if (row + 1 < height)
            for (std::size_t i = rowBytes; i < stride; ++i)
                if (buffer[row * stride + i] != kUnwritten) result.paddingIntact = false;
    }
    return result;
}

DibDecode DecodeToNewDib(const Bytes& file, DibInput input, unsigned seed) {
    DibDecode result;
    // Taken before the decode and compared after the block is freed, so a difference means that
    // something else was kept or lost.
    const std::size_t memoryBefore = GlobalMemoryInUse();
    const HGLOBAL handle = RunDibDecode(file, input, seed, nullptr, nullptr, -1, -1, result.report);
    result.made = handle != 0;
    if (handle != 0) {
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(handle));
        if (header) {
            result.width = DibWidth(*header);
            result.height = DibHeight(*header);
            const DWORD colours = DibColourCount(*header);
            const RGBQUAD* table = DibColourTable(header);
            for (DWORD i = 0; i < colours; ++i) {
                result.palette.insert(result.palette.end(), {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue});
                if (table[i].rgbReserved != 0) result.reservedZero = false;
            }
            // Both 16 and 256 colour records hold 8 bits a pixel, with rows rounded up to four
            // bytes: a width of 10 gives a stride of 12.
            const std::size_t stride = DibStride(static_cast<DWORD>(result.width), 8);
            const BYTE* rows = DibPixels(header);
            result.pixels.resize(std::size_t(result.width) * result.height);
            // The record is stored bottom row first. With a height of 3, row 0 of the result comes
            // from stored row 2.
            for (int r = 0; r < result.height; ++r)
                std::memcpy(result.pixels.data() + std::size_t(r) * result.width,
                            rows + std::size_t(result.height - 1 - r) * stride, std::size_t(result.width));
            GlobalUnlock(handle);
        }
        GlobalFree(handle);
    }
    result.memoryReturned = GlobalMemoryInUse() == memoryBefore;
    return result;
}

DibDecode DecodeToCallerDib(const Bytes& file, DibInput input, int width, int height,
                            std::uint8_t fill, unsigned seed) {
    DibDecode result;
    result.width = width;
    result.height = height;
    const std::size_t stride = DibStride(static_cast<DWORD>(width), 8);
    // Header, full colour table and padded rows lie in one block: 13 x 9 pixels take 40 + 1024 + 9
    // * 16 = 1208 bytes.
    std::vector<std::uint8_t> record(kDibHeaderSize + 4 * 256 + stride * height, fill);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(record.data());
    *header = BITMAPINFOHEADER{};
    header->biSize = kDibHeaderSize;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biClrUsed = 256;
    std::memset(DibColourTable(header), 0xEE, 4 * 256);
    BYTE* bits = DibPixels(header);

    const std::size_t memoryBefore = GlobalMemoryInUse();
    const HGLOBAL handle = RunDibDecode(file, input, seed, header, bits, 0, 0, result.report);
    EXPECT_EQ(handle, 0) << "a decode into the caller's record made a record of its own";
    result.memoryReturned = GlobalMemoryInUse() == memoryBefore;
    result.made = result.report.begun;

    const RGBQUAD* table = DibColourTable(header);
    // Four planes give 16 colours and eight give 256. Before a decode has begun none are expected.
    const int colours = result.made ? 1 << result.report.header.planes : 0;
    for (int i = 0; i < 256; ++i) {
        result.palette.insert(result.palette.end(), {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue});
        // Entries past the picture's colours still hold 0xEE, so their fourth byte is not judged;
        // they do go into the palette, where a caller can check them.
        if (i < colours && table[i].rgbReserved != 0) result.reservedZero = false;
    }
    result.pixels.resize(std::size_t(width) * height);
    for (int r = 0; r < height; ++r)
        std::memcpy(result.pixels.data() + std::size_t(r) * width,
                    bits + std::size_t(height - 1 - r) * stride, std::size_t(width));
    return result;
}

::testing::AssertionResult SameBytes(const std::uint8_t* actual, const std::uint8_t* expected,
                                     std::size_t count, std::size_t rowBytes) {
    // Both runs must hold `count` bytes. Byte 100 with rows of 43 is reported as row 2, byte 14.
    for (std::size_t i = 0; i < count; ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "first difference at row " << i / rowBytes << ", byte " << i % rowBytes
                   << ": " << int{actual[i]} << " instead of " << int{expected[i]};
    return ::testing::AssertionSuccess();
}

Bytes Prefix(const Bytes& file, std::size_t size) {
    // A size past the end is cut to the whole file.
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
}

std::vector<std::uint8_t> ToRgba(const std::vector<std::uint8_t>& indices,
                                 const std::uint8_t* palette, int clearIndex) {
    std::vector<std::uint8_t> out;
    out.reserve(4 * indices.size());
    // Index 255 reads palette bytes 765 to 767, hence the 768 bytes needed. A clearIndex of -1
    // equals no index, as these are 0 to 255.
    for (const std::uint8_t index : indices)
        out.insert(out.end(), {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2],
                               static_cast<std::uint8_t>(index == clearIndex ? 0 : 255)});
    return out;
}

int ClearIndex(const mirelbok_pi_info& info) {
    // The test for -1 must come first, since masking it would give 255, a real index. A stored
    // 0x0103 gives 3.
    return info.transparent == -1 ? -1 : static_cast<int>(info.transparent & 0xFF);
}

}  // namespace mirelbok::testing
