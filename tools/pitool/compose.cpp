// `pitool compose`: PI files laid one over another on a 640 x 480 canvas of colour indices, as
// the viewer's DIRECT mode lays them, each file read once, then the canvas written in one step.
#include "tools/pitool/compose.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "mirelbok/pi.h"
#include "tools/pitool/encode_memory.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/memory_budget.h"
#include "tools/pitool/memory_cap.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// The viewer's DIRECT canvas: 640 x 480 indices into 256 colours.
constexpr std::uint32_t kCanvasWidth = 640;
constexpr std::uint32_t kCanvasHeight = 480;
constexpr std::uint32_t kCanvasColours = 256;
constexpr std::uint64_t kCanvasBytes = std::uint64_t{kCanvasWidth} * kCanvasHeight;

// Draws one file over what the canvas holds, read once through its descriptor. False, after
// reporting why, when the file gave no picture or is the output itself; a picture whose data
// ends early is drawn as far as the data goes, warned of, and counted in `cut`.
bool DrawInput(mirelbok_pi_image& canvas, const std::string& path, const std::string& output,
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
    // The whole file, as far as it goes: the decode ends where its bytes do, so no row comes
    // from bytes the file lacks. Beside the canvas and the decoder's scratch it must fit the
    // cap (a pipe's size is learnt only as it is read).
    const std::uint64_t need = kCanvasBytes + kPiReaderBytes + file.size;
    if (need > MemoryBudget()) {
        ReportFailure(input, "the file is " + MemoryText(file.size, true) + ": drawing it takes up to " +
                                 MemoryText(need, true) + ", more than pitool's memory limit of " +
                                 MemoryText(MemoryBudget(), false) +
                                 " (PITOOL_MEMORY_LIMIT sets another)");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadUpTo(file, std::numeric_limits<std::size_t>::max(), bytes, reason)) {
        ReportFailure(input, reason);
        return false;
    }
    // The file's own position and transparent colour, as the viewer's DIRECT mode takes them.
    const mirelbok_pi_placement placement{MIRELBOK_PI_FROM_FILE, MIRELBOK_PI_FROM_FILE,
                                          MIRELBOK_PI_FROM_FILE};
    mirelbok_pi_report report{};
    const std::int32_t status =
        mirelbok_pi_decode_placed(bytes.data(), bytes.size(), nullptr, &placement, &canvas,
                                  kCanvasWidth, kCanvasHeight, &report);
    if (status != MIRELBOK_OK) {
        ReportFailure(input, DescribeFaceStatus(status, bytes.size()));
        return false;
    }
    if (!report.complete) {
        mirelbok_pi_info info;
        mirelbok_pi_probe(bytes.data(), bytes.size(), &info);
        // Counted as shown, each stored row twice when the file doubles them.
        ReportWarning(input, "the picture data ends early: " + std::to_string(report.rows) +
                                 " of " + std::to_string(info.height) +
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
        if (kCanvasBytes + kPiReaderBytes > MemoryBudget()) {
            ReportFailure(shownOutput, "not enough memory for the canvas (it and the decoder "
                                       "take " + MemoryText(kCanvasBytes + kPiReaderBytes, true) +
                                       ", more than pitool's memory limit of " +
                                       MemoryText(MemoryBudget(), false) + ")");
            return kExitFailure;
        }
        // The canvas starts as the viewer's does: every pixel colour 0 and all 256 colours
        // black. Each picture's colours take the first entries of its palette.
        std::vector<std::uint8_t> pixels(std::size_t{kCanvasWidth} * kCanvasHeight, 0);
        mirelbok_pi_image canvas{};
        canvas.format = MIRELBOK_FORMAT_INDEX8;
        canvas.pixels = pixels.data();
        canvas.stride = kCanvasWidth;
        canvas.size = pixels.size();

        // Every input is tried, so that one run names every file that cannot be drawn.
        bool allDrawn = true;
        bool cut = false;
        for (const std::string& input : inputs) {
            if (!DrawInput(canvas, input, output, cut)) allDrawn = false;
        }
        if (!allDrawn) return kExitFailure;

        std::vector<std::uint8_t> bytes;
        if (!EncodeIndexedPicture(format, kCanvasWidth, kCanvasHeight, pixels.data(),
                                  canvas.palette, kCanvasColours, bytes, reason)) {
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
