// `pitool convert`: the file opened once and decoded through the library face as it is read,
// encoded, then written in one step.
#include "tools/pitool/convert.h"

#include <new>
#include <vector>

#include "tools/pitool/atomic_file.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/pi_input.h"

namespace mirelbok::pitool {

int RunConvert(const std::string& input, const std::string& output) {
    const OutputFormat format = OutputFormatOf(output);
    if (format == OutputFormat::Unknown) {
        ReportFailure(output, kUnknownFormatReason);
        return kExitUsage;
    }

    try {
        std::string reason;
        InputFile file;
        if (!OpenInput(input, file, reason)) {
            ReportFailure(input, reason);
            return kExitFailure;
        }
        if (IsSameFile(file, output)) {
            ReportFailure(output, SameFileReason(input));
            return kExitFailure;
        }
        DecodedPi picture;
        if (!DecodePiInput(file, picture, reason)) {
            ReportFailure(input, reason);
            return kExitFailure;
        }

        std::vector<std::uint8_t> bytes;
        if (!EncodePicture(format, picture, bytes, reason)) {
            ReportFailure(input, reason);
            return kExitFailure;
        }
        if (!WriteFileAtomically(output, bytes, reason)) {
            ReportFailure(output, reason);
            return kExitFailure;
        }

        if (!picture.report.complete) {
            ReportWarning(input, "the picture data ends early: " +
                                     std::to_string(picture.report.rows) + " of " +
                                     std::to_string(picture.info.height) +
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
