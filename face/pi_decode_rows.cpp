// The face's decode that hands rows to the caller one at a time instead of filling a buffer.
#include <cstring>

#include "face/face_internal.h"
#include "mirelbok/pi.h"
#include "target/image_target.h"

namespace mirelbok {
namespace {

// Puts the thread's image target back as it was, however the decode ends: the caller's row
// function may itself decode another picture on this thread.
class SavedTarget {
public:
    SavedTarget() : saved_(ImageTarget()) {}
    ~SavedTarget() { RestoreImageTarget(saved_); }
    SavedTarget(const SavedTarget&) = delete;
    SavedTarget& operator=(const SavedTarget&) = delete;

private:
    ImageTargetState saved_;
};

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
    PiStatus status;
    try {
        SavedTarget saved;
        CallerPixels sink{nullptr, 0, 0, palette, false, false};
        sink.rowSink = HandRow;
        sink.rowUser = &call;
        PrepareImageTarget(sink);
        status = DecodePiPicture(decoder->state);
    } catch (...) {
        Report(report, MIRELBOK_READ_FAILED, false, 0, 0);
        return MIRELBOK_READ_FAILED;  // a read or row function of C++ that threw
    }
    if (status != kPiOk) {
        Report(report, FaceStatus(status, 0), false, 0, 0);
        return FaceStatus(status, 0);
    }
    const std::uint32_t storedRows = header.height - decoder->state.rowsToDeliver;
    const std::uint32_t rows = header.doubleRows ? 2 * storedRows : storedRows;
    // The rows the data did not hold, as colour 0, so that every row comes once. The widest
    // picture is 4096 pixels, which the header parser has checked.
    std::uint8_t zeros[4096] = {};
    for (std::uint32_t index = rows; index < height; ++index) row(user, zeros, index);
    const int32_t result = decoder->state.source.failed ? MIRELBOK_READ_FAILED : MIRELBOK_OK;
    Report(report, result, decoder->state.rowsToDeliver == 0 && !decoder->state.source.failed,
           rows, storedRows);
    return result;
}
