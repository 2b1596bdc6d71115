// pitool on a pseudo-terminal: forkpty, read until the child closes its side, wait for it.
#include "tests/tools/terminal_run.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace mirelbok::testing {

// The screen is drained before the child is waited for, since a child blocked on a full terminal
// buffer would never exit.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, int columns,
                          const std::function<void(pid_t, const std::string&)>& onOutput) {
    // argv points into these strings, so they must stay unchanged until the exec; building both
    // before the fork leaves the child nothing to allocate.
    std::vector<std::string> copies{PITOOL_PATH};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    TerminalRun run;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal";
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            run.screen.append(buffer, static_cast<std::size_t>(got));
            // The child has not been waited for yet, so its process id is still its own and a
            // signal sent from here cannot reach another process.
            if (onOutput) onOutput(child, run.screen);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed its side
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGINT gives exitStatus -1, signalled true and signal 2; 127 can also mean
    // that the exec failed.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signalled = WIFSIGNALED(status);
    run.signal = run.signalled ? WTERMSIG(status) : 0;
    return run;
}

}  // namespace mirelbok::testing
