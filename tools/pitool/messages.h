// pitool's messages: one line on stderr per failure or warning, naming the file it is about.
#pragma once

#include <string>

#include "decoder/decoder.h"
#include "decoder/pi_header.h"

namespace mirelbok::pitool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file that cannot be read, decoded or written
constexpr int kExitUsage = 2;    // a command line that asks for something pitool cannot do

// "pitool: FILE: REASON"
void ReportFailure(const std::string& file, const std::string& reason);
// "pitool: warning: FILE: REASON"
void ReportWarning(const std::string& file, const std::string& reason);
void ReportUsageError(const std::string& reason);

// Why a PI file gave no picture, for a status other than kPiOk.
std::string DescribePiStatus(PiStatus status);

// Why a DecodePiFile that began no picture gave none: its status, or an empty file.
std::string DescribeNoPicture(const PiDecodeReport& report);

}  // namespace mirelbok::pitool
