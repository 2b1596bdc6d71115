// `pitool info --short` and `--json`: a header in one line, or as one JSON object, for many
// files at once; made from what the library face's probe reports.
#pragma once

#include <string>

#include "mirelbok/pi.h"

namespace mirelbok::pitool {

enum class InfoStyle { Full, Short, Json };

// "NAME: W x H, C colours, doubled|not doubled, at X, Y, transparent T|none, "COMMENT..."", the
// comment's first 40 characters, printable on one line.
std::string ShortInfoLine(const std::string& name, const mirelbok_pi_info& info);

// One line holding a JSON object with every field the probe reports: the comment as UTF-8 and
// as its stored bytes in hex, the palette in hex. Text that is not UTF-8 (a file's name) has
// U+FFFD for each byte that is none.
std::string JsonInfoLine(const std::string& name, const mirelbok_pi_info& info);

// The line of `style` (Short or Json) for the file at `path` ("-": standard input), into
// `text`: kExitOk, or kExitFailure after reporting why the file gives none.
int DescribeInputIn(InfoStyle style, const std::string& path, std::string& text);

}  // namespace mirelbok::pitool
