// What pitool checks of an output name before it writes anything: that encode's name says PI,
// and that the output is not one of the command's own inputs.
#pragma once

#include <string>

#include "tools/pitool/input_file.h"

namespace mirelbok::pitool {

// What the help says of every command's output.
extern const char* const kOutputHelp;

// True for a name ending in .pi, in any case (".pi" alone is a hidden file without one).
bool HasPiName(const std::string& path);

// The refusal of encode's OUTPUT when it does not end in .pi and no --format pi was given.
extern const char* const kNotPiNameReason;

// True when `output`, with its symbolic links followed, is the very file `input` has open: the
// same device and inode, whatever names lead to it (a hard link, ./x, dir/../x, a link). A
// name that does not exist yet is no input.
bool IsSameFile(const InputFile& input, const std::string& output);

// The refusal of an output that IsSameFile found to be `input`.
std::string SameFileReason(const std::string& input);

}  // namespace mirelbok::pitool
