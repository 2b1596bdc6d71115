// The commands as the command line gives them: one file, or many files and folders worked on as
// a batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pitool/batch.h"
#include "tools/pitool/encode.h"
#include "tools/pitool/info_styles.h"
#include "tools/pitool/memory_cap.h"

namespace mirelbok::pitool {

// What every command that takes many files shares.
struct BatchCommand {
    std::vector<std::string> files;           // the positional arguments
    std::optional<std::string> outputFolder;  // -o: a file for one input, else a folder
    bool recursive = false;                   // -r
    BatchOptions batch;
};

struct ConvertCommand {
    BatchCommand common;
    std::optional<std::string> format;  // --format png|bmp
    std::uint64_t memoryCap = kDefaultMemoryCap;
};

// `convert IN OUT` when OUT is "-" (standard output) or names a PNG or BMP file and is no
// folder, or `convert -o OUT IN`; else every name is an input and -o the output folder (see
// output_naming.h). IN may be "-" (standard input) in the one-file form only.
int RunConvertCommand(ConvertCommand command);

// `encode IN OUT.PI` when OUT ends in .pi or is "-" and is no folder; else a batch as for
// convert, each picture written as NAME.pi. `request` holds the options; its input and output are set here.
int RunEncodeCommand(BatchCommand command, const EncodeRequest& request);

// `info FILE...`: one file's header as before; several files' headers one after another, a
// blank line between them. "-" (standard input) may be one of them, once.
// With `style` Short or Json, one line a file and no blank lines.
int RunInfoCommand(BatchCommand command, InfoStyle style = InfoStyle::Full);

// `compose OUTPUT INPUT...`, or `compose -o OUTPUT INPUT...`, in `format` (png or bmp) when
// it is given, else by OUTPUT's name.
int RunComposeCommand(const std::vector<std::string>& files,
                      const std::optional<std::string>& output,
                      const std::optional<std::string>& format);

}  // namespace mirelbok::pitool
