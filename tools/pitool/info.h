// `pitool info`: what a PI file's header holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// Prints the header of `input` ("-": standard input) on stdout, one field per line, without
// decoding the picture. Returns the process's exit status; failures are reported on stderr.
int RunInfo(const std::string& input);

// The lines RunInfo prints for `input`, into `text`: kExitOk, or kExitFailure after reporting
// why the file gives none.
int DescribeInput(const std::string& input, std::string& text);

// The first bytes of `path` a header may use (the probe's), read once into `head`; false after
// reporting why, under the name `input`, when the file cannot be opened or read.
bool ReadHeaderBytes(const std::string& path, const std::string& input,
                     std::vector<std::uint8_t>& head);

// Why the header in `head` cannot be read, in the words a user sees: the face's sentence, or for a
// file that is no PI file, what it is by its first bytes.
std::string HeaderFailure(std::int32_t status, const std::vector<std::uint8_t>& head);

// Prints `text` on stdout; false, reported, when it cannot be written.
bool PrintInfo(const std::string& text);

// The lines RunInfo prints for a file named `input` whose first bytes (at most
// MIRELBOK_PI_PROBE_BYTES) are `bytes`, into `out`: MIRELBOK_OK, or the face's status for why
// the header cannot be read (`out` then empty).
std::int32_t DescribeHeader(const std::string& input, const std::uint8_t* bytes, std::size_t size,
                            std::string& out);

}  // namespace mirelbok::pitool
