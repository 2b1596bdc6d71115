// Starting pitool with pipes, sockets and pseudo-terminals on its standard streams, and
// feeding and draining them from one poll loop so that neither side waits on the other.
#include "tests/tools/stream_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace mirelbok::testing {
namespace {

// A run that has not ended by then is stuck (reading a terminal nobody types on, say): it is
// killed, and the test fails, rather than the suite hanging.
constexpr int kStuckAfterMilliseconds = 60'000;

void CloseIf(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pseudo-terminal: the master end for this process, the slave end for the child.
bool OpenTerminal(int& master, int& slave) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return false;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave >= 0;
}

// Reads what is there into `into`; false once the other end is gone (an end of file, or EIO
// from a terminal whose slave has closed).
bool Drain(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

StreamRun Run(const std::string& program, const std::vector<std::string>& args,
              const StreamSetting& setting, const std::vector<std::string>& extraEnvironment) {
    StreamRun run;
    // Writing the input to a pitool that has stopped reading must fail here, not end the test.
    ::signal(SIGPIPE, SIG_IGN);

    int childIn = -1, feed = -1;    // the child's stdin, and the end this process writes to
    int childOut = -1, drain = -1;  // the child's stdout, and the end this process reads
    int errRead = -1, errWrite = -1;
    int fds[2];
    switch (setting.in) {
        case InputKind::Pipe:
        case InputKind::NonBlockingPipe:
            if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
            childIn = fds[0];
            feed = fds[1];
            if (setting.in == InputKind::NonBlockingPipe)
                ::fcntl(childIn, F_SETFL, ::fcntl(childIn, F_GETFL) | O_NONBLOCK);
            break;
        case InputKind::Socket:
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                ADD_FAILURE() << "socketpair";
            childIn = fds[0];
            feed = fds[1];
            break;
        case InputKind::File:
            childIn = ::open(setting.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
            if (childIn < 0) ADD_FAILURE() << "cannot open " << setting.inputFile;
            break;
        case InputKind::Terminal: {
            int master = -1;
            if (!OpenTerminal(master, childIn)) ADD_FAILURE() << "cannot open a pseudo-terminal";
            feed = master;  // kept open, never written: nothing is typed
            break;
        }
    }
    switch (setting.out) {
        case OutputKind::Pipe:
            if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
            drain = fds[0];
            childOut = fds[1];
            break;
        case OutputKind::ClosedPipe:
            if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
            ::close(fds[0]);
            childOut = fds[1];
            break;
        case OutputKind::Terminal:
            if (!OpenTerminal(drain, childOut)) ADD_FAILURE() << "cannot open a pseudo-terminal";
            break;
    }
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    errRead = fds[0];
    errWrite = fds[1];

    // Everything the child needs is made before the fork: after it, it only calls what is safe
    // in a child of a process that may have threads.
    std::vector<std::string> copies;
    copies.push_back(program);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** at = environ; *at; ++at) variables.push_back(*at);
    variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const char* folder = setting.workingFolder.empty() ? nullptr : setting.workingFolder.c_str();

    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(childIn, 0) < 0 || ::dup2(childOut, 1) < 0 || ::dup2(errWrite, 2) < 0)
            ::_exit(126);
        if (folder && ::chdir(folder) != 0) ::_exit(126);
        // An ignored signal stays ignored across exec; a shell starts programs with the default.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &standard, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CloseIf(childIn);
    CloseIf(childOut);
    CloseIf(errWrite);
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << program;
        CloseIf(feed);
        CloseIf(drain);
        CloseIf(errRead);
        return run;
    }

    const bool typing = setting.in != InputKind::Terminal && setting.in != InputKind::File;
    if (feed >= 0 && typing) ::fcntl(feed, F_SETFL, ::fcntl(feed, F_GETFL) | O_NONBLOCK);
    if (drain >= 0) ::fcntl(drain, F_SETFL, ::fcntl(drain, F_GETFL) | O_NONBLOCK);
    ::fcntl(errRead, F_SETFL, ::fcntl(errRead, F_GETFL) | O_NONBLOCK);

    // The non-blocking pipe gets its first half at once and the rest once the first is gone
    // and pitool has had a moment to find the pipe empty.
    const std::size_t firstPart =
        setting.in == InputKind::NonBlockingPipe ? setting.input.size() / 2 : setting.input.size();
    std::size_t fed = 0;
    std::chrono::steady_clock::time_point drainedAt{};
    std::string out;
    const auto started = std::chrono::steady_clock::now();
    while (drain >= 0 || errRead >= 0) {
        if (typing && feed >= 0 && fed == setting.input.size()) CloseIf(feed);
        bool waiting = false;
        if (typing && feed >= 0 && fed == firstPart) {
            int queued = 0;
            ::ioctl(feed, FIONREAD, &queued);
            const auto now = std::chrono::steady_clock::now();
            if (queued != 0) drainedAt = {};
            else if (drainedAt == std::chrono::steady_clock::time_point{}) drainedAt = now;
            waiting = queued != 0 || now - drainedAt < std::chrono::milliseconds(50);
        }
        pollfd watched[3];
        int count = 0;
        const bool writing = typing && feed >= 0 && !waiting;
        if (writing) watched[count++] = {feed, POLLOUT, 0};
        if (drain >= 0) watched[count++] = {drain, POLLIN, 0};
        if (errRead >= 0) watched[count++] = {errRead, POLLIN, 0};
        ::poll(watched, static_cast<nfds_t>(count), waiting ? 5 : 1000);
        if (writing) {
            const std::size_t end = fed < firstPart ? firstPart : setting.input.size();
            const ssize_t put = ::write(feed, setting.input.data() + fed, end - fed);
            if (put > 0) fed += static_cast<std::size_t>(put);
            if (put < 0 && errno != EAGAIN && errno != EINTR) CloseIf(feed);  // pitool stopped
        }
        if (drain >= 0 && !Drain(drain, out)) CloseIf(drain);
        if (errRead >= 0 && !Drain(errRead, run.err)) CloseIf(errRead);
        if (std::chrono::steady_clock::now() - started >
            std::chrono::milliseconds(kStuckAfterMilliseconds)) {
            ADD_FAILURE() << program << " did not end; killed";
            ::kill(child, SIGKILL);
            break;
        }
    }
    CloseIf(feed);
    CloseIf(drain);
    CloseIf(errRead);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out.assign(out.begin(), out.end());
    return run;
}

}  // namespace

StreamRun RunPitoolStreams(const std::vector<std::string>& args, const StreamSetting& setting) {
    return Run(PITOOL_PATH, args, setting, {});
}

StreamRun RunShell(const std::string& script, const std::vector<std::string>& args,
                   const StreamSetting& setting) {
    std::vector<std::string> shellArgs{"-c", script, "sh"};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return Run("/bin/sh", shellArgs, setting, {std::string("PITOOL=") + PITOOL_PATH});
}

}  // namespace mirelbok::testing
