// `pitool encode`: a PNG, GIF, BMP or PI picture written as a PI file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/pitool/memory_cap.h"

namespace mirelbok::pitool {

struct EncodeRequest {
    std::string input;                  // "-": standard input
    std::string output;                 // "-": standard output, which needs formatPi
    bool formatPi = false;              // --format pi: a PI file also under a name not *.pi,
                                        // or on standard output
    std::optional<int> colours;         // 16 or 256: the plane count to write
    bool dither = true;                 // when colours are reduced
    bool keepIndices = false;           // refuse rather than reduce colours
    std::optional<std::string> position;  // "X,Y"
    std::optional<int> transparent;     // wins over the input's own transparent colour
    std::optional<std::string> flatten; // COLOUR: blend a partly transparent PNG onto it
    int alphaThreshold = 128;           // alpha below it is transparent, at or above opaque
    bool verbose = false;               // -v: also say how many pixels' alpha was rounded
    std::optional<std::string> aspect;  // "A:B"
    bool halve = false;
    std::optional<std::string> comment; // UTF-8
    bool defaultPalette = false;
    bool best = false;
    bool renumber = false;              // number the colours afresh also for indexed input
    std::uint64_t memoryCap = kDefaultMemoryCap;  // the most the whole encode may take
};

// Reads the picture, reduces its colours when it must and may, encodes it and writes
// OUTPUT in full or not at all. A picture whose encode would take more than memoryCap is
// refused from its header, before its pixels are read; files encoded on other threads share the
// cap. Returns the exit status: kExitIncomplete when a BMP input's rows ended early (warned of);
// failures are reported on stderr.
int RunEncode(const EncodeRequest& request);

// Checks the options once for every input: kExitUsage, reported, when a value is wrong, else
// kExitOk.
int CheckEncodeOptions(const EncodeRequest& request);

}  // namespace mirelbok::pitool
