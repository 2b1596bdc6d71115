// The PI decoder on arbitrary bytes, through every entry the programs use: the library face from
// bytes and from a read function (INDEX8 and RGBA8, into buffers of exactly the size the header
// implies), and DecodePiFile on the same bytes as a file, into a new record and onto a 640 x 480
// canvas as the viewer's two modes do; the face's placed decode onto a canvas of a chosen size
// at a chosen place (far off it too), and its packed DIB against DecodePiFile's record. The
// entries must agree with one another.
//
// The input is the PI file, whole, so that every seed is a plain PI file. Its last eight bytes
// also seed the run's choices: the read function's piece sizes, the rows' padding, the
// transparent alpha option, the format the read function's decode fills, and whether the pixel
// limit sits exactly at the picture's size. The low four bits of the last byte choose, one time
// in sixteen each, a read function that says at once that the data has ended, or one that fails
// (returns more than it was asked for) partway.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoder/decoder.h"
#include "fuzz/face_checks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/pi_checks.h"
#include "fuzz/piece_reader.h"
#include "mirelbok/pi.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "image_target/packed_dib.h"

using namespace mirelbok;
using namespace mirelbok::fuzzing;

namespace {

// DecodePiFile's memory: well above the canvas and the work area, well below a 4096 x 32767
// picture. The largest sizes are one code path with the others and cost the fuzzer most of its
// speed; the large picture's own test lies in tests/regressions.
constexpr std::size_t kMemoryLimit = std::size_t{2} << 20;
// The face's pixel limit, for the same reason: an RGBA8 buffer of 4 MB at most.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;

// Made when the fuzzer starts, removed when it exits.
InputFile inputFile;

struct Choices {
    Random random;
    ReadKind readKind;
    std::size_t failAt;            // kFails
    std::size_t padding;           // bytes after each row of the lent buffers
    bool transparentAlpha;
    bool limitAtPicture;           // max_pixels the picture's own count, else kMaxPixels
    std::int32_t readFormat;       // the format the read function's decode fills
    std::size_t commentCapacity;   // where the comment's UTF-8 is cut
};

Choices ChoicesOf(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 0xCBF29CE484222325u;
    for (std::size_t i = size > 8 ? size - 8 : 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3u;
    Choices choices{};
    choices.random = Random{seed};
    const unsigned flag = size > 0 ? data[size - 1] & 15 : 15;
    choices.readKind = flag == 0 ? ReadKind::kEndsAtOnce : flag == 1 ? ReadKind::kFails : ReadKind::kPieces;
    choices.failAt = size > 0 ? choices.random.Next() % size : 0;
    static constexpr std::size_t kPaddings[] = {0, 0, 1, 3};
    const std::uint64_t bits = choices.random.Next();
    choices.padding = kPaddings[bits & 3];
    choices.transparentAlpha = (bits >> 2 & 1) != 0;
    choices.limitAtPicture = (bits >> 3 & 3) == 0;
    choices.readFormat = (bits >> 5 & 1) ? MIRELBOK_FORMAT_RGBA8 : MIRELBOK_FORMAT_INDEX8;
    choices.commentCapacity = static_cast<std::size_t>(bits >> 8);
    return choices;
}

std::uint64_t PixelsOf(const mirelbok_pi_info& info) { return std::uint64_t{info.width} * info.height; }

std::size_t BytesPerPixel(std::int32_t format) { return format == MIRELBOK_FORMAT_RGBA8 ? 4 : 1; }

mirelbok_pi_decode_options OptionsOf(const Choices& choices, const mirelbok_pi_info& info) {
    mirelbok_pi_decode_options options{};
    const std::uint64_t pixels = PixelsOf(info);
    options.max_pixels = choices.limitAtPicture && pixels > 0 && pixels <= kMaxPixels ? pixels : kMaxPixels;
    options.transparent_alpha = choices.transparentAlpha;
    return options;
}

// The header was taken and the picture is within the limit: a buffer is lent and written.
bool Fits(std::int32_t probed, const mirelbok_pi_info& info) {
    return probed == MIRELBOK_OK && PixelsOf(info) <= kMaxPixels;
}

// The buffer every decode of `format` gets: exactly the size the header implies, or one byte
// where nothing may be written.
LentImage LendFor(std::int32_t probed, const mirelbok_pi_info& info, std::int32_t format,
                  const Choices& choices) {
    if (!Fits(probed, info)) return Lend(format, 1, 1);
    const std::size_t stride = info.width * BytesPerPixel(format) + choices.padding;
    return Lend(format, stride, ExactSize(info, BytesPerPixel(format), stride));
}

void CheckStatusOf(std::int32_t status, const mirelbok_pi_report& report) {
    Check(IsDecodeStatus(status), "a decode status that is none of the documented ones");
    CheckStatusText(status);
    Check(report.status == status, "the report's status is not the one returned");
    if (status != MIRELBOK_OK) Check(!report.complete, "a failed decode reports a complete picture");
    // A failed read ends a decode that may have rows already; the other failures come first.
    if (status != MIRELBOK_OK && status != MIRELBOK_READ_FAILED)
        Check(report.rows == 0 && report.stored_rows == 0, "a refused decode reports rows");
}

// A decode that must be refused before anything is written.
void CheckRefused(const std::uint8_t* data, std::size_t size, const mirelbok_pi_decode_options& options,
                  mirelbok_pi_image image, std::int32_t expected, const char* what) {
    mirelbok_pi_report report;
    const std::int32_t status = mirelbok_pi_decode(data, size, &options, &image, &report);
    CheckStatusOf(status, report);
    Check(status == expected, what);
}

struct FaceResult {
    std::int32_t status = MIRELBOK_INVALID_ARGUMENT;
    mirelbok_pi_report report{};
    LentImage lent;
};

// mirelbok_pi_decode into `format`: first the buffer one byte short, the stride one byte short
// of a row and the limit one pixel short, each refused with the buffer left as it was; then
// the decode into the buffer of exactly the size the header implies.
FaceResult DecodeBytes(const std::uint8_t* data, std::size_t size, std::int32_t probed,
                       const mirelbok_pi_info& info, std::int32_t format, const Choices& choices) {
    FaceResult result;
    result.lent = LendFor(probed, info, format, choices);
    const mirelbok_pi_decode_options options = OptionsOf(choices, info);
    if (Fits(probed, info) && result.lent.image.size > 0) {
        mirelbok_pi_image image = result.lent.image;
        image.size -= 1;
        CheckRefused(data, size, options, image, MIRELBOK_BUFFER_TOO_SMALL, "a buffer one byte short is not refused");
        image = result.lent.image;
        image.stride = info.width * BytesPerPixel(format) - 1;
        CheckRefused(data, size, options, image, MIRELBOK_BUFFER_TOO_SMALL, "a stride one byte short is not refused");
        mirelbok_pi_decode_options fewer = options;
        fewer.max_pixels = PixelsOf(info) - 1;
        if (fewer.max_pixels > 0)
            CheckRefused(data, size, fewer, result.lent.image, MIRELBOK_TOO_MANY_PIXELS,
                         "a picture one pixel over the limit is not refused");
        Check(Untouched(result.lent), "a refused decode wrote into the buffer");
    }
    result.status = mirelbok_pi_decode(data, size, &options, &result.lent.image, &result.report);
    CheckStatusOf(result.status, result.report);
    if (!Fits(probed, info)) {
        const std::int32_t expected = probed != MIRELBOK_OK ? probed : MIRELBOK_TOO_MANY_PIXELS;
        Check(result.status == expected, "the decode's status is not the probe's, or the limit's");
        Check(Untouched(result.lent), "a refused decode wrote into the buffer");
        return result;
    }
    Check(result.status == MIRELBOK_OK || result.status == MIRELBOK_NO_MEMORY,
          "a decode of a header the probe takes fails");
    if (result.status == MIRELBOK_OK)
        CheckDecodedImage(info, result.lent.image, result.report, choices.transparentAlpha);
    return result;
}

// mirelbok_pi_decoder_open and _decode through the piece reader, into the same buffer as
// `bytes`, the decode from bytes of the same format, which it must match.
void DecodeThroughReads(const std::uint8_t* data, std::size_t size, std::int32_t probed,
                        const mirelbok_pi_info& info, const FaceResult& bytes, const Choices& choices) {
    PieceReader reader{data, size, choices.readKind, choices.failAt, choices.random};
    static char notOpened;
    auto* decoder = reinterpret_cast<mirelbok_pi_decoder*>(&notOpened);
    mirelbok_pi_info opened;
    const std::int32_t status = mirelbok_pi_decoder_open(ReadPiece, &reader, &decoder, &opened);
    Check(IsHeaderStatus(status) || status == MIRELBOK_READ_FAILED || status == MIRELBOK_NO_MEMORY,
          "an open status that is none of the documented ones");
    CheckStatusText(status);
    if (status != MIRELBOK_OK) Check(decoder == nullptr, "a failed open leaves a decoder");
    if (reader.kind == ReadKind::kEndsAtOnce)
        Check(status == MIRELBOK_TRUNCATED, "an open of no data at all is not truncated");
    else if (reader.failed)
        Check(status == MIRELBOK_READ_FAILED, "an open whose read failed does not say so");
    else if (status != MIRELBOK_NO_MEMORY)
        Check(status == probed, "the open's status differs from the probe's");
    if (status != MIRELBOK_OK) return;
    Check(SameInfo(opened, info), "the open's info differs from the probe's");

    LentImage lent = LendFor(probed, info, choices.readFormat, choices);
    const mirelbok_pi_decode_options options = OptionsOf(choices, info);
    mirelbok_pi_report report;
    const std::int32_t decoded = mirelbok_pi_decoder_decode(decoder, &options, &lent.image, &report);
    mirelbok_pi_decoder_close(decoder);
    CheckStatusOf(decoded, report);
    if (reader.failed) {
        Check(decoded == MIRELBOK_READ_FAILED, "a decode whose read failed does not say so");
    } else if (bytes.status != MIRELBOK_NO_MEMORY && decoded != MIRELBOK_NO_MEMORY) {
        Check(decoded == bytes.status, "the read function's decode and the bytes' differ in status");
        Check(report.complete == bytes.report.complete && report.rows == bytes.report.rows &&
                  report.stored_rows == bytes.report.stored_rows,
              "the read function's decode and the bytes' differ in their report");
        Check(std::memcmp(lent.image.palette, bytes.lent.image.palette, 768) == 0,
              "the read function's decode and the bytes' differ in the palette");
        Check(lent.image.size == bytes.lent.image.size &&
                  std::memcmp(lent.bytes.get(), bytes.lent.bytes.get(), lent.image.size) == 0,
              "the read function's decode and the bytes' differ in the pixels");
        return;
    }
    // Cut short by a failed read: the rows it did decode came from the same bytes.
    if (bytes.status == MIRELBOK_OK && decoded == MIRELBOK_READ_FAILED && report.rows > 0)
        Check(std::memcmp(lent.bytes.get(), bytes.lent.bytes.get(), (report.rows - 1) * lent.image.stride +
                                                                          info.width * BytesPerPixel(choices.readFormat)) == 0,
              "rows decoded before a failed read differ from the bytes' decode");
}

// mirelbok_pi_decode_placed onto a canvas of a chosen size (none at all too) at a chosen place,
// near it or at the far ends of the position's range, against the INDEX8 decode from bytes:
// only the canvas pixels that the picture's decoded rows cover and that are not the key change,
// to the picture's; everything else, padding included, stays; the palette's entries past the
// picture's colours stay too.
MIRELBOK_NOT_STEERING void DecodePlaced(const std::uint8_t* data, std::size_t size, std::int32_t probed,
                                        const mirelbok_pi_info& info, const FaceResult& indices,
                                        const Choices& choices) {
    Random random{choices.random.state ^ 0x5DEECE66Du};
    const std::uint64_t bits = random.Next();
    const std::uint32_t width = static_cast<std::uint32_t>(bits % 80);
    const std::uint32_t height = static_cast<std::uint32_t>((bits >> 8) % 60);
    const std::size_t stride = width + ((bits >> 16) & 3);
    static constexpr std::int32_t kFar[] = {INT32_MIN + 1, INT32_MAX, -32768, -32767, 32767, 32768};
    auto place = [&](std::uint64_t r, std::int64_t canvas, std::int64_t picture) -> std::int32_t {
        switch (r & 3) {
        case 0: return MIRELBOK_PI_FROM_FILE;
        case 1: return kFar[(r >> 2) % 6];
        default: return static_cast<std::int32_t>(static_cast<std::int64_t>((r >> 2) % static_cast<std::uint64_t>(canvas + 2 * picture + 3)) - picture - 1);
        }
    };
    const std::uint64_t where = random.Next();
    mirelbok_pi_placement placement{place(where, width, info.width), place(where >> 20, height, info.height), -1};
    const unsigned keyChoice = static_cast<unsigned>(where >> 40);
    placement.transparent = keyChoice % 4 == 0 ? MIRELBOK_PI_FROM_FILE : keyChoice % 4 == 1 ? -1 : static_cast<std::int32_t>((keyChoice >> 2) & 0xFF);

    const std::size_t bytes = width == 0 || height == 0 ? 0 : (height - 1) * stride + width;
    LentImage canvas = Lend(MIRELBOK_FORMAT_INDEX8, stride, bytes);
    std::memset(canvas.image.palette, 0x77, sizeof canvas.image.palette);
    const mirelbok_pi_decode_options options = OptionsOf(choices, info);
    mirelbok_pi_report report;
    const std::int32_t status = mirelbok_pi_decode_placed(data, size, &options, &placement, &canvas.image,
                                                          width, height, &report);
    CheckStatusOf(status, report);
    if (probed != MIRELBOK_OK || status != MIRELBOK_OK) {
        Check(probed != MIRELBOK_OK ? status == probed : status == MIRELBOK_TOO_MANY_PIXELS || status == MIRELBOK_NO_MEMORY,
              "the placed decode's status is not the probe's, the limit's or memory's");
        Check(Untouched(canvas), "a refused placed decode wrote onto the canvas");
        return;
    }
    if (indices.status != MIRELBOK_OK) return;
    Check(report.rows == indices.report.rows && report.complete == indices.report.complete,
          "the placed decode and the decode from bytes differ in their report");
    Check(std::memcmp(canvas.image.palette, indices.lent.image.palette, 3 * info.colours) == 0,
          "the placed decode gives the canvas other colours");
    for (std::size_t i = 3 * info.colours; i < 768; ++i)
        Check(canvas.image.palette[i] == 0x77, "the placed decode changed palette entries past the picture's");
    const std::int64_t x = placement.x == MIRELBOK_PI_FROM_FILE ? info.x : placement.x;
    const std::int64_t y = placement.y == MIRELBOK_PI_FROM_FILE ? info.y : placement.y;
    const int key = placement.transparent == MIRELBOK_PI_FROM_FILE
                        ? (info.transparent == -1 ? -1 : info.transparent & 0xFF)
                        : placement.transparent;
    for (std::uint32_t cy = 0; cy < height; ++cy)
        for (std::size_t cx = 0; cx < stride && cy * stride + cx < bytes; ++cx) {
            std::uint8_t expected = kUnwritten;
            const std::int64_t r = cy - y, c = static_cast<std::int64_t>(cx) - x;
            if (cx < width && r >= 0 && r < report.rows && c >= 0 && c < info.width) {
                const std::uint8_t pixel = indices.lent.image.pixels[r * indices.lent.image.stride + c];
                if (pixel != key) expected = pixel;
            }
            Check(canvas.bytes[cy * stride + cx] == expected,
                  "the placed decode wrote where it may not, or not what the picture holds");
        }
}

// mirelbok_pi_decode_dib against DecodePiFile's new record: the same bytes.
MIRELBOK_NOT_STEERING void CompareDib(const std::uint8_t* data, std::size_t size, HGLOBAL block,
                                      const mirelbok_pi_info& info, const Choices& choices) {
    std::uint8_t* dib = nullptr;
    std::size_t dibSize = 0;
    const mirelbok_pi_decode_options options = OptionsOf(choices, info);
    mirelbok_pi_report report;
    const std::int32_t status = mirelbok_pi_decode_dib(data, size, &options, &dib, &dibSize, &report);
    CheckStatusOf(status, report);
    Check((dib != nullptr) == (status == MIRELBOK_OK), "the DIB decode's block and status disagree");
    if (dib && block != 0) {
        const auto* record = static_cast<const std::uint8_t*>(GlobalLock(block));
        Check(dibSize == GlobalSize(block) && std::memcmp(dib, record, dibSize) == 0,
              "the face's packed DIB differs from DecodePiFile's record");
        GlobalUnlock(block);
    }
    mirelbok_free(dib);
}

// DecodePiFile's new record against the face's complete INDEX8 decode: the same palette, and
// the same indices, in bottom-up rows.
MIRELBOK_NOT_STEERING const char* CompareRecord(HGLOBAL block, const mirelbok_pi_info& info, const mirelbok_pi_image& image) {
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    const char* problem = nullptr;
    if (static_cast<std::uint32_t>(DibWidth(*header)) != info.width ||
        static_cast<std::uint32_t>(DibHeight(*header)) != info.height) {
        problem = "DecodePiFile's record and the face's image differ in size";
    } else {
        const RGBQUAD* table = DibColourTable(header);
        for (unsigned i = 0; i < info.colours && !problem; ++i)
            if (table[i].rgbRed != image.palette[3 * i] || table[i].rgbGreen != image.palette[3 * i + 1] ||
                table[i].rgbBlue != image.palette[3 * i + 2])
                problem = "DecodePiFile's record and the face's image differ in the palette";
        const std::size_t stride = DibStride(info.width, 8);
        for (std::size_t y = 0; y < info.height && !problem; ++y)
            if (std::memcmp(DibPixels(header) + (info.height - 1 - y) * stride, image.pixels + y * image.stride,
                            info.width) != 0)
                problem = "DecodePiFile's record and the face's image differ in the pixels";
    }
    GlobalUnlock(block);
    return problem;
}

// DecodePiFile on the input as a file, both ways the viewer calls it.
void DecodeFile(const std::uint8_t* data, std::size_t size, std::int32_t probed,
                const mirelbok_pi_info& info, const FaceResult& indices, const Choices& choices) {
    const char* path = inputFile.Write(data, size);
    const std::size_t memoryBefore = GlobalMemoryInUse();
    PiDecodeReport report;
    const HGLOBAL block = DecodePiFile(path, nullptr, nullptr, -1, -1, -1, report);
    Check(OpenFileCount() == 0, "a decode left a file open");
    if (probed != MIRELBOK_OK)
        Check(block == 0, "DecodePiFile made a record of a header the face refuses");
    else
        Check(block != 0 || report.status == kPiNoImageRecord || report.status == kPiNoWorkArea,
              "DecodePiFile made no record of a header the face takes");
    CompareDib(data, size, block, info, choices);
    if (block != 0) {
        const char* problem = CheckNewRecord(block, report);
        if (!problem && indices.status == MIRELBOK_OK && indices.report.complete) {
            Check(report.complete, "DecodePiFile stops short of a picture the face completes");
            problem = CompareRecord(block, info, indices.lent.image);
        }
        GlobalFree(block);
        Check(problem == nullptr, problem);
    }
    Check(GlobalMemoryInUse() == memoryBefore, "a decode into a new record left memory behind");
    const char* problem = DecodeOntoCanvas(path);
    Check(problem == nullptr, problem);
    Check(OpenFileCount() == 0, "a decode onto the canvas left a file open");
    Check(GlobalMemoryInUse() == memoryBefore, "a decode onto the canvas left memory behind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetGlobalMemoryLimit(kMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Choices choices = ChoicesOf(data, size);

    mirelbok_pi_info info;
    const std::int32_t probed = mirelbok_pi_probe(data, size, &info);
    Check(IsHeaderStatus(probed), "a probe status that is none of the documented ones");
    CheckStatusText(probed);
    // The first MIRELBOK_PI_PROBE_BYTES bytes are always enough.
    mirelbok_pi_info prefix;
    const std::size_t head = size < MIRELBOK_PI_PROBE_BYTES ? size : MIRELBOK_PI_PROBE_BYTES;
    Check(mirelbok_pi_probe(data, head, &prefix) == probed, "a probe of the first bytes differs from the whole's");
    if (probed == MIRELBOK_OK) {
        Check(SameInfo(prefix, info) && prefix.comment == info.comment, "a probe of the first bytes gives other info");
        CheckInfo(info, data, size);
        CheckCommentUtf8(info, choices.commentCapacity);
    }

    const FaceResult indices = DecodeBytes(data, size, probed, info, MIRELBOK_FORMAT_INDEX8, choices);
    const FaceResult rgba = DecodeBytes(data, size, probed, info, MIRELBOK_FORMAT_RGBA8, choices);
    if (indices.status == MIRELBOK_OK && rgba.status == MIRELBOK_OK) {
        Check(indices.report.complete == rgba.report.complete && indices.report.rows == rgba.report.rows,
              "the INDEX8 and RGBA8 decodes differ in their report");
        CheckRgbaOfIndices(info, indices.lent.image, rgba.lent.image, choices.transparentAlpha);
    }
    DecodeThroughReads(data, size, probed, info,
                       choices.readFormat == MIRELBOK_FORMAT_RGBA8 ? rgba : indices, choices);
    DecodePlaced(data, size, probed, info, indices, choices);
    DecodeFile(data, size, probed, info, indices, choices);
    return 0;
}
