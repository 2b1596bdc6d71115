// `pitool convert`: a PI file decoded and written as PNG or BMP.
#pragma once

#include <string>

namespace mirelbok::pitool {

// Decodes `input` and writes the picture to `output`, in the format its extension names
// (.png or .bmp, any case). Returns the process's exit status; every failure has been
// reported on stderr, and no output file exists unless the picture was written in full.
int RunConvert(const std::string& input, const std::string& output);

}  // namespace mirelbok::pitool
