// pitool's entry: the command line, its commands and their exit statuses. What each command
// does lives in its own file; batch_commands.cpp tells one file from many.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "mirelbok/pi.h"
#include "tools/pitool/batch_commands.h"
#include "tools/pitool/bmp_reader_face.h"
#include "tools/pitool/encode.h"
#include "tools/pitool/interrupt_cleanup.h"
#include "tools/pitool/memory_budget.h"
#include "tools/pitool/memory_cap.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/option_suggestions.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/standard_streams.h"
#include "tools/pitool/thumbnail.h"

namespace {

using namespace mirelbok::pitool;

// -o, -r, -j, -q, -v and -n, for the commands that take many files.
void AddBatchOptions(CLI::App* command, BatchCommand& batch, bool writes) {
    // Only commands that make outputs get -o, -n and -p. convert and encode pass true; info passes
    // false because it prints and writes no files, so the parser refuses these three for info as
    // unknown options.
    if (writes) {
        // The options are bound to `batch` by reference and filled in when app.parse runs, long
        // after this function has returned, so the BatchCommand has to outlive the parse. main
        // keeps each one as a local of its own for that reason.
        command->add_option("-o,--output,--output-folder", batch.outputFolder,
                            "OUTPUT|DIR: with one input file, the file to write (unless it is "
                            "a folder or ends in /); else the folder to write the outputs into "
                            "(made when missing), files from folders at their places below it")
            ->option_text("OUTPUT|DIR");
        command->add_flag("-n,--no-clobber", batch.batch.noClobber,
                          "leave outputs that exist as they are and skip their inputs");
        command->add_flag("-p,--preserve", batch.batch.preserveTimes,
                          "give each output its input's modification and access times, as "
                          "cp -p does");
    }
    command->add_flag("-r,--recursive", batch.recursive,
                      "take the files of folders' subfolders too");
    // The upper bound is the number of slots in the signal handler's table. A thread writing an
    // output holds one named temporary file, so with more than 1024 of them RememberTemporary
    // could find no free slot and return -1, and that file would stay behind after a SIGINT.
    command->add_option("-j,--jobs", batch.batch.jobs,
                        "N: work on N files at once (default: one per processor core)")
        ->check(WholeNumberIn("-j", "a number of jobs", 1, kMostTemporaries))
        ->option_text("N");
    command->add_flag("-q,--quiet", batch.batch.quiet,
                      "no progress line, and no summary unless a file failed");
    command->add_flag("-v,--verbose", batch.batch.verbose, "name each file as it is done");
}

// Shown in the footer of the general help only. The numbers are written out by hand, so they have
// to be kept in step with the kExit constants; status 2 covers PITOOL_MEMORY_LIMIT because main
// returns kExitUsage for a bad value, as it does for a bad option.
const char* const kExitStatusText =
    "Exit status: 0 on success; 3 when every output was written but a picture's data ended "
    "early, so that rows are missing (colour 0; each such file is warned of); 1 when a file "
    "cannot be read, decoded or written (with many files: when any failed; the others are "
    "still done); 2 for a wrong command line or PITOOL_MEMORY_LIMIT.";

// Shared by the footers of convert and encode, each of which adds a last sentence naming the
// extensions it takes from folders. It therefore has to stay true of both commands; info has a
// text of its own because nothing here about outputs applies to it.
const char* const kManyFilesText =
    "An INPUT may be a folder: its files whose names fit (with -r also those of its "
    "subfolders) are taken in name order; a folder among the names, typed or from a glob, is "
    "always read and never the destination, which only -o or the second of two names gives. "
    "Outputs get the input's name with the new extension, beside the input or under -o DIR. "
    "Files are worked on in parallel (-j); messages come in the order of the inputs, whatever "
    "-j is. A failed file never stops the others: each failure is said once, and a summary at "
    "the end counts them by reason, naming the files when there are at most 10 (or with -v). "
    "The first output that finds no space left on its device, or a read-only file system, "
    "stops the batch: the summary says how many files were done and how many not tried. On a "
    "terminal a progress line shows the files done, pictures per second and the time left; "
    "SIGINT or SIGTERM clears it and says how many files were done. An existing output the user "
    "may not write is refused (Permission denied), as cp refuses it. Standard input (-) is read "
    "only as the INPUT of the one-file form INPUT OUTPUT.";

// The words CLI11 reports a wrong command line with, as one of pitool's usage errors, with the
// help to read for the command that was being given.
int UsageFailure(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    // CLI11 says only that a command is missing when the first word is none of them.
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
        // For "pitool convrt a.pi" no subcommand was matched and the first word does not start
        // with a dash, so the word itself is named. "pitool --bogus" and a bare "pitool" go on to
        // the general message below. The list of commands is typed by hand here and again for the
        // help command, so a new command has to be added to both.
        ReportUsageError(std::string("there is no command \"") + argv[1] +
                         "\" (the commands are convert, encode, compose, info, thumbnail and help)");
        return kExitUsage;
    }
    // This hint stands when no command was recognised, as with a bare "pitool"; the loop below
    // replaces it with the help of the command that was being given.
    std::string hint = "pitool --help";
    const CLI::App* given = nullptr;
    // require_subcommand(1) in main lets the parser take one command at most, so this loop runs
    // once or not at all, and `given` stays null when there was no command.
    for (const CLI::App* command : app.get_subcommands()) {
        hint = "pitool " + command->get_name() + " --help";
        given = command;
    }
    // A mistyped long option is named with the nearest one the command has, whatever else
    // CLI11 made of the words after it.
    if (given != nullptr) {
        // The raw argv is searched, not the parser's error, because the error may be about a later
        // word that only went wrong after the mistyped option. An empty result means that the long
        // options are not to blame, and the parser's own complaint is used instead.
        const std::string unknown = UnknownLongOption(*given, argc, argv);
        if (!unknown.empty()) {
            // With no name near enough `nearest` is empty, and the message ends after the unknown
            // option, without a suggestion.
            const std::string nearest = NearestLongOption(*given, unknown);
            ReportUsageError(given->get_name() + ": there is no option " + unknown +
                                 (nearest.empty() ? "" : "; did you mean " + nearest + "?"),
                             hint);
            return kExitUsage;
        }
    }
    // Everything else ends here: a required INPUT left out, a value refused by a check such as the
    // one on --jobs, or no command at all.
    ReportUsageError(UsageErrorText(error), hint);
    return kExitUsage;
}

}  // namespace

// Works in a fixed order: the memory cap is read and set, the options of every command are bound
// to locals of this function, the command line is parsed into them, and the one command that was
// given is run. The bound locals must stay in scope until app.parse has returned, which is why
// they are declared here and not in inner blocks. The value returned is the process's exit status.
int main(int argc, char** argv) {
    // One cap for every command: the decoder's blocks and, before it starts, a whole encode;
    // files worked on at once share it.
    std::uint64_t memoryCap = 0;
    std::string capReason;
    // Comes before the command line is parsed, so a malformed PITOOL_MEMORY_LIMIT ends any run
    // with status 2, even "pitool --help". From here on memoryCap holds the number that the
    // library, the budget and the requests below are all given.
    if (!MemoryCapFromEnvironment(memoryCap, capReason)) {
        ReportFailure("PITOOL_MEMORY_LIMIT", capReason);
        return kExitUsage;
    }
    // The BMP reader makes its picture in memory blocks; the cap holds them too.
    mirelbok::SetGlobalMemoryLimit(static_cast<std::size_t>(memoryCap));
    // Set before any command runs, so that the budget is in place before a batch can start working
    // on several files at once.
    SetMemoryBudget(memoryCap);

    CLI::App app{"Converts PI pictures (the compressed 16- and 256-colour format of the PC-98 "
                 "era) to PNG or BMP, writes PNG, GIF, BMP or PI pictures as PI files, lays them over "
                 "one another on a canvas, and shows what their headers hold.",
                 "pitool"};
    // Exactly one command: none is an error, and after the first one a further word that happens
    // to be a command's name is taken as an argument. That is what lets "pitool help convert"
    // reach help's COMMAND instead of starting convert.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("pitool ") + mirelbok_version_string(),
                         "show pitool's version and exit");
    // The default of 1 GiB is also stated in the footer of encode, so a change of the default has
    // to be made in both texts.
    app.footer(std::string(kExitStatusText) +
               "\nPITOOL_MEMORY_LIMIT=BYTES (or a number followed by K, M or G for KiB, MiB or "
               "GiB) sets the memory pitool lets the pictures it works on at once take, 1 GiB "
               "when unset.\nRun 'pitool help COMMAND' or 'pitool COMMAND --help' for a "
               "command's details.\n" +
               kOutputHelp);

    ConvertCommand convertCommand;
    // The cap is already known, so it can be stored before the parse; no option of convert writes
    // to this field.
    convertCommand.memoryCap = memoryCap;
    CLI::App* convert = app.add_subcommand(
        "convert", "Decode PI files and write them as indexed-colour PNG or BMP files.");
    // One positional takes both forms, so the parser asks only for at least one word. Telling
    // INPUT OUTPUT from a list of inputs needs the names themselves and is left to
    // RunConvertCommand.
    convert->add_option("INPUT", convertCommand.common.files,
                        "INPUT OUTPUT: the PI file to read (- for standard input) and the file "
                        "to write (- for standard output, with --format), whose name "
                        "ends in .png (an indexed PNG of 1, 2, 4 or 8 bits a pixel with "
                        "the picture's colours) or .bmp (the decoded bitmap as it is), upper or lower case; "
                        "or INPUT...: PI files and folders, each written as NAME.png (or "
                        "--format bmp: NAME.bmp)")
        ->required();
    // transform, unlike check, replaces the typed value with the spelling in the set: "PNG" is
    // stored as "png", so the code that reads the format has to know the lower-case words only.
    convert->add_option("--format", convertCommand.format, kConvertFormatHelp)
        ->transform(CLI::IsMember({"png", "bmp"}, CLI::ignore_case))
        ->option_text("png|bmp");
    AddBatchOptions(convert, convertCommand.common, true);
    // The first literal is made a std::string because two character pointers cannot be added; the
    // rest of the text is then appended to it.
    convert->footer(std::string("Every output is written in full or not at all: a file that "
                                "exists already is replaced only when the new one is complete. "
                                "A picture whose data ends early is written with its real rows "
                                "and colour 0 below them, with a warning and exit status 3.\n") +
                    kManyFilesText + " Folders give their files ending in .pi.");

    // compose draws all its inputs into one output, so it has no BatchCommand and none of the
    // options -r, -j, -n, -p, -q or -v. FILES is not marked as required, so an empty list passes
    // the parser and reaches RunComposeCommand.
    std::vector<std::string> composeFiles;
    std::optional<std::string> composeOutput;
    CLI::App* compose = app.add_subcommand(
        "compose", "Draw PI files one over another on a blank 640 x 480 canvas, as the viewer's "
                   "DIRECT mode does, and write the canvas as an indexed-colour PNG or a BMP.");
    // The meaning of the first word depends on -o. "compose out.png a.pi b.pi" leaves three names
    // here, the first being the output; "compose -o out.png a.pi b.pi" leaves two, both of them
    // pictures. In either case b.pi is drawn over a.pi.
    compose->add_option("FILES", composeFiles,
                        "OUTPUT INPUT...: the file to write (a name ending in .png gives an "
                        "indexed PNG of 1, 2, 4 or 8 bits a pixel with the canvas's colours, .bmp the canvas's "
                        "640 x 480 bitmap as it is, upper or lower case; - for standard output, "
                        "with --format), then the PI files, drawn in this order (one of them may "
                        "be - for standard input); with -o only the PI files");
    // Bound to an optional, so that RunComposeCommand can tell an -o that was not given, when the
    // output is the first of FILES, from one that was.
    compose->add_option("-o,--output", composeOutput, "OUTPUT: the file to write")
        ->option_text("OUTPUT");
    std::optional<std::string> composeFormat;
    compose->add_option("--format", composeFormat, kComposeFormatHelp)
        ->transform(CLI::IsMember({"png", "bmp"}, CLI::ignore_case))
        ->option_text("png|bmp");
    compose->footer(
        "The canvas starts with every pixel colour 0 and all 256 colours black. Each picture "
        "goes at the position its file stores (0, 0 without one), leaves the canvas as it was "
        "under its transparent colour, if the file names one, and is cut at the canvas's "
        "edges. Its 16 or 256 colours replace the first entries of the canvas's colour table, "
        "so what earlier pictures left is shown in the later ones' colours.\n"
        "Every INPUT is tried; when any of them gives no picture, each such file is reported "
        "and OUTPUT is not written. A file whose data ends early is drawn as far as it goes, "
        "with a warning and exit status 3. OUTPUT is written in full or not at all.");

    // No memory cap is handed over as it is for convert and encode, because info reads headers and
    // decodes no picture.
    BatchCommand infoCommand;
    CLI::App* info = app.add_subcommand(
        "info", "Show what PI files' headers hold, without decoding the pictures.");
    info->add_option("FILE", infoCommand.files,
                     "the PI files (or folders of them) to read; - (once) for standard input")
        ->required();
    // The two flags are kept apart for the parser and turned into one InfoStyle at the end of
    // main.
    bool infoShort = false;
    bool infoJson = false;
    info->add_flag("-s,--short", infoShort,
                   "one line a file: name, width x shown height, colours, doubled or not, "
                   "position, transparent colour and the comment's first 40 characters");
    // The name given to excludes is looked up at once among the options info already has, so
    // --short must be added before this; otherwise the parser library throws while the options are
    // still being set up. The exclusion works in both directions, whichever flag is typed first.
    info->add_flag("--json", infoJson,
                   "one JSON object a line for each file: every header field, the comment as "
                   "UTF-8 and as its stored bytes in hex (comment_bytes), the palette in hex")
        ->excludes("--short");
    AddBatchOptions(info, infoCommand, false);
    info->footer("Shows the size, planes, aspect pair, position, transparent colour, palette, "
                 "the comment (Shift-JIS, printed as UTF-8, without the end mark 0x1A that "
                 "writers add), the DMY block, the reserved bytes and every extension block. "
                 "Several files' headers come in the order given, a blank line between them; "
                 "folders give their files ending in .pi. FILE - reads standard input, which "
                 "can be given only once.");

    // Describes how to encode, while encodeCommand below holds which files to take and how to run
    // the batch. Three fields are not bound to options of their own: memoryCap is set here,
    // formatPi and verbose after the parse.
    EncodeRequest encodeRequest;
    encodeRequest.memoryCap = memoryCap;
    BatchCommand encodeCommand;
    CLI::App* encode = app.add_subcommand(
        "encode", "Write PNG, GIF, BMP or PI pictures as PI files.");
    encode->add_option("INPUT", encodeCommand.files,
                       "INPUT OUTPUT: the picture to read (PNG, GIF, BMP or PI, told apart by "
                       "their first bytes; - for standard input) and the PI file to write, a "
                       "name ending in .pi (- for standard output, with --format pi); or "
                       "INPUT...: pictures and folders, each written as NAME.pi")
        ->required();
    // Safe output: a PI file under another name than *.pi only when asked for by name.
    std::string encodeFormat;
    // "pi" is the only value accepted, so the string is either empty, when the option was not
    // given, or "pi". main relies on this when it turns the string into formatPi by testing only
    // whether it is empty.
    encode->add_option("--format", encodeFormat, kEncodeFormatHelp)
        ->transform(CLI::IsMember({"pi"}, CLI::ignore_case))
        ->option_text("pi");
    // Both spellings fill the same field. No check is attached, as there is on --jobs and
    // --format, so the parser does not insist on 16 or 256; that falls to the code that takes the
    // request.
    encode->add_option("--colours,--colors", encodeRequest.colours,
                       "16 or 256: the colours of the file (4 or 8 planes); without it, "
                       "pictures of at most 16 colours get 16, others 256")
        ->option_text("16|256");
    // A callback, because the flag has to store false where a plain flag stores true. It runs only
    // when the flag is given; otherwise the field keeps the default it has in EncodeRequest.
    encode->add_flag_callback("--no-dither", [&encodeRequest] { encodeRequest.dither = false; },
                              "reduce colours without dithering");
    encode->add_flag("--keep-indices", encodeRequest.keepIndices,
                     "never reduce colours: refuse a picture with more colours than the file "
                     "holds");
    encode->add_option("--position", encodeRequest.position,
                       "X,Y: the position the file asks to be drawn at")
        ->option_text("X,Y");
    encode->add_option("--transparent", encodeRequest.transparent,
                       "N: the colour index that is not drawn over a canvas; wins over the "
                       "input's own transparent colour")
        ->option_text("N");
    // PNG transparency: see png_input.h.
    encode->add_option("--alpha-threshold", encodeRequest.alphaThreshold,
                       "N: a PNG's pixels with alpha below N (1 to 255) become the file's "
                       "transparent colour, the others opaque (default 128, half of 255); -v "
                       "says how many pixels were partly transparent")
        ->option_text("N");
    encode->add_option("--flatten", encodeRequest.flatten,
                       "COLOUR: blend every pixel of a PNG with transparency onto COLOUR "
                       "(#RRGGBB, #RGB or R,G,B) instead; nothing stays transparent")
        ->option_text("COLOUR");
    encode->add_option("--aspect", encodeRequest.aspect,
                       "A:B: the aspect pair; 2:1 has every row shown twice")
        ->option_text("A:B");
    // A picture of 400 rows in which rows 0 and 1, 2 and 3 and so on are equal is stored as 200
    // rows, and the pair 2:1 has each shown twice, which gives 400 again.
    encode->add_flag("--halve", encodeRequest.halve,
                     "store every other row with the aspect pair 2:1, so that the doubled "
                     "rows give the picture back; refused unless its rows come in equal pairs");
    encode->add_option("--comment", encodeRequest.comment,
                       "TEXT: a comment, UTF-8, stored as Shift-JIS")
        ->option_text("TEXT");
    encode->add_flag("--default-palette", encodeRequest.defaultPalette,
                     "store no palette: the picture's colours must be the default palette's");
    encode->add_flag("--best", encodeRequest.best, "search harder for a smaller file");
    encode->add_flag("--renumber", encodeRequest.renumber,
                     "number an indexed picture's colours afresh, in the order that makes "
                     "the file smallest: every pixel keeps its colour, but under another "
                     "index (and so does the transparent colour)");
    AddBatchOptions(encode, encodeCommand, true);
    // The limits in this text fit together: 16383 stored rows doubled are 32766, still within
    // 32767, while 16384 would make 32768. For BMP, 16384 x 32767 at 8 bits a pixel is 536,854,528
    // bytes of rows, but at 24 bits it is 1,610,563,584, so there the 1 GiB bound is met before
    // the size bound.
    encode->footer(std::string(
                   "Indexed pictures keep their palette and indices when they fit, unless "
                   "--renumber is given. Pictures with more colours than the file holds are "
                   "reduced with libimagequant (dithered unless --no-dither), or refused with "
                   "--keep-indices. The colours of a picture that is not indexed, or whose "
                   "colours are reduced, are numbered in the order that gives the smallest "
                   "file (the commonest colour gets index 0). A PI input "
                   "keeps its position, transparent colour, doubling, aspect pair, comment, "
                   "plane count, stored-or-default palette and writer's tag unless the options "
                   "say otherwise. Every output is written in full or not at all.\n"
                   "An input is read as it comes, never whole: its size and the memory the "
                   "whole encode takes are checked from its header, before any pixel is read, "
                   "and a picture that would take more than the memory cap (1 GiB, or "
                   "PITOOL_MEMORY_LIMIT) is refused. A BMP file whose rows end early is "
                   "encoded with zeros for the missing rows, with a warning and exit status 3. "
                   "Limits: a PI picture is 2 to 4096 pixels wide with 1 to 32767 rows (16383 "
                   "stored when doubled); BMP input may be up to 16384 x 32767 with at most 1 GiB "
                   "of rows, so every BMP file convert writes is read.\n"
                   "Transparency: a PNG's pixels with alpha below --alpha-threshold (128) become "
                   "the file's transparent colour, the others opaque; -v says how many were partly "
                   "transparent. Rows are halved (--halve, or a doubled input) before colours are "
                   "reduced. A PNG that convert wrote gives back the PI file's position, comment, "
                   "aspect pair, doubling, plane count, palette and tag (its oFFs, iTXt Comment, "
                   "pHYs and \"Mirelbok PI header\" text chunks); values a PI file cannot hold "
                   "are left out with a warning.\n") +
                   kManyFilesText + " Folders give their files ending in .png, .bmp, .gif "
                   "or .pi.");

    std::string helpTopic;
    CLI::App* help = app.add_subcommand("help", "Show pitool's help, or a command's.");
    // Neither required nor checked against a set: an empty topic asks for the general help, and an
    // unknown one gets pitool's own message below instead of the parser's.
    help->add_option("COMMAND", helpTopic, "the command to explain");

    // The thumbnailer the desktops run (data/thumbnailers/mirelbok.thumbnailer).
    ThumbnailRequest thumbnailRequest;
    // The request is filled by the parse like the others, so it too has to live in main; its
    // memory cap is added just before the command is run.
    CLI::App* thumbnail = AddThumbnailCommand(app, thumbnailRequest);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // The parser reports --help and --version by throwing as well, with exit code 0; app.exit
        // prints the text that was asked for and returns that 0. Real errors do not go through it,
        // because it would return the parser library's own codes, which are not among the statuses
        // pitool documents.
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        return UsageFailure(app, error, argc, argv);
    }

    // A subcommand converts to true when it was given on the command line, and the tests from here
    // to the end choose the command that way.
    if (*help) {
        // App::help would show the help command's own help, as the command that was given.
        if (helpTopic.empty()) {
            std::cout << app.get_formatter()->make_help(&app, "pitool", CLI::AppFormatMode::Normal);
            return kExitOk;
        }
        // A command missing from this list has no help topic, so a new one has to be added here
        // too. Names are compared exactly: "help Convert" finds nothing and ends in the usage
        // error.
        for (const CLI::App* command : {convert, encode, compose, info, thumbnail, help}) {
            if (command->get_name() == helpTopic) {
                std::cout << command->help("pitool");
                return kExitOk;
            }
        }
        ReportUsageError("help: there is no command \"" + helpTopic +
                         "\" (the commands are convert, encode, compose, info and thumbnail)");
        return kExitUsage;
    }
    if (*thumbnail) {
        // Set after the parse but before the run, since RunThumbnail takes the cap from the
        // request.
        thumbnailRequest.memoryCap = memoryCap;
        return RunThumbnail(thumbnailRequest);
    }
    if (*convert) return RunConvertCommand(convertCommand);
    if (*compose) return RunComposeCommand(composeFiles, composeOutput, composeFormat);
    // These two fields depend on parsed values, so they can be filled only now, and must be before
    // RunEncodeCommand. -v belongs to the batch options, but the encoding itself also has
    // something to say under it, such as how many pixels were partly transparent.
    encodeRequest.formatPi = !encodeFormat.empty();
    encodeRequest.verbose = encodeCommand.batch.verbose;
    if (*encode) return RunEncodeCommand(encodeCommand, encodeRequest);
    // Only info is left, as exactly one command was given and the others have returned. A new
    // command needs its own test above this line, or it would be run as info. Neither flag set
    // means the full listing.
    return RunInfoCommand(infoCommand, infoJson    ? InfoStyle::Json
                                       : infoShort ? InfoStyle::Short
                                                   : InfoStyle::Full);
}
