// Running pitool (or a shell pipeline around it) with real pipes, sockets or a terminal on its
// standard input and output, as a shell would start it: the bytes fed in, the bytes it wrote
// out, its stderr and how it ended.
#pragma once

#include <string>
#include <vector>

#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

enum class InputKind {
    Pipe,              // `input` written into a pipe, which is then closed
    NonBlockingPipe,   // the same, its reading end handed over non-blocking, `input` in two
                       // halves, the second once pitool has drained the first
    Socket,            // `input` written into one end of a socket pair, which is then closed
    File,              // the file `inputFile`, opened for reading
    Terminal,          // a pseudo-terminal on which nothing is typed
};

enum class OutputKind {
    Pipe,        // read to its end into StreamRun::out
    ClosedPipe,  // a pipe whose reading end is closed before pitool starts
    Terminal,    // a pseudo-terminal; what reaches it is read into StreamRun::out
};

struct StreamSetting {
    InputKind in = InputKind::Pipe;
    Bytes input;
    std::string inputFile;
    OutputKind out = OutputKind::Pipe;
    std::string workingFolder;  // empty: this process's
};

struct StreamRun {
    int exitStatus = -1;  // -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    Bytes out;
    std::string err;
};

// Runs pitool with `args`, SIGPIPE at its default as a shell leaves it.
StreamRun RunPitoolStreams(const std::vector<std::string>& args, const StreamSetting& setting);

// Runs `script` with /bin/sh -c, with `args` as $1, $2, ...; PITOOL in its environment is the
// pitool binary.
StreamRun RunShell(const std::string& script, const std::vector<std::string>& args,
                   const StreamSetting& setting);

}  // namespace mirelbok::testing
