// `pitool compose`: the DIRECT canvas built as the viewer builds it, each file opened and read
// once, then the canvas written in one step.
#include "tools/pitool/compose.h"

#include <algorithm>
#include <new>

#include "decoder/decoder.h"
#include "mirelbok/pi.h"
#include "platform/global_memory.h"
#include "tools/pitool/held_block.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/standard_streams.h"
#include "viewer/direct_canvas.h"

namespace mirelbok::pitool {
namespace {

BYTE* CanvasBits(const HeldBlock& canvas) {
    return reinterpret_cast<BYTE*>(canvas.header) + kCanvasRowsOffset;
}

// Draws one file over what the canvas holds, read once through its descriptor. False, after
// reporting why, when the file gave no picture or is the output itself; a picture whose data
// ends early is drawn as far as the data goes, warned of, and counted in `cut`.
bool DrawInput(const HeldBlock& canvas, const std::string& path, const std::string& output,
               bool& cut) {
    const std::string input = ShownInputName(path);
    std::string reason;
    InputFile file;
    if (!OpenInput(path, file, reason)) {
        ReportFailure(input, reason);
        return false;
    }
    if (IsSameFile(file, output)) {
        ReportFailure(output, SameFileReason(input));
        return false;
    }
    // -1 for x, y and the transparent colour takes the file's own values, as the viewer's
    // DIRECT mode passes them. The rows go into the canvas as DecodePiFile places them; the
    // read function's data ends where the file does, so no row comes from bytes it lacks.
    PiDecodeReport report{};
    DecodePiSource(FunctionSource(ReadInput, &file), canvas.header, CanvasBits(canvas), -1, -1,
                   -1, report);
    if (file.readError != 0) {
        ReportFailure(input, ReadFailure(file));
        return false;
    }
    if (!report.begun) {
        // The header's statuses are the face's numbers; the decoder's own two are memory.
        const bool memory = report.status == kPiNoImageRecord || report.status == kPiNoWorkArea;
        ReportFailure(input, DescribeFaceStatus(memory ? MIRELBOK_NO_MEMORY : report.status,
                                                report.status == kPiOk ? 0 : file.bytesRead));
        return false;
    }
    if (!report.complete) {
        // Counted as shown, each stored row twice when the file doubles them.
        const unsigned repeat = report.header.doubleRows ? 2 : 1;
        ReportWarning(input, "the picture data ends early: " +
                                 std::to_string(repeat * report.rowsDelivered) + " of " +
                                 std::to_string(repeat * report.header.height) +
                                 " rows were drawn, and the canvas keeps what it held where "
                                 "the rest would have gone");
        cut = true;
    }
    return true;
}

}  // namespace

int RunCompose(const std::string& output, const std::vector<std::string>& inputs,
               const std::string& formatName) {
    const std::string shownOutput = ShownOutputName(output);
    std::string reason;
    OutputFormat format = OutputFormat::Unknown;
    if (!ChooseOutputFormat(output, formatName, format, reason)) {
        ReportFailure(shownOutput, reason);
        return kExitUsage;
    }
    if (std::count_if(inputs.begin(), inputs.end(), IsStandardStream) > 1) {
        ReportUsageError("standard input (-) can be read only once, so it can be only one of "
                         "the inputs",
                         "pitool compose --help");
        return kExitUsage;
    }
    if (IsStandardStream(output) && !StandardOutputTakesPictures(reason)) {
        ReportFailure(shownOutput, reason);
        return kExitUsage;
    }

    try {
        // Zero-filled, so that the canvas starts as the viewer's does: every pixel colour 0
        // and all 256 colours black.
        HeldBlock canvas(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCanvasBlockSize));
        if (!canvas.header) {
            ReportFailure(shownOutput, "not enough memory for the canvas");
            return kExitFailure;
        }
        WriteCanvasHeader(canvas.header);

        // Every input is tried, so that one run names every file that cannot be drawn.
        bool allDrawn = true;
        bool cut = false;
        for (const std::string& input : inputs) {
            if (!DrawInput(canvas, input, output, cut)) allDrawn = false;
        }
        if (!allDrawn) return kExitFailure;

        std::vector<std::uint8_t> bytes;
        if (!EncodePicture(format, canvas.header, kCanvasBlockSize, bytes, reason)) {
            ReportFailure(shownOutput, reason);
            return kExitFailure;
        }
        if (!WriteWholeOutput(output, bytes, reason)) {
            ReportFailure(shownOutput, reason);
            return kExitFailure;
        }
        return cut ? kExitIncomplete : kExitOk;
    } catch (const std::bad_alloc&) {
        ReportFailure(shownOutput, "not enough memory to compose the pictures");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
