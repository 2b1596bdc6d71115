// The memory pitool lets one picture take: 1 GiB, or what PITOOL_MEMORY_LIMIT says.
#pragma once

#include <cstdint>
#include <string>

namespace mirelbok::pitool {

// Far above the largest picture the decoder accepts (4096 x 32767 bytes plus the work area),
// so that no honest file is refused a decode, while a hostile one cannot exhaust memory.
// Enough for the largest picture a PI file holds to be encoded (4096 x 32767 at 256 colours
// needs up to about 713 MiB), so that only pictures no PI file can hold are refused by size.
constexpr std::uint64_t kDefaultMemoryCap = std::uint64_t{1} << 30;

// The cap: PITOOL_MEMORY_LIMIT's value when it is set (a whole number of bytes, or of KiB,
// MiB or GiB with the suffix K, M or G), else kDefaultMemoryCap. False with `reason` set when
// the variable holds anything else, or 0.
bool MemoryCapFromEnvironment(std::uint64_t& cap, std::string& reason);

// A byte count for messages, in MiB to one decimal place ("512 MiB", "37.5 MiB"), rounded up
// or down, so that a need past a cap never reads as equal to it; below 1 MiB in bytes.
std::string MemoryText(std::uint64_t bytes, bool roundUp);

}  // namespace mirelbok::pitool
