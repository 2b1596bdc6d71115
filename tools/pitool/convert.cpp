// `pitool convert`: the file opened once and decoded through the library face as it is read,
// encoded, then written in one step.
#include "tools/pitool/convert.h"

#include <new>
#include <vector>

#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/pi_input.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {

int RunConvert(const std::string& input, const std::string& output, const std::string& format) {
    const std::string shownInput = ShownInputName(input);
    const std::string shownOutput = ShownOutputName(output);
    std::string reason;
    OutputFormat chosen = OutputFormat::Unknown;
    if (!ChooseOutputFormat(output, format, chosen, reason)) {
        ReportFailure(shownOutput, reason);
        return kExitUsage;
    }
    // Refused before the input is read, which may be a pipe that cannot be read again.
    if (IsStandardStream(output) && !StandardOutputTakesPictures(reason)) {
        ReportFailure(shownOutput, reason);
        return kExitUsage;
    }

    try {
        InputFile file;
        if (!OpenInput(input, file, reason)) {
            ReportFailure(shownInput, reason);
            return kExitFailure;
        }
        DecodedPi picture;
        if (!DecodePiInput(file, picture, reason)) {
            ReportFailure(shownInput, reason);
            return kExitFailure;
        }

        std::vector<std::uint8_t> bytes;
        if (!EncodePicture(chosen, picture, bytes, reason)) {
            ReportFailure(shownInput, reason);
            return kExitFailure;
        }
        if (!WriteWholeOutput(output, bytes, reason)) {
            ReportFailure(shownOutput, reason);
            return kExitFailure;
        }

        if (!picture.report.complete) {
            ReportWarning(shownInput, "the picture data ends early: " +
                                          std::to_string(picture.report.rows) + " of " +
                                          std::to_string(picture.info.height) +
                                          " rows were decoded and the rest are colour 0; the "
                                          "picture was written to " + shownOutput + " anyway");
        }
        return kExitOk;
    } catch (const std::bad_alloc&) {
        ReportFailure(shownInput, "not enough memory to convert the picture");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
