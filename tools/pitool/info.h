// `pitool info`: what a PI file's header holds.
#pragma once

#include <string>

namespace mirelbok::pitool {

// Prints the header of `input` on stdout, one field per line, without decoding the
// picture. Returns the process's exit status; failures are reported on stderr.
int RunInfo(const std::string& input);

}  // namespace mirelbok::pitool
