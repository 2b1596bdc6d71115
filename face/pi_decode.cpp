// The face's decodes: from bytes in memory or a read function, into the caller's pixels.
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder/decoder_state.h"
#include "face/face_internal.h"
#include "mirelbok/pi.h"
#include "target/image_target.h"

namespace mirelbok {
namespace {

// The scratch block of one decode. The ring must hold colour indices before the first group
// is decoded; everything else in it is written before it is read, and nothing past the bytes
// a source gave is ever taken.
BYTE* NewWorkArea() {
    BYTE* area = static_cast<BYTE*>(std::malloc(kWorkAreaSize));
    if (area) std::memset(area + kPixelRingOffset, 0, kPixelRingSize);
    return area;
}

// Puts the thread's image target back as it was, however the decode ends: a decode started
// from inside another one's read function must leave the outer one's target alone.
class TargetGuard {
public:
    TargetGuard() : saved_(ImageTarget()) {}
    ~TargetGuard() { RestoreImageTarget(saved_); }
    TargetGuard(const TargetGuard&) = delete;
    TargetGuard& operator=(const TargetGuard&) = delete;

private:
    ImageTargetState saved_;
};

int32_t CheckImage(const PiHeader& header, const mirelbok_pi_decode_options* options,
                   const mirelbok_pi_image* image) {
    if (!image || (image->format != MIRELBOK_FORMAT_INDEX8 && image->format != MIRELBOK_FORMAT_RGBA8))
        return MIRELBOK_INVALID_ARGUMENT;
    const std::uint64_t width = header.width;
    const std::uint64_t height = header.doubleRows ? 2u * header.height : header.height;
    const std::uint64_t limit = options && options->max_pixels ? options->max_pixels : MIRELBOK_PI_MAX_PIXELS;
    if (width * height > limit) return MIRELBOK_TOO_MANY_PIXELS;
    if (height == 0) return MIRELBOK_OK;
    if (!image->pixels) return MIRELBOK_INVALID_ARGUMENT;
    const std::size_t bytesPerPixel = image->format == MIRELBOK_FORMAT_RGBA8 ? 4 : 1;
    const std::size_t needed = CallerPixelsBytes(width, height, image->stride, bytesPerPixel);
    if (needed == 0 || needed > image->size) return MIRELBOK_BUFFER_TOO_SMALL;
    return MIRELBOK_OK;
}

void Report(mirelbok_pi_report* report, int32_t status, bool complete, std::uint32_t rows,
            std::uint32_t storedRows) {
    if (report) *report = mirelbok_pi_report{status, complete, rows, storedRows};
}

// The decode proper, once the header has been read into `decoder` and checked against the
// image: every row the data holds, then colour 0 below them.
int32_t DecodeIntoImage(DecoderState& decoder, const mirelbok_pi_decode_options* options,
                        mirelbok_pi_image* image, mirelbok_pi_report* report) {
    const PiHeader& header = decoder.header;
    const bool rgba = image->format == MIRELBOK_FORMAT_RGBA8;
    std::uint32_t colourZero = 0;
    PiStatus status;
    {
        TargetGuard guard;
        PrepareImageTarget(CallerPixels{image->pixels, image->stride, image->size, image->palette,
                                        rgba, options && options->transparent_alpha});
        status = DecodePiPicture(decoder);
        colourZero = ImageTarget().rgbaColours[0];
    }
    if (status != kPiOk) {
        Report(report, FaceStatus(status, 0), false, 0, 0);
        return FaceStatus(status, 0);
    }
    const std::uint32_t storedRows = header.height - decoder.rowsToDeliver;
    const std::uint32_t rows = header.doubleRows ? 2 * storedRows : storedRows;
    const std::uint32_t height = header.doubleRows ? 2u * header.height : header.height;
    for (std::uint32_t row = rows; row < height; ++row) {
        std::uint8_t* start = image->pixels + std::size_t{row} * image->stride;
        if (!rgba) {
            std::memset(start, 0, header.width);
        } else {
            for (std::size_t i = 0; i < header.width; ++i) std::memcpy(start + 4 * i, &colourZero, 4);
        }
    }
    const int32_t result = decoder.source.failed ? MIRELBOK_READ_FAILED : MIRELBOK_OK;
    Report(report, result, decoder.rowsToDeliver == 0 && !decoder.source.failed, rows, storedRows);
    return result;
}

}  // namespace
}  // namespace mirelbok

using namespace mirelbok;

extern "C" {

int32_t mirelbok_pi_decode(const uint8_t* bytes, size_t size,
                           const mirelbok_pi_decode_options* options, mirelbok_pi_image* image,
                           mirelbok_pi_report* report) {
    Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
    if ((!bytes && size != 0) || !image) return MIRELBOK_INVALID_ARGUMENT;
    PiHeader header;
    int32_t status = bytes ? ParseHeaderForFace(bytes, size, header) : MIRELBOK_TRUNCATED;
    if (status == MIRELBOK_OK) status = CheckImage(header, options, image);
    if (status != MIRELBOK_OK) {
        Report(report, status, false, 0, 0);
        return status;
    }
    BYTE* workArea = NewWorkArea();
    if (!workArea) {
        Report(report, MIRELBOK_NO_MEMORY, false, 0, 0);
        return MIRELBOK_NO_MEMORY;
    }
    DecoderState decoder{};
    decoder.file = HFILE_ERROR;
    decoder.source = MemorySource(bytes, size);
    AttachWorkArea(decoder, workArea);
    ReadPiHeader(decoder, -1, -1, -1);  // the same header as above, now from the first fill
    status = DecodeIntoImage(decoder, options, image, report);
    std::free(workArea);
    return status;
}

int32_t mirelbok_pi_decoder_open(mirelbok_read_fn read, void* user, mirelbok_pi_decoder** decoder,
                                 mirelbok_pi_info* info) {
    if (decoder) *decoder = nullptr;
    if (info) *info = mirelbok_pi_info{};
    if (!read || !decoder) return MIRELBOK_INVALID_ARGUMENT;
    auto* opened = new (std::nothrow) mirelbok_pi_decoder{};
    if (!opened) return MIRELBOK_NO_MEMORY;
    opened->workArea = NewWorkArea();
    if (!opened->workArea) {
        delete opened;
        return MIRELBOK_NO_MEMORY;
    }
    DecoderState& state = opened->state;
    state.file = HFILE_ERROR;
    state.source = FunctionSource(read, user);
    AttachWorkArea(state, opened->workArea);

    int32_t status;
    try {
        const PiStatus parsed = ReadPiHeader(state, -1, -1, -1);
        const std::size_t available = static_cast<std::size_t>(state.fillEnd - state.inputBuffer);
        if (state.source.failed)
            status = MIRELBOK_READ_FAILED;
        else if (state.emptyData)
            status = MIRELBOK_TRUNCATED;
        else if (available < 2)
            status = ParseHeaderForFace(state.inputBuffer, available, state.header);
        else
            status = FaceStatus(parsed, available);
    } catch (...) {
        status = MIRELBOK_READ_FAILED;  // a read function of C++ that threw
    }
    if (status == MIRELBOK_OK && state.header.textLength != 0) {
        opened->comment = static_cast<std::uint8_t*>(std::malloc(state.header.textLength));
        if (!opened->comment) status = MIRELBOK_NO_MEMORY;
    }
    if (status != MIRELBOK_OK) {
        mirelbok_pi_decoder_close(opened);
        return status;
    }
    if (opened->comment)
        std::memcpy(opened->comment, state.inputBuffer + state.header.textStart, state.header.textLength);
    if (info) {
        FillInfo(state.header, state.inputBuffer, *info);
        info->comment = opened->comment;
    }
    *decoder = opened;
    return MIRELBOK_OK;
}

int32_t mirelbok_pi_decoder_decode(mirelbok_pi_decoder* decoder,
                                   const mirelbok_pi_decode_options* options,
                                   mirelbok_pi_image* image, mirelbok_pi_report* report) {
    Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
    // One decode per decoder: the data it read is used up.
    if (!decoder || decoder->used) return MIRELBOK_INVALID_ARGUMENT;
    const int32_t status = CheckImage(decoder->state.header, options, image);
    if (status != MIRELBOK_OK) {
        Report(report, status, false, 0, 0);
        return status;
    }
    decoder->used = true;
    try {
        return DecodeIntoImage(decoder->state, options, image, report);
    } catch (...) {
        Report(report, MIRELBOK_READ_FAILED, false, 0, 0);
        return MIRELBOK_READ_FAILED;
    }
}

void mirelbok_pi_decoder_close(mirelbok_pi_decoder* decoder) {
    if (!decoder) return;
    std::free(decoder->comment);
    std::free(decoder->workArea);
    delete decoder;
}

}  // extern "C"
