// `pitool convert`: decode through DecodePiFile, encode, then write the file in one step.
#include "tools/pitool/convert.h"

#include <new>
#include <vector>

#include "decoder/decoder.h"
#include "platform/global_memory.h"
#include "tools/pitool/atomic_file.h"
#include "tools/pitool/held_block.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/picture_output.h"

namespace mirelbok::pitool {
int RunConvert(const std::string& input, const std::string& output) {
    const OutputFormat format = OutputFormatOf(output);
    if (format == OutputFormat::Unknown) {
        ReportFailure(output, kUnknownFormatReason);
        return kExitUsage;
    }

    std::string reason;
    if (!CheckReadable(input, reason)) {
        ReportFailure(input, reason);
        return kExitFailure;
    }

    try {
        HeldBlock picture(DecodePiFile(input.c_str(), nullptr, nullptr, -1, -1, -1));
        const PiDecodeReport report = LastPiDecodeReport();
        if (picture.block == 0) {
            ReportFailure(input, DescribeNoPicture(report));
            return kExitFailure;
        }
        if (!picture.header) {
            ReportFailure(input, "the decoded picture cannot be read back");
            return kExitFailure;
        }

        std::vector<std::uint8_t> bytes;
        if (!EncodePicture(format, picture.header, GlobalSize(picture.block), bytes, reason)) {
            ReportFailure(input, reason);
            return kExitFailure;
        }

        if (!WriteFileAtomically(output, bytes, reason)) {
            ReportFailure(output, reason);
            return kExitFailure;
        }

        if (!report.complete) {
            ReportWarning(input, "the picture data ends early: " +
                                     std::to_string(report.rowsDelivered) + " of " +
                                     std::to_string(report.header.height) +
                                     " rows were decoded and the rest are colour 0; the "
                                     "picture was written to " + output + " anyway");
        }
        return kExitOk;
    } catch (const std::bad_alloc&) {
        ReportFailure(input, "not enough memory to convert the picture");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
