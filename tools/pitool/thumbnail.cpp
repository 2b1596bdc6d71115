// `pitool thumbnail`: decode through the library face, shrink, and write the PNG in one step.
#include "tools/pitool/thumbnail.h"

#include <CLI/CLI.hpp>

#include <new>
#include <vector>

#include "mirelbok/pi.h"
#include "tools/pitool/atomic_file.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/option_suggestions.h"
#include "tools/pitool/pi_input.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/standard_streams.h"
#include "tools/pitool/thumbnail_png.h"

namespace mirelbok::pitool {
namespace {

// The keys of the freedesktop thumbnail standard that the picture itself tells. Thumb::URI
// and Thumb::MTime name the original file, which the sandboxed command never sees (it gets a
// copy in /tmp): the thumbnail factory that runs it adds them when it stores the thumbnail.
std::vector<PngText> ThumbnailKeys(const DecodedPi& picture, const InputFile& file) {
    std::vector<PngText> keys = {
        {"Thumb::Image::Width", std::to_string(picture.info.width)},
        {"Thumb::Image::Height", std::to_string(picture.info.height)},
        {"Thumb::Mimetype", "image/x-pi"},
        {"Software", std::string("pitool (Mirelbok ") + mirelbok_version_string() + ")"},
    };
    if (file.size > 0) keys.push_back({"Thumb::Size", std::to_string(file.size)});
    return keys;
}

// The transparent index the picture's pixels can have, or -1: the face reports the stored
// value, whose low 8 bits pick the colour, and only indices below the colour count occur.
int TransparentIndex(const mirelbok_pi_info& info) {
    if (info.transparent < 0) return -1;
    const int index = info.transparent & 0xFF;
    return static_cast<std::uint32_t>(index) < info.colours ? index : -1;
}

}  // namespace

CLI::App* AddThumbnailCommand(CLI::App& app, ThumbnailRequest& request) {
    CLI::App* thumbnail = app.add_subcommand(
        "thumbnail", "Make a PNG thumbnail of a PI file, as desktop thumbnailers ask for.");
    thumbnail->add_option("-s,--size", request.size,
                          "SIZE: the thumbnail fits into SIZE x SIZE pixels (1 to 4096, "
                          "default 256); a smaller picture keeps its size")
        ->check(WholeNumberIn("-s", "a size in pixels", 1, kMaxThumbnailSize))
        ->option_text("SIZE");
    thumbnail->add_option("INPUT", request.input, "the PI file to read")->required();
    thumbnail->add_option("OUTPUT", request.output,
                          "the PNG file to write: a name ending in .png (any case), or - for "
                          "standard output")
        ->required();
    thumbnail->add_option_function<std::string>(
                 "--format", [&request](const std::string&) { request.formatPng = true; },
                 "png: write a PNG under an OUTPUT name that does not end in .png")
        ->transform(CLI::IsMember({"png"}, CLI::ignore_case))
        ->option_text("png");
    thumbnail->footer(
        "The picture is shown as the viewer shows it (rows doubled where the file says so), "
        "shrunk by averaging the area each thumbnail pixel covers, in linear light; its "
        "transparent colour, if it has one, becomes transparent (an RGBA PNG, else RGB). The "
        "PNG carries the keys Thumb::Image::Width, Thumb::Image::Height, Thumb::Mimetype, "
        "Thumb::Size and Software. A file whose data ends early gives the thumbnail of what "
        "it holds, with a warning, and exit status 0. OUTPUT is written in full or not at "
        "all.");
    return thumbnail;
}

int RunThumbnail(const ThumbnailRequest& request) {
    // A thumbnail is always a PNG: a .jpg name would hide what the file is.
    if (!request.formatPng && !IsStandardStream(request.output) &&
        OutputFormatOf(request.output) != OutputFormat::Png) {
        ReportUsageError("thumbnail: " + request.output +
                             ": a thumbnail is a PNG file, and this name does not end in .png: "
                             "name it NAME.png, or give --format png to write a PNG under this "
                             "name",
                         "pitool thumbnail --help");
        return kExitUsage;
    }
    try {
        std::string reason;
        InputFile file;
        if (!OpenInput(request.input, file, reason)) {
            ReportFailure(request.input, reason);
            return kExitFailure;
        }
        const auto checkMemory = [&request](const mirelbok_pi_info& info, std::string& why) {
            // Refused before the decode, as every other host of the plugins refuses it: a
            // thumbnail of a picture without rows would be a made-up line of colour.
            if (info.width == 0 || info.height == 0) {
                why = "the picture has no rows (its header gives a height of 0), so it has no "
                      "thumbnail";
                return false;
            }
            const std::uint64_t need = ThumbnailMemoryNeeded(info.width, info.height, request.size);
            if (need <= request.memoryCap) return true;
            why = "the picture is " + std::to_string(info.width) + " x " +
                  std::to_string(info.height) + ": its thumbnail takes up to " +
                  MemoryText(need, true) + ", more than pitool's memory limit of " +
                  MemoryText(request.memoryCap, false) + " (PITOOL_MEMORY_LIMIT sets another)";
            return false;
        };
        DecodedPi picture;
        if (!DecodePiInput(file, picture, reason, checkMemory)) {
            ReportFailure(request.input, reason);
            return kExitFailure;
        }

        IndexedPicture source;
        source.width = picture.info.width;
        source.height = picture.info.height;
        source.pixels = picture.pixels.data();
        source.palette = picture.palette;
        source.transparent = TransparentIndex(picture.info);
        const ThumbnailShape shape = FitThumbnail(source.width, source.height, request.size);
        std::vector<std::uint8_t> rows;
        ShrinkPicture(source, shape, rows);
        // The picture's indices are no longer needed; the PNG's memory takes their place.
        std::vector<std::uint8_t>().swap(picture.pixels);

        std::vector<std::uint8_t> png;
        const int channels = ThumbnailHasAlpha(source) ? 4 : 3;
        if (!EncodeTruecolourPng(shape.width, shape.height, channels, rows,
                                 ThumbnailKeys(picture, file), png, reason)) {
            ReportFailure(request.input, reason);
            return kExitFailure;
        }
        if (!WriteWholeOutput(request.output, png, reason)) {
            ReportFailure(request.output, reason);
            return kExitFailure;
        }
        if (!picture.report.complete) {
            ReportWarning(request.input, "the picture data ends early: " +
                                             std::to_string(picture.report.rows) + " of " +
                                             std::to_string(picture.info.height) +
                                             " rows were decoded and the rest are colour 0; "
                                             "the thumbnail shows them so");
        }
        return kExitOk;
    } catch (const std::bad_alloc&) {
        ReportFailure(request.input, "not enough memory to make the thumbnail");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
