// `pitool thumbnail`: a PI file shrunk into a square and written as a PNG with the
// freedesktop thumbnail keys, as the desktops' thumbnailers ask for (data/thumbnailers/).
#pragma once

#include <cstdint>
#include <string>

#include "tools/pitool/memory_cap.h"
#include "tools/pitool/thumbnail_scaler.h"

namespace CLI {
class App;
}

namespace mirelbok::pitool {

struct ThumbnailRequest {
    std::string input;
    std::string output;
    bool formatPng = false;  // --format png: a PNG whatever the name says
    std::uint32_t size = kDefaultThumbnailSize;
    std::uint64_t memoryCap = kDefaultMemoryCap;  // the most the whole thumbnail may take
};

// Adds the command and its options to pitool's command line, filling `request`.
CLI::App* AddThumbnailCommand(CLI::App& app, ThumbnailRequest& request);

// Decodes INPUT, shrinks it to fit SIZE x SIZE and writes OUTPUT in full or not at all.
// A picture whose data ends early gives the thumbnail of what it holds, with a warning, and
// exit status 0: thumbnailer hosts throw away the file of a command that fails. A picture with
// no rows gets none, and fails with its reason. Returns the exit status; failures are reported
// on stderr.
int RunThumbnail(const ThumbnailRequest& request);

}  // namespace mirelbok::pitool
