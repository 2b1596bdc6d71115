// `pitool convert`: the file opened once and decoded through the library face as it is read,
// encoded, then written in one step.
#include "tools/pitool/convert.h"

#include <new>
#include <vector>

#include "tools/pitool/input_file.h"
#include "tools/pitool/memory_budget.h"
#include "tools/pitool/memory_cap.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/pi_input.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// The most a convert holds at once: the picture's indices, then the file's bytes beside them
// (a BMP also as the packed DIB they are made from, rows padded to 4 bytes), and the face's
// read-ahead and scratch block.
std::uint64_t ConvertMemoryNeeded(const mirelbok_pi_info& info) {
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    const std::uint64_t padded = (std::uint64_t{info.width} + 3) / 4 * 4 * info.height;
    constexpr std::uint64_t kSmallBytes = std::uint64_t{1} << 20;
    return pixels + 2 * padded + 2 * MIRELBOK_PI_PROBE_BYTES + kSmallBytes;
}

}  // namespace

int RunConvert(const std::string& input, const std::string& output, const std::string& format,
               std::uint64_t memoryCap) {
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
        if (IsSameFile(file, output)) {
            ReportFailure(shownOutput, SameFileReason(shownInput));
            return kExitFailure;
        }
        // Files converted side by side share the cap: each waits, once its header is read and
        // before its pixels take memory, until its share fits beside the others'.
        MemoryReservation reservation;
        const auto reserve = [&](const mirelbok_pi_info& info, std::string& why) {
            // The BMP form keeps the file's bytes too; a pipe's are not known ahead.
            const std::uint64_t need =
                ConvertMemoryNeeded(info) + (chosen == OutputFormat::Bmp ? file.size : 0);
            if (need > memoryCap) {
                why = "the picture is " + std::to_string(info.width) + " x " +
                      std::to_string(info.height) + ": converting it takes up to " +
                      MemoryText(need, true) + ", more than pitool's memory limit of " +
                      MemoryText(memoryCap, false) + " (PITOOL_MEMORY_LIMIT sets another)";
                return false;
            }
            ReserveMemory(need, reservation);
            return true;
        };
        DecodedPi picture;
        // The BMP form is the face's packed DIB, made from the bytes in memory.
        if (!DecodePiInput(file, picture, reason, reserve, chosen == OutputFormat::Bmp)) {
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
            return kExitIncomplete;
        }
        return kExitOk;
    } catch (const std::bad_alloc&) {
        ReportFailure(shownInput, "not enough memory to convert the picture");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
