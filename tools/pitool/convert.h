// `pitool convert`: a PI file decoded and written as PNG or BMP.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pitool/memory_cap.h"

namespace mirelbok::pitool {

// Decodes `input` ("-": standard input) and writes the picture to `output` ("-": standard
// output) in `format` ("png" or "bmp") when it is given, else in the format the output's
// extension names (.png or .bmp, any case). Returns the exit status: kExitIncomplete when the
// picture was written but its data ended early (warned of); every failure has been reported,
// and no output file exists unless the picture was written in full. A picture whose convert
// would take more than `memoryCap` is refused; files converted on other threads share the cap.
int RunConvert(const std::string& input, const std::string& output, const std::string& format = {},
               std::uint64_t memoryCap = kDefaultMemoryCap);

}  // namespace mirelbok::pitool
