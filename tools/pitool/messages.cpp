// The wording of pitool's failures, so that every command explains a status the same way.
#include "tools/pitool/messages.h"

#include <iostream>

#include "mirelbok/pi.h"

namespace mirelbok::pitool {

namespace {

thread_local MessageSink* capturing = nullptr;

void Emit(const std::string& line) {
    if (capturing)
        capturing->text += line;
    else
        std::cerr << line;
}

}  // namespace

void CaptureMessages(MessageSink* sink) { capturing = sink; }

void ReportFailure(const std::string& file, const std::string& reason) {
    Emit("pitool: " + file + ": " + reason + "\n");
    if (capturing) capturing->failures.push_back(file + ": " + reason);
}

void ReportWarning(const std::string& file, const std::string& reason) {
    Emit("pitool: warning: " + file + ": " + reason + "\n");
    if (capturing) capturing->warned = true;
}

void ReportNote(const std::string& file, const std::string& text) {
    Emit("pitool: " + file + ": " + text + "\n");
}

void ReportUsageError(const std::string& reason, const std::string& hint) {
    std::cerr << "pitool: " << reason << "\nRun '" << hint << "' for usage.\n";
}

namespace {

// The words for each way a header can fail, shared by the decoder's statuses and the face's.
const char* const kNotPi = "not a PI file (it does not start with \"Pi\")";
const char* const kBadPlanes =
    "unsupported plane count (a PI file has 4 planes for 16 colours or 8 for 256 colours)";
const char* const kHeaderCut =
    "the header is damaged or cut short (it runs past the end of the file or past its first "
    "40176 bytes)";
const char* const kWidth = "width out of range (a PI picture is 2 to 4096 pixels wide)";
const char* const kHeight =
    "height out of range (a PI picture has at most 32767 rows, or 16383 when its rows are "
    "doubled)";
const char* const kNoPictureMemory = "not enough memory for a picture of this size";
const char* const kNoDecodeMemory = "not enough memory to decode the picture";
const char* const kEmpty = "the file is empty";

}  // namespace

std::string DescribePiStatus(PiStatus status) {
    switch (status) {
        case kPiOk:
            return "the file holds no picture";
        case kPiCannotOpen:
            return "cannot open the file";
        case kPiNotPi:
            return kNotPi;
        case kPiBadPlanes:
            return kBadPlanes;
        case kPiHeaderTruncated:
            return kHeaderCut;
        case kPiWidthOutOfRange:
            return kWidth;
        case kPiHeightOutOfRange:
            return kHeight;
        case kPiNoImageRecord:
            return kNoPictureMemory;
        case kPiNoWorkArea:
            return kNoDecodeMemory;
    }
    return "the picture cannot be decoded (status " + std::to_string(status) + ")";
}

std::string DescribeNoPicture(const PiDecodeReport& report) {
    if (report.status == kPiOk && !report.begun) return kEmpty;
    return DescribePiStatus(report.status);
}

std::string DescribeFaceStatus(std::int32_t status, std::uint64_t fileBytes) {
    if (fileBytes == 0) return kEmpty;
    switch (status) {
        case MIRELBOK_NOT_PI:
            return kNotPi;
        case MIRELBOK_TRUNCATED:
            return fileBytes < 2 ? kNotPi : kHeaderCut;
        case MIRELBOK_HEADER_TOO_LONG:
            return kHeaderCut;
        case MIRELBOK_BAD_PLANES:
            return kBadPlanes;
        case MIRELBOK_WIDTH_OUT_OF_RANGE:
            return kWidth;
        case MIRELBOK_HEIGHT_OUT_OF_RANGE:
            return kHeight;
        case MIRELBOK_BUFFER_TOO_SMALL:
        case MIRELBOK_TOO_MANY_PIXELS:
            return kNoPictureMemory;
        case MIRELBOK_NO_MEMORY:
            return kNoDecodeMemory;
        default:
            break;
    }
    return std::string("the picture cannot be decoded (") + mirelbok_status_string(status) + ")";
}

std::string PictureSizeProblem(std::uint64_t width, std::uint64_t height) {
    if (width >= 2 && width <= 4096 && height >= 1 && height <= 32767) return "";
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           "; a PI file holds 2 to 4096 pixels per row and 1 to 32767 rows (16383 when they "
           "are doubled)";
}

}  // namespace mirelbok::pitool
