// Reading an input file, with the reasons a user sees when it cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// True when `path` names a regular file that can be opened for reading; otherwise `reason`
// says why (the system's own words for the error). The decoder only tells that a file
// could not be opened, so this check runs first to learn the cause.
bool CheckReadable(const std::string& path, std::string& reason);

// Up to `limit` bytes from the start of the file; fewer when the file is shorter.
bool ReadFileHead(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& reason);

}  // namespace mirelbok::pitool
