// "-" as a file name: standard input for the pictures pitool reads, standard output for the
// one it writes, with the names a user sees for them and the checks that keep binary data off
// a terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mirelbok::pitool {

// The name that stands for standard input or output on pitool's command line.
inline bool IsStandardStream(const std::string& name) { return name == "-"; }

// What --format says on the commands that take it, and what "-" stands for.
extern const char* const kConvertFormatHelp;
extern const char* const kComposeFormatHelp;
extern const char* const kEncodeFormatHelp;

// How an input or output is named in messages: "standard input" or "standard output" for "-",
// else the name as given.
std::string ShownInputName(const std::string& name);
std::string ShownOutputName(const std::string& name);

// A copy of the descriptor standard input or another descriptor the system names by number
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N) has open, for a name that cannot be opened anew: a
// socket, which is what some services hand a program as its standard input, cannot be. -1
// when `path` names no open descriptor.
int DuplicateNamedDescriptor(const std::string& path);

// False with `reason` set when standard output is a terminal, where a picture's bytes are of
// no use and can leave it in a strange state.
bool StandardOutputTakesPictures(std::string& reason);

// Writes `bytes` to standard output. A reader that has gone away (a closed pipe) makes this
// fail with `reason` set, rather than end pitool without a word.
bool WriteStandardOutput(std::span<const std::uint8_t> bytes, std::string& reason);

}  // namespace mirelbok::pitool
