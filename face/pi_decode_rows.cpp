// The face's decode that hands rows to the caller one at a time instead of filling a buffer.
#include <cstring>

#include "face/face_internal.h"
#include "mirelbok/pi.h"
#include "image_target/image_target.h"

namespace mirelbok {
namespace {

struct RowCall {
    mirelbok_row_fn row;
    void* user;
};

void HandRow(void* user, const BYTE* indices, std::uint32_t index) {
    const auto& call = *static_cast<const RowCall*>(user);
    call.row(call.user, indices, index);
}

void Report(mirelbok_pi_report* report, int32_t status, bool complete, std::uint32_t rows,
            std::uint32_t storedRows) {
    if (report) *report = mirelbok_pi_report{status, complete, rows, storedRows};
}

}  // namespace
}  // namespace mirelbok

using namespace mirelbok;

extern "C" int32_t mirelbok_pi_decoder_decode_rows(mirelbok_pi_decoder* decoder,
                                                   const mirelbok_pi_decode_options* options,
                                                   mirelbok_row_fn row, void* user,
                                                   uint8_t* palette, mirelbok_pi_report* report) {
    Report(report, MIRELBOK_INVALID_ARGUMENT, false, 0, 0);
    // One decode per decoder: the data it read is used up.
    if (!decoder || decoder->used || !row) return MIRELBOK_INVALID_ARGUMENT;
    const PiHeader& header = decoder->state.header;
    const std::uint64_t width = header.width;
    const std::uint64_t height = header.doubleRows ? 2u * header.height : header.height;
    const std::uint64_t limit =
        options && options->max_pixels ? options->max_pixels : MIRELBOK_PI_MAX_PIXELS;
    if (width * height > limit) {
        Report(report, MIRELBOK_TOO_MANY_PIXELS, false, 0, 0);
        return MIRELBOK_TOO_MANY_PIXELS;
    }
    decoder->used = true;
    RowCall call{row, user};
    int32_t status;
    try {
        CallerPixels sink{nullptr, 0, 0, palette, false, false};
        sink.rowSink = HandRow;
        sink.rowUser = &call;
        PrepareImageTarget(decoder->state.target, sink);
        status = FaceStatus(DecodePiPicture(decoder->state), 0);
    } catch (...) {
        Report(report, MIRELBOK_READ_FAILED, false, 0, 0);
        return MIRELBOK_READ_FAILED;  // a read or row function of C++ that threw
    }
    if (!decoder->state.begun) {
        Report(report, status, false, 0, 0);
        return status;
    }
    const std::uint32_t storedRows = header.height - decoder->state.rowsToDeliver;
    const std::uint32_t rows = header.doubleRows ? 2 * storedRows : storedRows;
    // The rows the data did not hold, as colour 0, so that every row comes once. The widest
    // picture is 4096 pixels, which the header parser has checked.
    std::uint8_t zeros[4096] = {};
    for (std::uint32_t index = rows; index < height; ++index) row(user, zeros, index);
    Report(report, status, status == MIRELBOK_OK && decoder->state.rowsToDeliver == 0, rows,
           storedRows);
    return status;
}
