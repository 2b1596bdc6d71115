// Reading what bench/run's steps left behind into one record per picture.
#include "bench/results.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace mirelbok::bench {
namespace {

// The error_code form reports a missing file without throwing, and the picture then has no size
// for that format. The count is kept as a double, like the other measured values.
std::optional<double> SizeOf(const std::string& path) {
    std::error_code failed;
    const auto size = std::filesystem::file_size(path, failed);
    if (failed) return std::nullopt;
    return static_cast<double>(size);
}

// Splits "decode/<id>/<column>": Google Benchmark adds more parts after those ("/real_time",
// "/repeats:1"), and ids hold no '/'.
bool SplitName(const std::string& name, std::string& group, std::string& id, std::string& column) {
    const auto first = name.find('/');
    // A missing first slash carries npos on, so the one test below rejects names with fewer than
    // two slashes.
    const auto second = first == std::string::npos ? first : name.find('/', first + 1);
    if (second == std::string::npos) return false;
    const auto third = name.find('/', second + 1);
    group = name.substr(0, first);
    id = name.substr(first + 1, second - first - 1);
    // "decode/a-640x400-16/spng/real_time" gives the column "spng". Without a third slash the
    // count is npos, and substr takes the rest of the name.
    column = name.substr(second + 1, third == std::string::npos ? third : third - second - 1);
    return true;
}

// "ns" has no branch of its own: it falls through unchanged, as would a unit not listed here.
double ToNanoseconds(double value, const std::string& unit) {
    if (unit == "us") return value * 1e3;
    if (unit == "ms") return value * 1e6;
    if (unit == "s") return value * 1e9;
    return value;
}

// The probe's timing named `id` and `call`, added when first met.
ProbeResult& ProbeOf(AllResults& results, const std::string& id, const std::string& call) {
    // The reference returned points into `results.probes` and holds only until the next probe is
    // added, so callers use it at once.
    for (ProbeResult& probe : results.probes)
        if (probe.id == id && probe.call == call) return probe;
    ProbeResult& probe = results.probes.emplace_back();
    probe.id = id;
    probe.call = call;
    return probe;
}

// The median of each benchmark's repetitions, or its one run when it was repeated once.
bool ReadBenchmarkJson(const std::string& path, std::map<std::string, PictureResults*>& byId,
                       AllResults& results, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the benchmark results";
        return false;
    }
    nlohmann::json document;
    try {
        in >> document;
    } catch (const nlohmann::json::exception& problem) {
        error = path + ": not benchmark results in JSON (" + problem.what() + ")";
        return false;
    }
    // Marks the run names whose median has been read; a name looked up for the first time starts
    // as false.
    std::map<std::string, bool> haveMedian;
    for (const auto& entry : document.value("benchmarks", nlohmann::json::array())) {
        std::string group, id, column;
        // Google Benchmark adds suffixes such as "_median" to "name", while "run_name" is the same
        // for a benchmark's repetitions and its aggregates.
        const std::string runName = entry.value("run_name", entry.value("name", std::string()));
        if (!SplitName(runName, group, id, column)) continue;
        // A failed run is recorded for the report and stores no time.
        if (entry.value("error_occurred", false)) {
            results.errors.push_back(runName + ": " + entry.value("error_message", std::string("failed")));
            continue;
        }
        const bool median = entry.value("run_type", "") == "aggregate" &&
                            entry.value("aggregate_name", "") == "median";
        const bool single = entry.value("run_type", "") == "iteration";
        // Single runs are stored until the median arrives and then replaced by it: repetitions of
        // 5, 7 and 6 ns are written in turn, then the median, 6. Once the median is in, further
        // single runs are ignored, so the order of the entries does not matter.
        if (!median && !(single && !haveMedian[runName])) continue;
        if (median) haveMedian[runName] = true;
        const double ns = ToNanoseconds(entry.value("real_time", 0.0), entry.value("time_unit", "ns"));
        // Probes are handled before the picture lookup because their ids name headers and not
        // pictures of the set.
        if (group == "probe") {
            ProbeResult& probe = ProbeOf(results, id, column);
            probe.ns = ns;
            for (const char* counter : {"header_bytes", "comment_bytes", "utf8_bytes"})
                if (entry.contains(counter)) probe.counters[counter] = entry[counter].get<double>();
            continue;
        }
        auto found = byId.find(id);
        // Results for a picture that is not in the list are passed over.
        if (found == byId.end()) continue;
        if (group == "decode") found->second->decodeNs[column] = ns;
        if (group == "encode") {
            found->second->encodeNs[column] = ns;
            if (column == "pi_best" && entry.contains("bytes"))
                found->second->piBestBytes = entry["bytes"].get<double>();
            if (column == "pi" && entry.contains("bytes"))
                found->second->piEncodeBytes = entry["bytes"].get<double>();
        }
    }
    return true;
}

// Lines of "id<TAB>name<TAB>value" into `field` of the picture named.
bool ReadTriples(const std::string& path, std::map<std::string, PictureResults*>& byId,
                 std::map<std::string, double> PictureResults::*field, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    std::string line;
    // The member pointer `field` lets this one loop fill either the memory or the tool times.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, name;
        double value = 0;
        // Extraction splits at any white space, so ids and names must not contain blanks. A line
        // without a number in third place, such as a heading, is skipped.
        if (!(fields >> id >> name >> value)) continue;
        auto found = byId.find(id);
        if (found != byId.end()) (found->second->*field)[name] = value;
    }
    return true;
}

}  // namespace

bool ReadResults(const std::string& setFolder, const std::string& resultsFolder,
                 AllResults& results, std::string& error) {
    std::vector<SetPicture> pictures;
    if (!ReadPictureSet(setFolder, pictures, error)) return false;
    results.pictures.clear();
    results.pictures.reserve(pictures.size());
    std::map<std::string, PictureResults*> byId;
    for (const SetPicture& picture : pictures) {
        PictureResults& row = results.pictures.emplace_back();
        row.picture = picture;
        // Only these five sizes come from files in the set; `piBestBytes` and `piEncodeBytes` are
        // taken from the encode benchmark's "bytes" counter.
        row.piBytes = SizeOf(PiPath(setFolder, picture));
        row.spngBytes = SizeOf(SpngPngPath(setFolder, picture));
        row.optipngBytes = SizeOf(OptipngPngPath(setFolder, picture));
        row.gifBytes = SizeOf(GifPath(setFolder, picture));
        row.gifsicleBytes = SizeOf(GifsiclePath(setFolder, picture));
    }
    // Pointers are taken once the vector is complete, and no row may be added while `byId` is in
    // use, since growth could move the rows.
    for (PictureResults& row : results.pictures) byId[row.picture.id] = &row;
    // The chain stops at the first file that cannot be read, so `error` names that one and
    // `results` stays partly filled.
    return ReadBenchmarkJson(resultsFolder + "/decode.json", byId, results, error) &&
           ReadBenchmarkJson(resultsFolder + "/encode.json", byId, results, error) &&
           ReadTriples(resultsFolder + "/memory.tsv", byId, &PictureResults::peakExtraBytes, error) &&
           ReadTriples(setFolder + "/tool_times.tsv", byId, &PictureResults::toolSeconds, error);
}

}  // namespace mirelbok::bench
