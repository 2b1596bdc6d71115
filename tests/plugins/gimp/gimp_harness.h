// Running the real GIMP in batch mode on Script-Fu with the plug-in installed in a scratch
// HOME, and reading what comes out: the script's result lines, PNG files, pitool's view.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirelbok::gimp_testing {

using Bytes = std::vector<std::uint8_t>;

struct ProcessResult {
    int exitCode = -1;   // the program's exit status; 128 + N when signal N ended it
    std::string out;
    std::string err;
};

// Runs `argv` with `environment` added to this process's, its output kept.
ProcessResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);

// A Scheme string literal of `text`.
std::string SchemeString(const std::string& text);

// One line a script wrote with (say ...): its words, split at spaces. A failed call's line
// ends in the sentence GIMP reported, kept whole as `message`.
struct ResultLine {
    std::vector<std::string> words;
    std::string message;
};

// A scratch HOME (mktemp -d under /tmp) whose GIMP finds the plug-in built with the tests,
// removed at the end.
class GimpSession {
public:
    GimpSession();
    ~GimpSession();
    GimpSession(const GimpSession&) = delete;
    GimpSession& operator=(const GimpSession&) = delete;

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs GIMP once on `script` after the helpers every script uses:
    //   (say item ...)     writes one result line of the items, displayed
    //   (try thunk)        the thunk's value, or (failed "sentence") when a call fails
    //   (failed? value)    whether a try failed
    //   (hex vector)       the bytes as hex digits
    //   (load-pi path)     try of gimp-file-load
    // and collects the result lines by their first word.
    ProcessResult Run(const std::string& script);
    const std::multimap<std::string, ResultLine>& results() const { return results_; }
    // The one line whose first two words are `kind` and `name`; fails the test when missing.
    ResultLine Result(const std::string& kind, const std::string& name) const;

private:
    std::string dir_;
    std::multimap<std::string, ResultLine> results_;
};

// What GIMP's own PNG export wrote, read back with libspng as RGBA.
struct RgbaPicture {
    std::uint32_t width = 0, height = 0;
    Bytes pixels;   // red, green, blue, alpha per pixel, top row first
};
bool ReadPngRgba(const std::string& path, RgbaPicture& picture, std::string& error);

// An 8-bit indexed PNG of the indices and colours (red, green, blue per entry).
Bytes MakeIndexedPng(std::uint32_t width, std::uint32_t height, const Bytes& indices,
                     const Bytes& palette);

// pitool's runs: `pitool info` as its "key: value" lines, and `pitool convert` to PNG read
// back as RGBA.
std::map<std::string, std::string> PitoolInfo(const std::string& file);
bool PitoolConvert(const std::string& file, const std::string& png, RgbaPicture& picture,
                   std::string& error);

std::string HexBytes(const std::uint8_t* bytes, std::size_t size);

}  // namespace mirelbok::gimp_testing
