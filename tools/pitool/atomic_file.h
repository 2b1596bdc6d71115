// Output files that appear complete or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mirelbok::pitool {

// Writes `bytes` to `path` through a temporary file in the same directory, flushed to disk
// and then renamed over `path`, so that a reader never sees a partial file and a failure
// leaves any earlier file of that name untouched. The file gets mode 0666 less the umask,
// as any other new file would. On failure the temporary file is removed and `reason` says
// what went wrong.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& reason);

}  // namespace mirelbok::pitool
