// Telling -o FILE from -o DIR, and the one-file form from many inputs.
#include "tools/pitool/output_naming.h"

#include <sys/stat.h>

#include <algorithm>

#include "tools/pitool/batch_inputs.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// Decides from the names alone, and from what already exists under them, whether a command writes
// one file, writes many, or is refused. ChooseOutputs settles -o first and looks at a second
// positional name only without it. Exists uses lstat, so a symbolic link whose target is missing
// still counts as a name in use.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

OutputChoice ChooseOutputs(const std::vector<std::string>& files,
                           const std::optional<std::string>& output, const OutputNaming& naming) {
    OutputChoice choice;
    if (output) {
        const std::string& name = *output;
        const bool folderName = !name.empty() && name.back() == '/';
        const bool oneInput = files.size() == 1 && !IsFolder(files[0]);
        if (oneInput && !folderName && !IsFolder(name)) {
            choice.form = OutputChoice::Form::kOneFile;
            choice.input = files[0];
            choice.output = name;
            return choice;
        }
        // Reached with several inputs, one folder, or a -o that names a folder. With a.pi and
        // b.pi, a new name "out" becomes the folder, while "out.png" is refused if the command
        // writes .png.
        if (!folderName && !IsFolder(name) &&
            (IsStandardStream(name) || Exists(name) || naming.hasOutputExtension(name))) {
            // One input that is no folder was the one-file form above.
            const std::string inputs = files.size() == 1
                                           ? std::string("the input is a folder")
                                           : "there are " + std::to_string(files.size()) + " inputs";
            choice.form = OutputChoice::Form::kRefused;
            choice.problem = naming.command + ": -o " + name + " names one file, but " + inputs +
                             ": give -o a folder for the outputs (a name ending in /, made when "
                             "missing), or a single input file";
            return choice;
        }
        choice.form = OutputChoice::Form::kMany;
        choice.folder = name;
        return choice;
    }
    // The folder test comes first, so secondIsOutput is never asked about a folder, which stays an
    // input.
    if (files.size() == 2 && !IsFolder(files[1]) && naming.secondIsOutput(files[1])) {
        choice.form = OutputChoice::Form::kOneFile;
        choice.input = files[0];
        choice.output = files[1];
        return choice;
    }
    // The folder is left unset here, which puts the outputs beside their inputs.
    choice.form = OutputChoice::Form::kMany;
    return choice;
}

}  // namespace mirelbok::pitool
