// pitool's entry: the command line, its four commands and their exit statuses.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "tools/pitool/compose.h"
#include "tools/pitool/convert.h"
#include "tools/pitool/encode.h"
#include "tools/pitool/info.h"
#include "tools/pitool/memory_cap.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"

int main(int argc, char** argv) {
    using namespace mirelbok::pitool;
    // One cap for every command: the decoder's blocks and, before it starts, a whole encode.
    std::uint64_t memoryCap = 0;
    std::string capReason;
    if (!MemoryCapFromEnvironment(memoryCap, capReason)) {
        ReportFailure("PITOOL_MEMORY_LIMIT", capReason);
        return kExitUsage;
    }
    mirelbok::SetGlobalMemoryLimit(static_cast<std::size_t>(memoryCap));

    CLI::App app{"Converts PI pictures (the compressed 16- and 256-colour format of the PC-98 "
                 "era) to PNG or BMP, writes PNG, BMP or PI pictures as PI files, lays them over "
                 "one another on a canvas, and shows what their headers hold.",
                 "pitool"};
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success (also when the picture data ends early, which is "
               "reported as a warning), 1 when a file cannot be read, decoded or written, "
               "2 for a wrong command line or PITOOL_MEMORY_LIMIT.\n"
               "PITOOL_MEMORY_LIMIT=BYTES (or a number followed by K, M or G for KiB, MiB or "
               "GiB) sets the memory pitool lets a picture take, 1 GiB when unset.\n"
               "Run 'pitool COMMAND --help' for a command's details.\n" +
               std::string(kOutputHelp));

    std::string convertInput;
    std::string convertOutput;
    CLI::App* convert = app.add_subcommand(
        "convert", "Decode a PI file and write it as an indexed-colour PNG or as a BMP.");
    convert->add_option("INPUT", convertInput, "the PI file to read")->required();
    convert->add_option("OUTPUT", convertOutput,
                        "the file to write: a name ending in .png gives an 8-bit indexed PNG "
                        "with the picture's 16 or 256 colours, .bmp the decoded bitmap as it "
                        "is (upper or lower case)")
        ->required();
    convert->footer("OUTPUT is written in full or not at all: a file that exists already is "
                    "replaced only when the new one is complete.");

    std::string composeOutput;
    std::vector<std::string> composeInputs;
    CLI::App* compose = app.add_subcommand(
        "compose", "Draw PI files one over another on a blank 640 x 480 canvas, as the viewer's "
                   "DIRECT mode does, and write the canvas as an indexed-colour PNG or a BMP.");
    compose->add_option("OUTPUT", composeOutput,
                        "the file to write: a name ending in .png gives an 8-bit indexed PNG "
                        "with the canvas's 256 colours, .bmp the canvas's 640 x 480 bitmap as "
                        "it is (upper or lower case)")
        ->required();
    compose->add_option("INPUT", composeInputs, "the PI files, drawn in this order")
        ->required();
    compose->footer(
        "The canvas starts with every pixel colour 0 and all 256 colours black. Each picture "
        "goes at the position its file stores (0, 0 without one), leaves the canvas as it was "
        "under its transparent colour, if the file names one, and is cut at the canvas's "
        "edges. Its 16 or 256 colours replace the first entries of the canvas's colour table, "
        "so what earlier pictures left is shown in the later ones' colours.\n"
        "Every INPUT is tried; when any of them gives no picture, each such file is reported "
        "and OUTPUT is not written. A file whose data ends early is drawn as far as it goes, "
        "with a warning. OUTPUT is written in full or not at all.");

    std::string infoInput;
    CLI::App* info = app.add_subcommand(
        "info", "Show what a PI file's header holds, without decoding the picture.");
    info->add_option("INPUT", infoInput, "the PI file to read")->required();
    info->footer("Shows the size, planes, aspect pair, position, transparent colour, palette, "
                 "the comment (Shift-JIS, printed as UTF-8), the DMY block, the reserved bytes "
                 "and every extension block.");

    EncodeRequest encodeRequest;
    CLI::App* encode = app.add_subcommand(
        "encode", "Write a PNG, BMP or PI picture as a PI file.");
    encode->add_option("INPUT", encodeRequest.input,
                       "the picture to read: PNG, BMP or PI (told apart by their first bytes)")
        ->required();
    encode->add_option("OUTPUT", encodeRequest.output, "the PI file to write")->required();
    encode->add_option("--colors", encodeRequest.colours,
                       "16 or 256: the colours of the file (4 or 8 planes); without it, "
                       "pictures of at most 16 colours get 16, others 256");
    encode->add_flag("!--no-dither", encodeRequest.dither,
                     "reduce colours without dithering");
    encode->add_flag("--keep-indices", encodeRequest.keepIndices,
                     "never reduce colours: refuse a picture with more colours than the file "
                     "holds");
    encode->add_option("--position", encodeRequest.position,
                       "X,Y: the position the file asks to be drawn at");
    encode->add_option("--transparent", encodeRequest.transparent,
                       "N: the colour index that is not drawn over a canvas");
    encode->add_option("--aspect", encodeRequest.aspect,
                       "A:B: the aspect pair; 2:1 has every row shown twice");
    encode->add_flag("--halve", encodeRequest.halve,
                     "store every other row with the aspect pair 2:1, so that the doubled "
                     "rows give the picture back; refused unless its rows come in equal pairs");
    encode->add_option("--comment", encodeRequest.comment,
                       "TEXT: a comment, UTF-8, stored as Shift-JIS");
    encode->add_flag("--default-palette", encodeRequest.defaultPalette,
                     "store no palette: the picture's colours must be the default palette's");
    encode->add_flag("--best", encodeRequest.best, "search harder for a smaller file");
    encode->add_flag("--renumber", encodeRequest.renumber,
                     "number an indexed picture's colours afresh, in the order that makes "
                     "the file smallest: every pixel keeps its colour, but under another "
                     "index (and so does the transparent colour)");
    encode->footer("Indexed pictures keep their palette and indices when they fit, unless "
                   "--renumber is given. Pictures with more colours than the file holds are "
                   "reduced with libimagequant (dithered unless --no-dither), or refused with "
                   "--keep-indices. The colours of a picture that is not indexed, or whose "
                   "colours are reduced, are numbered in the order that gives the smallest "
                   "file (the commonest colour gets index 0). A PI input "
                   "keeps its position, transparent colour, doubling and comment unless the "
                   "options say otherwise. OUTPUT is written in full or not at all.\n"
                   "INPUT is read as it comes, never whole: its size and the memory the whole "
                   "encode takes are checked from its header, before any pixel is read, and a "
                   "picture that would take more than the memory cap (1 GiB, or "
                   "PITOOL_MEMORY_LIMIT) is refused. A BMP file whose rows end early is "
                   "encoded with zeros for the missing rows, with a warning.");

    // Safe output: encode writes a PI file under another name than *.pi only when told so.
    std::string encodeFormat;
    encode->add_option("--format", encodeFormat,
                       "pi: write the PI file also under a name that does not end in .pi")
        ->check(CLI::IsMember({"pi"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help
        ReportUsageError(error.what());
        return kExitUsage;
    }

    if (*convert) return RunConvert(convertInput, convertOutput);
    if (*compose) return RunCompose(composeOutput, composeInputs);
    encodeRequest.memoryCap = memoryCap;
    encodeRequest.formatPi = encodeFormat == "pi";
    if (*encode) return RunEncode(encodeRequest);
    return RunInfo(infoInput);
}
