// pitool's entry: the command line, its two commands and their exit statuses.
#include <CLI/CLI.hpp>

#include <string>

#include "platform/global_memory.h"
#include "tools/pitool/convert.h"
#include "tools/pitool/info.h"
#include "tools/pitool/messages.h"

namespace {

// Far above the largest picture the decoder accepts (4096 x 32767 bytes plus the work
// area), so that no honest file is refused while a hostile one cannot exhaust memory.
constexpr std::size_t kMemoryCap = std::size_t{512} << 20;

}  // namespace

int main(int argc, char** argv) {
    using namespace mirelbok::pitool;
    mirelbok::SetGlobalMemoryLimit(kMemoryCap);

    CLI::App app{"Converts PI pictures (the compressed 16- and 256-colour format of the PC-98 "
                 "era) to PNG or BMP, and shows what their headers hold.",
                 "pitool"};
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success (also when the picture data ends early, which is "
               "reported as a warning), 1 when a file cannot be read, decoded or written, "
               "2 for a wrong command line.\nRun 'pitool COMMAND --help' for a command's "
               "details.");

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

    std::string infoInput;
    CLI::App* info = app.add_subcommand(
        "info", "Show what a PI file's header holds, without decoding the picture.");
    info->add_option("INPUT", infoInput, "the PI file to read")->required();
    info->footer("Shows the size, planes, aspect pair, position, transparent colour, palette, "
                 "the comment (Shift-JIS, printed as UTF-8), the DMY block, the reserved bytes "
                 "and every extension block.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help
        ReportUsageError(error.what());
        return kExitUsage;
    }

    if (*convert) return RunConvert(convertInput, convertOutput);
    return RunInfo(infoInput);
}
