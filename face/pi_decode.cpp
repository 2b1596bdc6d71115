// The face's decodes: from bytes in memory or a read function, into the caller's pixels, onto
// the caller's canvas, or into a new packed DIB.
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder/decoder_state.h"
#include "face/face_internal.h"
#include "mirelbok/pi.h"
#include "image_target/image_target.h"
#include "image_target/packed_dib.h"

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

std::uint64_t ShownHeight(const PiHeader& header) {
    return header.doubleRows ? 2u * header.height : header.height;
}

int32_t CheckLimit(const PiHeader& header, const mirelbok_pi_decode_options* options) {
    const std::uint64_t limit = options && options->max_pixels ? options->max_pixels : MIRELBOK_PI_MAX_PIXELS;
    return std::uint64_t{header.width} * ShownHeight(header) > limit ? MIRELBOK_TOO_MANY_PIXELS
                                                                       : MIRELBOK_OK;
}

int32_t CheckImage(const PiHeader& header, const mirelbok_pi_decode_options* options,
                   const mirelbok_pi_image* image) {
    if (!image || (image->format != MIRELBOK_FORMAT_INDEX8 && image->format != MIRELBOK_FORMAT_RGBA8))
        return MIRELBOK_INVALID_ARGUMENT;
    if (const int32_t status = CheckLimit(header, options); status != MIRELBOK_OK) return status;
    const std::uint64_t height = ShownHeight(header);
    if (height == 0) return MIRELBOK_OK;
    if (!image->pixels) return MIRELBOK_INVALID_ARGUMENT;
    const std::size_t bytesPerPixel = image->format == MIRELBOK_FORMAT_RGBA8 ? 4 : 1;
    const std::size_t needed = CallerPixelsBytes(header.width, height, image->stride, bytesPerPixel);
    if (needed == 0 || needed > image->size) return MIRELBOK_BUFFER_TOO_SMALL;
    return MIRELBOK_OK;
}

void Report(mirelbok_pi_report* report, int32_t status, bool complete, std::uint32_t rows,
            std::uint32_t storedRows) {
    if (report) *report = mirelbok_pi_report{status, complete, rows, storedRows};
}

// After a decode that began its image: its status and rows in the report.
int32_t ReportDecode(const DecoderState& decoder, int32_t status, mirelbok_pi_report* report) {
    const std::uint32_t storedRows = decoder.header.height - decoder.rowsToDeliver;
    const std::uint32_t rows = decoder.header.doubleRows ? 2 * storedRows : storedRows;
    Report(report, status, status == MIRELBOK_OK && decoder.rowsToDeliver == 0, rows, storedRows);
    return status;
}

// The decode proper, once the header has been read into `decoder` and its target prepared:
// every row the data holds. MIRELBOK_OK, MIRELBOK_READ_FAILED (the rows before the failed
// read delivered), or why the image could not be begun.
int32_t RunDecode(DecoderState& decoder) {
    return FaceStatus(DecodePiPicture(decoder), 0);
}

// The decode into the caller's pixels, then colour 0 below the rows the data completed.
int32_t DecodeIntoImage(DecoderState& decoder, const mirelbok_pi_decode_options* options,
                        mirelbok_pi_image* image, mirelbok_pi_report* report) {
    const PiHeader& header = decoder.header;
    const bool rgba = image->format == MIRELBOK_FORMAT_RGBA8;
    PrepareImageTarget(decoder.target,
                       CallerPixels{image->pixels, image->stride, image->size, image->palette, rgba,
                                    options && options->transparent_alpha});
    const int32_t status = RunDecode(decoder);
    if (!decoder.begun) {
        Report(report, status, false, 0, 0);
        return status;
    }
    const std::uint32_t colourZero = decoder.target.rgbaColours[0];
    const std::uint32_t storedRows = header.height - decoder.rowsToDeliver;
    const std::uint64_t rows = header.doubleRows ? 2u * storedRows : storedRows;
    for (std::uint64_t row = rows; row < ShownHeight(header); ++row) {
        std::uint8_t* start = image->pixels + row * image->stride;
        if (!rgba) {
            std::memset(start, 0, header.width);
        } else {
            for (std::size_t i = 0; i < header.width; ++i) std::memcpy(start + 4 * i, &colourZero, 4);
        }
    }
    return ReportDecode(decoder, status, report);
}

// A decode from bytes in memory: the header checked by `check` before anything is allocated,
// then `decode` on the prepared decoder.
template <class Check, class Decode>
int32_t DecodeBytes(const uint8_t* bytes, size_t size, mirelbok_pi_report* report, Check check,
                    Decode decode) {
    Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
    if (!bytes && size != 0) return MIRELBOK_INVALID_ARGUMENT;
    PiHeader header;
    int32_t status = bytes ? ParseHeaderForFace(bytes, size, header) : MIRELBOK_TRUNCATED;
    if (status == MIRELBOK_OK) status = check(header);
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
    status = decode(decoder);
    std::free(workArea);
    return status;
}

// A placement's x or y: the caller's, or the file's as a 16-bit signed value.
std::int32_t PlacedAt(std::int32_t given, std::int16_t file) {
    return given == MIRELBOK_PI_FROM_FILE ? file : given;
}

}  // namespace
}  // namespace mirelbok

using namespace mirelbok;

extern "C" {

int32_t mirelbok_pi_decode(const uint8_t* bytes, size_t size,
                           const mirelbok_pi_decode_options* options, mirelbok_pi_image* image,
                           mirelbok_pi_report* report) {
    if (!image) {
        Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
        return MIRELBOK_INVALID_ARGUMENT;
    }
    return DecodeBytes(
        bytes, size, report, [&](const PiHeader& header) { return CheckImage(header, options, image); },
        [&](DecoderState& decoder) { return DecodeIntoImage(decoder, options, image, report); });
}

int32_t mirelbok_pi_decode_placed(const uint8_t* bytes, size_t size,
                                  const mirelbok_pi_decode_options* options,
                                  const mirelbok_pi_placement* placement, mirelbok_pi_image* canvas,
                                  uint32_t canvas_width, uint32_t canvas_height,
                                  mirelbok_pi_report* report) {
    const mirelbok_pi_placement fromFile{MIRELBOK_PI_FROM_FILE, MIRELBOK_PI_FROM_FILE,
                                         MIRELBOK_PI_FROM_FILE};
    const mirelbok_pi_placement& place = placement ? *placement : fromFile;
    const bool transparentValid = place.transparent == MIRELBOK_PI_FROM_FILE ||
                                  (place.transparent >= -1 && place.transparent <= 255);
    if (!canvas || canvas->format != MIRELBOK_FORMAT_INDEX8 || !transparentValid ||
        (!canvas->pixels && canvas_width != 0 && canvas_height != 0)) {
        Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
        return MIRELBOK_INVALID_ARGUMENT;
    }
    // The canvas's extent, checked once in a form that cannot overflow: every row the target
    // writes then lies inside the caller's buffer.
    if (canvas_width != 0 && canvas_height != 0) {
        const std::size_t needed = CallerPixelsBytes(canvas_width, canvas_height, canvas->stride, 1);
        if (needed == 0 || needed > canvas->size) {
            Report(report, MIRELBOK_BUFFER_TOO_SMALL, false, 0, 0);
            return MIRELBOK_BUFFER_TOO_SMALL;
        }
    }
    return DecodeBytes(
        bytes, size, report, [&](const PiHeader& header) { return CheckLimit(header, options); },
        [&](DecoderState& decoder) {
            const PiHeader& header = decoder.header;
            WORD key = 0xFFFF;
            if (place.transparent == MIRELBOK_PI_FROM_FILE)
                key = static_cast<WORD>(header.fileTransparent);
            else if (place.transparent >= 0)
                key = static_cast<WORD>(place.transparent);
            // An empty canvas takes nothing: no row and no column lies inside it.
            const bool empty = canvas_width == 0 || canvas_height == 0;
            PrepareImageTarget(decoder.target,
                               CallerCanvas{canvas->pixels, canvas->stride, empty ? 0 : canvas_width,
                                            empty ? 0 : canvas_height, canvas->palette,
                                            PlacedAt(place.x, header.fileX),
                                            PlacedAt(place.y, header.fileY), key});
            const int32_t status = RunDecode(decoder);
            if (!decoder.begun) {
                Report(report, status, false, 0, 0);
                return status;
            }
            return ReportDecode(decoder, status, report);
        });
}

int32_t mirelbok_pi_decode_dib(const uint8_t* bytes, size_t size,
                               const mirelbok_pi_decode_options* options, uint8_t** dib,
                               size_t* dib_size, mirelbok_pi_report* report) {
    if (dib) *dib = nullptr;
    if (dib_size) *dib_size = 0;
    if (!dib || !dib_size) {
        Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
        return MIRELBOK_INVALID_ARGUMENT;
    }
    return DecodeBytes(
        bytes, size, report, [&](const PiHeader& header) { return CheckLimit(header, options); },
        [&](DecoderState& decoder) {
            // The record the viewer's decode makes, by the same writer; only its block comes
            // from malloc instead of the viewer's global memory.
            PrepareImageTarget(decoder.target, nullptr, nullptr);
            decoder.target.mallocRecord = true;
            const int32_t status = RunDecode(decoder);
            if (!decoder.begun) {
                std::free(decoder.target.targetHeader);
                Report(report, status, false, 0, 0);
                return status;
            }
            *dib = reinterpret_cast<uint8_t*>(decoder.target.targetHeader);
            *dib_size = NewDibBytes(*decoder.target.targetHeader);
            return ReportDecode(decoder, status, report);
        });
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
