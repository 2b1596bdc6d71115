// Everything measured about one picture of the set, gathered from the benchmark's JSON
// output, the memory counter's lines, the times bench/run took for the outside tools, and the
// sizes of the set's files.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/picture_set.h"

namespace mirelbok::bench {

// Columns in the order of the report: the PI decoder three ways (DecodePiFile, the face from
// bytes, the face through a read function), the other decoders, and the memcpy floor.
inline constexpr std::array<const char*, 8> kDecodeColumns = {
    "pi", "pi_face", "pi_face_read", "spng", "libpng", "stb", "giflib", "memcpy"};
// The decoders whose peak memory is counted: all but the floor.
inline constexpr std::array<const char*, 7> kMemoryColumns = {
    "pi", "pi_face", "pi_face_read", "spng", "libpng", "stb", "giflib"};
// The writers timed in-process, then the outside tools bench/run timed.
inline constexpr std::array<const char*, 4> kEncodeColumns = {"pi", "pi_best", "spng", "giflib"};
inline constexpr std::array<const char*, 2> kToolColumns = {"optipng", "gifsicle"};

struct PictureResults {
    SetPicture picture;
    // File sizes in bytes: pitool's PI, the in-process PI at --best, libspng's PNG, the PNG
    // after optipng -o2, giflib's GIF, the GIF after gifsicle -O3.
    std::optional<double> piBytes, piBestBytes, spngBytes, optipngBytes, gifBytes, gifsicleBytes;
    // The size the in-process PI encode at default effort wrote: pitool's file's size when
    // the timed encode is the one pitool made.
    std::optional<double> piEncodeBytes;
    std::map<std::string, double> decodeNs;   // median real time of one decode
    std::map<std::string, double> encodeNs;   // median (or single) real time of one write
    std::map<std::string, double> toolSeconds;  // optipng, gifsicle, pitool_set (one run each)
    std::map<std::string, double> peakExtraBytes;  // per decoder
};

// One timing of the face's header reading (mirelbok_bench's "probe/<id>/<call>").
struct ProbeResult {
    std::string id;        // short_comment, longest_ascii, longest_shift_jis
    std::string call;      // probe or comment_utf8
    double ns = 0;         // median real time of one call
    std::map<std::string, double> counters;  // header_bytes, comment_bytes, utf8_bytes
};

struct AllResults {
    std::vector<PictureResults> pictures;
    std::vector<ProbeResult> probes;  // in the order the JSON holds them
    std::vector<std::string> errors;  // benchmarks that failed, as "name: message"
};

// Reads `setFolder` (pictures.tsv, tool_times.tsv, the files) and `resultsFolder`
// (decode.json, encode.json, memory.tsv). False with `error` set when one cannot be read.
bool ReadResults(const std::string& setFolder, const std::string& resultsFolder,
                 AllResults& results, std::string& error);

}  // namespace mirelbok::bench
