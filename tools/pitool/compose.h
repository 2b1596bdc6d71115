// `pitool compose`: PI files laid one over another on the viewer's DIRECT canvas.
#pragma once

#include <string>
#include <vector>

namespace mirelbok::pitool {

// Draws every file of `inputs` ("-": standard input, at most once), in order, into a blank
// 640 x 480 canvas exactly as the viewer's DIRECT mode does, and writes the canvas to
// `output` ("-": standard output) as PNG or BMP, by `format` ("png" or "bmp") when it is given,
// else by the output's extension. Returns the exit status, kExitIncomplete when a picture was
// cut short. Every input is tried, and each one that gives no picture is reported on stderr;
// then no output is written.
int RunCompose(const std::string& output, const std::vector<std::string>& inputs,
               const std::string& format = {});

}  // namespace mirelbok::pitool
