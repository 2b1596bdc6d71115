// Usage errors that say what went wrong in words: values of the wrong kind, and long options
// that were mistyped, with the nearest one pitool has.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace mirelbok::pitool {

// A check for an option that takes a whole number from `low` to `high`: anything else is
// refused with "-j takes a number of jobs, 1 to 1024: 'abc'" (`flag` "-j", `what` "a number
// of jobs").
CLI::Validator WholeNumberIn(const std::string& flag, const std::string& what, unsigned low,
                             unsigned high);

// CLI11's words for a refused value put the option's name first ("--jobs: ..."); the checks
// above already name it, so that prefix goes. Other errors are left as they are.
std::string UsageErrorText(const CLI::ParseError& error);

// The long option of `command` nearest to `typed` ("--recusive", also "--recusive=x"): one
// that is at most two letters added, dropped, changed or swapped away, or that `typed` is the
// only beginning of; "" when none is that near.
std::string NearestLongOption(const CLI::App& command, const std::string& typed);

// The first of `argv`'s words after the command's name that looks like a long option and is
// none of `command`'s; "" when all are known. Words after "--" are names, not options.
std::string UnknownLongOption(const CLI::App& command, int argc, char** argv);

}  // namespace mirelbok::pitool
