// The wording of pitool's failures, so that every command explains a status the same way.
#include "tools/pitool/messages.h"

#include <iostream>

namespace mirelbok::pitool {

void ReportFailure(const std::string& file, const std::string& reason) {
    std::cerr << "pitool: " << file << ": " << reason << '\n';
}

void ReportWarning(const std::string& file, const std::string& reason) {
    std::cerr << "pitool: warning: " << file << ": " << reason << '\n';
}

void ReportUsageError(const std::string& reason) {
    std::cerr << "pitool: " << reason << "\nRun 'pitool --help' for usage.\n";
}

std::string DescribePiStatus(PiStatus status) {
    switch (status) {
        case kPiOk:
            return "the file holds no picture";
        case kPiCannotOpen:
            return "cannot open the file";
        case kPiNotPi:
            return "not a PI file (it does not start with \"Pi\")";
        case kPiBadPlanes:
            return "unsupported plane count (a PI file has 4 planes for 16 colours or 8 for "
                   "256 colours)";
        case kPiHeaderTruncated:
            return "the header is damaged or cut short (it runs past the end of the file or "
                   "past its first 40176 bytes)";
        case kPiWidthOutOfRange:
            return "width out of range (a PI picture is 2 to 4096 pixels wide)";
        case kPiHeightOutOfRange:
            return "height out of range (a PI picture has at most 32767 rows, or 16383 when "
                   "its rows are doubled)";
        case kPiNoImageRecord:
            return "not enough memory for a picture of this size";
        case kPiNoWorkArea:
            return "not enough memory to decode the picture";
    }
    return "the picture cannot be decoded (status " + std::to_string(status) + ")";
}

std::string DescribeNoPicture(const PiDecodeReport& report) {
    if (report.status == kPiOk && !report.begun) return "the file is empty";
    return DescribePiStatus(report.status);
}

}  // namespace mirelbok::pitool
