// Where a command's outputs go: one file named by -o or by the second of two names, or many
// files under -o DIR or beside their inputs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// What the command line asks for.
struct OutputChoice {
    enum class Form { kOneFile, kMany, kRefused } form = Form::kMany;
    std::string input;                  // kOneFile: the one input
    std::string output;                 // kOneFile: the file to write
    std::optional<std::string> folder;  // kMany: -o DIR; none: outputs beside their inputs
    std::string problem;                // kRefused: the usage error, naming the fix
};

// What a command tells about names it could write.
struct OutputNaming {
    std::string command;  // "convert" or "encode", for the messages
    // Whether a second of exactly two names, which is no folder, is the output: it is "-",
    // ends in a picture extension the command owns, or does not exist.
    std::function<bool(const std::string&)> secondIsOutput;
    // Whether a name has the extension of a file the command writes (.png, .bmp; .pi).
    std::function<bool(const std::string&)> hasOutputExtension;
};

// `files` are the positional names and `output` the -o value. With -o and one input that is no
// folder, -o names the output file unless it is an existing folder or ends in '/'; otherwise it
// names the folder the outputs go into (made when missing), and a name that can only be a file
// (one that exists, "-", or one ending in an extension the command writes) is refused. Without
// -o, two names of which the second is an output are the one-file form; any other names are
// all inputs: a folder among them, typed or from a glob, is read, never written into.
OutputChoice ChooseOutputs(const std::vector<std::string>& files,
                           const std::optional<std::string>& output, const OutputNaming& naming);

}  // namespace mirelbok::pitool
