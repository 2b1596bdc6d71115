// pitool on a pseudo-terminal of its own, for the tests of what it draws there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace mirelbok::testing {

struct TerminalRun {
    int exitStatus = -1;     // -1 when it did not exit by itself
    bool signalled = false;  // it ended by a signal
    int signal = 0;
    std::string screen;      // everything written to the terminal, stdout and stderr together
};

// Runs pitool with stdin, stdout and stderr on a new pseudo-terminal `columns` wide and reads it
// to the end. `onOutput`, when given, is called with pitool's process and the screen so far
// after each read, so that a test can act on what has been drawn (send a signal, say).
TerminalRun RunOnTerminal(const std::vector<std::string>& args, int columns = 80,
                          const std::function<void(pid_t, const std::string&)>& onOutput = {});

}  // namespace mirelbok::testing
