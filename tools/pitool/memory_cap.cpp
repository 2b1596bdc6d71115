// Reading pitool's memory cap from the environment.
#include "tools/pitool/memory_cap.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace mirelbok::pitool {

// Turns an environment setting into a byte count, and byte counts into text for messages. The cap
// gets its default first, so an unset or refused setting still leaves a usable value behind.
bool MemoryCapFromEnvironment(std::uint64_t& cap, std::string& reason) {
    cap = kDefaultMemoryCap;
    const char* text = std::getenv("PITOOL_MEMORY_LIMIT");
    if (!text) return true;
    const char* end = text + std::strlen(text);
    std::uint64_t value = 0;
    auto [at, error] = std::from_chars(text, end, value);
    unsigned shift = 0;
    // A suffix counts only as the single last character: "512M" gives value 512 and shift 20. An
    // unknown letter leaves `at` short of the end, which is refused below.
    if (error == std::errc{} && at + 1 == end) {
        switch (std::toupper(static_cast<unsigned char>(*at))) {
            case 'K': shift = 10; ++at; break;
            case 'M': shift = 20; ++at; break;
            case 'G': shift = 30; ++at; break;
            default: break;
        }
    }
    // Comparing before shifting keeps the product within 64 bits: with G, values up to 17179869183
    // pass.
    if (error != std::errc{} || at != end || value == 0 || value > (UINT64_MAX >> shift)) {
        reason = std::string("\"") + text + "\" is not a memory limit: give a number of bytes "
                 "above 0, or of KiB, MiB or GiB followed by K, M or G";
        return false;
    }
    cap = value << shift;
    return true;
}

std::string MemoryText(std::uint64_t bytes, bool roundUp) {
    if (bytes < (std::uint64_t{1} << 20)) return std::to_string(bytes) + " bytes";
    const std::uint64_t mib = bytes >> 20;
    const std::uint64_t rest = (bytes & ((std::uint64_t{1} << 20) - 1)) * 10;
    std::uint64_t tenths = mib * 10 + (rest >> 20);
    // One byte past 512 MiB leaves rest 10 and tenths 5120, so rounding up reads "512.1 MiB".
    if (roundUp && (rest & ((std::uint64_t{1} << 20) - 1)) != 0) ++tenths;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + " MiB";
}

}  // namespace mirelbok::pitool
