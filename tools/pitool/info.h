// `pitool info`: what a PI file's header holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/pi_header.h"

namespace mirelbok::pitool {

// Prints the header of `input` on stdout, one field per line, without decoding the
// picture. Returns the process's exit status; failures are reported on stderr.
int RunInfo(const std::string& input);

// The lines RunInfo prints for a file named `input` whose first bytes (at most a first
// fill) are `file`, into `out`; kPiOk, or why the header cannot be read (`out` then empty).
PiStatus DescribePiHeader(const std::string& input, const std::vector<std::uint8_t>& file,
                          std::string& out);

}  // namespace mirelbok::pitool
