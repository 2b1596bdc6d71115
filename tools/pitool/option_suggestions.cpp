// Checks of numeric values and the nearest long option to a mistyped one.
#include "tools/pitool/option_suggestions.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace mirelbok::pitool {
namespace {

// Turns a refused command line into words that name the bad value or the mistyped option.
// WholeNumberIn builds the refusal around this marker, and UsageErrorText looks for the same
// marker to recognise that refusal inside CLI11's text, so both must go on using it. Separately,
// UnknownLongOption finds a word that the command does not have, and NearestLongOption picks a
// replacement for such a word; both compare names with their leading dashes and without any
// "=value".
constexpr const char* kTakesMarker = " takes ";

// The least number of letters added, dropped, changed or swapped with the next that turns
// `a` into `b` (the optimal string alignment distance).
std::size_t EditDistance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbouring letters in the wrong order cost one edit, not two changes: "--hlep"
            // is 1 away from "--help".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

std::vector<std::string> LongNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

std::string WithoutValue(const std::string& word) { return word.substr(0, word.find('=')); }

}  // namespace

CLI::Validator WholeNumberIn(const std::string& flag, const std::string& what, unsigned low,
                             unsigned high) {
    // The lambda copies its captures because the validator outlives this call. An empty result
    // tells CLI11 that the value is accepted.
    return CLI::Validator(
        [flag, what, low, high](std::string& value) -> std::string {
            unsigned number = 0;
            const char* end = value.data() + value.size();
            const auto [stop, error] = std::from_chars(value.data(), end, number);
            // from_chars stops at the first character that is no digit, so "12k" fails on stop ==
            // end; "-1" and a number too large for unsigned fail on error.
            if (!value.empty() && error == std::errc() && stop == end && number >= low &&
                number <= high)
                return "";
            return flag + kTakesMarker + what + ", " + std::to_string(low) + " to " +
                   std::to_string(high) + ": '" + value + "'";
        },
        "", "WholeNumberIn");
}

std::string UsageErrorText(const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::size_t colon = text.find(": -");
    // For "--jobs: -j takes ..." the cut at colon + 2 leaves "-j takes ...". The marker must come
    // after the colon, or another error that merely contains ": -" would lose its start.
    if (colon != std::string::npos && text.find(kTakesMarker, colon) != std::string::npos &&
        text.compare(0, 1, "-") == 0)
        return text.substr(colon + 2);
    return text;
}

std::string NearestLongOption(const CLI::App& command, const std::string& typed) {
    const std::string word = WithoutValue(typed);
    std::string best;
    std::size_t bestDistance = 3;  // more than two edits away is no suggestion
    std::vector<std::string> beginnings;
    for (const std::string& name : LongNames(command)) {
        if (name.size() > word.size() && name.compare(0, word.size(), word) == 0)
            beginnings.push_back(name);
        const std::size_t distance = EditDistance(word, name);
        // Strictly less, so of two names equally near the first one listed wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    // A near spelling goes before a beginning, which is used only when no name is within two
    // edits.
    if (!best.empty()) return best;
    // "--rec" begins only "--recursive"; a word that begins several says nothing.
    return word.size() > 3 && beginnings.size() == 1 ? beginnings.front() : "";
}

std::string UnknownLongOption(const CLI::App& command, int argc, char** argv) {
    const std::vector<std::string> names = LongNames(command);
    bool seenCommand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!seenCommand) {
            // The command's own name is passed over too; checking starts with the word after it.
            seenCommand = word == command.get_name();
            continue;
        }
        if (word == "--") return "";
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) continue;
        // The word is returned as typed, with any "=value" still on it.
        if (std::find(names.begin(), names.end(), WithoutValue(word)) == names.end()) return word;
    }
    return "";
}

}  // namespace mirelbok::pitool
