// `pitool convert`: a PI file decoded and written as PNG or BMP.
#pragma once

#include <string>

namespace mirelbok::pitool {

// Decodes `input` ("-": standard input) and writes the picture to `output` ("-": standard
// output) in `format` ("png" or "bmp") when it is given, else in the format the output's
// extension names (.png or .bmp, any case). Returns the process's exit status; every failure
// has been reported on stderr, and no output file exists unless the picture was written in
// full.
int RunConvert(const std::string& input, const std::string& output,
               const std::string& format = {});

}  // namespace mirelbok::pitool
