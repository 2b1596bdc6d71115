// Standard input and output as pitool's files: descriptors named by number, the terminal check
// and writes that report a closed pipe.
#include "tools/pitool/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace mirelbok::pitool {
namespace {

// The descriptor number at the end of `path` after `prefix`, or -1.
int NumberAfter(const std::string& path, const std::string& prefix) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() - prefix.size() > 9)
        return -1;
    int number = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        number = number * 10 + (path[i] - '0');
    }
    return number;
}

}  // namespace

const char* const kConvertFormatHelp =
    "png or bmp: the format to write, whatever OUTPUT's name says; needed when OUTPUT is - "
    "(standard output); for many files, the outputs' format and extension (default png)";
const char* const kComposeFormatHelp =
    "png or bmp: the format to write, whatever OUTPUT's name says; needed when OUTPUT is - "
    "(standard output)";
const char* const kEncodeFormatHelp =
    "pi: write the PI file also under a name that does not end in .pi; needed when OUTPUT is "
    "- (standard output)";

std::string ShownInputName(const std::string& name) {
    return IsStandardStream(name) ? "standard input" : name;
}

std::string ShownOutputName(const std::string& name) {
    return IsStandardStream(name) ? "standard output" : name;
}

int DuplicateNamedDescriptor(const std::string& path) {
    int number = -1;
    if (IsStandardStream(path) || path == "/dev/stdin") number = STDIN_FILENO;
    if (number < 0) number = NumberAfter(path, "/dev/fd/");
    if (number < 0) number = NumberAfter(path, "/proc/self/fd/");
    if (number < 0) return -1;
    return ::fcntl(number, F_DUPFD_CLOEXEC, 0);
}

bool StandardOutputTakesPictures(std::string& reason) {
    if (!::isatty(STDOUT_FILENO)) return true;
    reason = "is a terminal; a picture is not written to one (send it into a pipe or a file, "
             "e.g. '> picture.png')";
    return false;
}

bool WriteStandardOutput(std::span<const std::uint8_t> bytes, std::string& reason) {
    // A closed pipe would otherwise end the process by SIGPIPE, with no message and a status
    // a script can easily miss; ignored, the write fails with EPIPE and is reported.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor handed over non-blocking: wait until the reader makes room.
            pollfd ready{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (put < 0) {
            reason = errno == EPIPE
                         ? "cannot write the picture: the reader of the pipe went away before "
                           "it was written in full (Broken pipe)"
                         : std::string("cannot write the picture (") + std::strerror(errno) + ")";
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace mirelbok::pitool
