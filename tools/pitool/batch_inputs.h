// The files a command given several inputs works on: named files, folders listed (with -r,
// their subfolders too), and the output each one gets.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// One file of a batch.
struct BatchItem {
    std::string input;
    std::string output;   // empty when the command writes no file (info)
    std::string problem;  // set when the file cannot be worked on at all, found while planning
                          // (an unreadable folder, an output that another input also gets)
};

struct BatchPlanRequest {
    std::vector<std::string> inputs;          // as given: files and folders
    std::optional<std::string> outputFolder;  // -o DIR; without it, outputs go beside inputs
    bool recursive = false;                   // -r: folders' subfolders too
    std::string extension;                    // of the outputs, with the dot; empty: none
    std::vector<std::string> folderExtensions;  // the names taken from folders end in one of
                                                // these (any case); named files always count
};

// The items, in the order given, each folder's files sorted by name. Hidden names (a leading
// dot) in folders are passed over. A file found in folder F is written at its place under F
// within DIR, so -r keeps the layout of the subfolders.
std::vector<BatchItem> PlanBatch(const BatchPlanRequest& request);

// "NAME.EXT" for `path`'s name with its extension (from the last dot, when that is not the
// first character) replaced by `extension`.
std::string WithExtension(const std::string& name, const std::string& extension);

// Whether `path` names an existing folder (or a link to one).
bool IsFolder(const std::string& path);

}  // namespace mirelbok::pitool
