// Telling the one-file forms from batches, and what each command does with one file of a batch.
#include "tools/pitool/batch_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/pitool/batch_inputs.h"
#include "tools/pitool/compose.h"
#include "tools/pitool/convert.h"
#include "tools/pitool/info.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/output_naming.h"
#include "tools/pitool/picture_output.h"
#include "tools/pitool/preserve_times.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// Names of pictures in formats other than PI. As the second of two names they are encode's
// output, which is refused unless --format pi asks for a PI file under such a name.
bool HasOtherPictureName(const std::string& path) {
    for (const char* extension : {".png", ".bmp", ".gif", ".jpg", ".jpeg", ".tif", ".tiff", ".webp"}) {
        const std::string ending = extension;
        if (path.size() <= ending.size() || path[path.size() - ending.size() - 1] == '/') continue;
        if (std::equal(ending.begin(), ending.end(), path.end() - ending.size(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The one-file form's -n: nothing is written over an existing file. Standard output is never
// "existing": a file named "-" in the working folder has nothing to do with it.
bool SkipExisting(const BatchCommand& command, const std::string& output) {
    if (!command.batch.noClobber || IsStandardStream(output) || !Exists(output)) return false;
    if (!command.batch.quiet)
        std::fprintf(stderr, "pitool: %s: exists, left as it is (--no-clobber)\n", output.c_str());
    return true;
}

void SayDone(const BatchCommand& command, const std::string& input, const char* word,
             const std::string& output, int status) {
    if (!command.batch.verbose || (status != kExitOk && status != kExitIncomplete)) return;
    std::fprintf(stderr, "pitool: %s: %s to %s%s\n", ShownInputName(input).c_str(), word,
                 ShownOutputName(output).c_str(),
                 status == kExitIncomplete ? " (incomplete)" : "");
}

int UsageError(const std::string& reason, const std::string& hint = "pitool --help") {
    ReportUsageError(reason, hint);
    return kExitUsage;
}

// Standard input has no name to give an output one, and can be read only once: a batch of
// convert or encode takes no "-"; only the one-file form "INPUT OUTPUT" reads it.
bool RefuseStandardInput(const BatchCommand& command, const std::string& name) {
    if (std::none_of(command.files.begin(), command.files.end(), IsStandardStream)) return false;
    UsageError("standard input (-) can be read only as the one INPUT of 'pitool " + name +
                   " - OUTPUT', not as one of many inputs or with -o",
               "pitool " + name + " --help");
    return true;
}

}  // namespace

int RunConvertCommand(ConvertCommand command) {
    BatchCommand& common = command.common;
    const std::string format = command.format.value_or("");
    // Two names, the second no folder: an output when it is standard output, when it names a
    // PNG or BMP file, or when it does not exist (then a name pitool cannot write in the format
    // asked for is a mistake on the command line, not an input that fails). --format, when
    // given, decides the format whatever the name says.
    OutputNaming naming;
    naming.command = "convert";
    naming.secondIsOutput = [](const std::string& name) {
        return IsStandardStream(name) || OutputFormatOf(name) != OutputFormat::Unknown ||
               !Exists(name);
    };
    naming.hasOutputExtension = [](const std::string& name) {
        return OutputFormatOf(name) != OutputFormat::Unknown;
    };
    const OutputChoice choice = ChooseOutputs(common.files, common.outputFolder, naming);
    if (choice.form == OutputChoice::Form::kRefused)
        return UsageError(choice.problem, "pitool convert --help");
    if (choice.form == OutputChoice::Form::kOneFile) {
        const std::string& output = choice.output;
        OutputFormat chosen = OutputFormat::Unknown;
        std::string reason;
        if (!ChooseOutputFormat(output, format, chosen, reason)) {
            ReportFailure(ShownOutputName(output), reason);
            return kExitUsage;
        }
        if (SkipExisting(common, output)) return kExitOk;
        const int status =
            WithTimesKept(choice.input, output, common.batch.preserveTimes, [&] {
                return RunConvert(choice.input, output, format, command.memoryCap);
            });
        SayDone(common, choice.input, "converted", output, status);
        return status;
    }
    common.outputFolder = choice.folder;
    if (RefuseStandardInput(common, "convert")) return kExitUsage;
    BatchPlanRequest plan;
    plan.inputs = common.files;
    plan.outputFolder = common.outputFolder;
    plan.recursive = common.recursive;
    plan.extension = format == "bmp" ? ".bmp" : ".png";
    plan.folderExtensions = {".pi"};
    const std::uint64_t cap = command.memoryCap;
    common.batch.commitAside = true;
    return RunBatch(
        PlanBatch(plan),
        [cap, &format](const BatchItem& item, std::string&) {
            return RunConvert(item.input, item.output, format, cap);
        },
        common.batch, "converted");
}

int RunEncodeCommand(BatchCommand command, const EncodeRequest& options) {
    if (const int status = CheckEncodeOptions(options); status != kExitOk) return status;
    // Two names, the second no folder: an output when it is standard output, ends in .pi,
    // names a picture of another format (a PI file under that name is refused unless --format
    // pi asks for it) or does not exist.
    OutputNaming naming;
    naming.command = "encode";
    naming.secondIsOutput = [](const std::string& name) {
        return IsStandardStream(name) || HasPiName(name) || HasOtherPictureName(name) ||
               !Exists(name);
    };
    naming.hasOutputExtension = [](const std::string& name) { return HasPiName(name); };
    const OutputChoice choice = ChooseOutputs(command.files, command.outputFolder, naming);
    if (choice.form == OutputChoice::Form::kRefused)
        return UsageError(choice.problem, "pitool encode --help");
    if (choice.form == OutputChoice::Form::kOneFile) {
        EncodeRequest request = options;
        request.input = choice.input;
        request.output = choice.output;
        // Refused before -n looks at it, so that a name that cannot be written is never
        // passed over in silence.
        if (!IsStandardStream(request.output) && !request.formatPi && !HasPiName(request.output)) {
            ReportFailure(request.output, kNotPiNameReason);
            return kExitUsage;
        }
        if (SkipExisting(command, request.output)) return kExitOk;
        const int status = WithTimesKept(request.input, request.output,
                                         command.batch.preserveTimes,
                                         [&] { return RunEncode(request); });
        SayDone(command, request.input, "encoded", request.output, status);
        return status;
    }
    command.outputFolder = choice.folder;
    if (RefuseStandardInput(command, "encode")) return kExitUsage;
    BatchPlanRequest plan;
    plan.inputs = command.files;
    plan.outputFolder = command.outputFolder;
    plan.recursive = command.recursive;
    plan.extension = ".pi";
    plan.folderExtensions = {".png", ".bmp", ".gif", ".pi"};
    return RunBatch(
        PlanBatch(plan),
        [&options](const BatchItem& item, std::string&) {
            EncodeRequest request = options;
            request.input = item.input;
            request.output = item.output;
            return RunEncode(request);
        },
        command.batch, "encoded");
}

int RunInfoCommand(BatchCommand command, InfoStyle style) {
    if (style != InfoStyle::Full) command.batch.blankLines = false;
    if (command.files.size() == 1 && !IsFolder(command.files[0])) {
        if (style == InfoStyle::Full) return RunInfo(command.files[0]);
        std::string line;
        const int status = DescribeInputIn(style, command.files[0], line);
        if (status != kExitOk) return status;
        return PrintInfo(line) ? kExitOk : kExitFailure;
    }
    // Headers are only shown, so standard input may be one of many files, but it can be read
    // only once.
    if (std::count_if(command.files.begin(), command.files.end(), IsStandardStream) > 1)
        return UsageError("standard input (-) can be read only once, so it can be only one of "
                          "the files",
                          "pitool info --help");
    BatchPlanRequest plan;
    plan.inputs = command.files;
    plan.recursive = command.recursive;
    plan.folderExtensions = {".pi"};
    return RunBatch(
        PlanBatch(plan),
        [style](const BatchItem& item, std::string& out) {
            return style == InfoStyle::Full ? DescribeInput(item.input, out)
                                            : DescribeInputIn(style, item.input, out);
        },
        command.batch, "shown");
}

int RunComposeCommand(const std::vector<std::string>& files,
                      const std::optional<std::string>& output,
                      const std::optional<std::string>& format) {
    if (output) {
        if (files.empty())
            return UsageError("compose: no INPUT given: name the PI files to draw",
                              "pitool compose --help");
        return RunCompose(*output, files, format.value_or(""));
    }
    if (files.size() < 2)
        return UsageError("compose: give OUTPUT and at least one INPUT (or -o OUTPUT and the "
                          "INPUTs)",
                          "pitool compose --help");
    return RunCompose(files[0], std::vector<std::string>(files.begin() + 1, files.end()),
                      format.value_or(""));
}

}  // namespace mirelbok::pitool
