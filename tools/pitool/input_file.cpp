// Opening an input file once and reading it through the C library, so that errno gives the
// reason of the very call that failed.
#include "tools/pitool/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

std::string CannotOpen(int error) {
    return std::string("cannot open the file (") + std::strerror(error) + ")";
}

// One read of up to `max` bytes, again when a signal interrupts it: the count, 0 at the end,
// -1 with errno set when it fails.
ssize_t ReadOnce(int fd, std::uint8_t* into, std::size_t max) {
    for (;;) {
        const ssize_t got = ::read(fd, into, max);
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input may be handed over non-blocking; its flags are shared with
            // whoever else holds it, so pitool waits for data instead of changing them.
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (errno != EINTR) return got;
    }
}

// Takes over `fd` and checks that it is something that ends: a regular file, a pipe or a
// socket, not a folder, a terminal or another device.
bool TakeDescriptor(int fd, InputFile& file, std::string& reason) {
    file.fd = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        reason = CannotOpen(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = "is a directory, not a PI file";
        return false;
    }
    if (S_ISCHR(status.st_mode) && ::isatty(fd)) {
        reason = "is a terminal; pitool reads pictures, not typing (send one into a pipe, "
                 "e.g. '< picture.pi', or name a file)";
        return false;
    }
    // A device may never end or never answer; a regular file, a pipe and a socket always end.
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) {
        reason = "is not a regular file or a pipe";
        return false;
    }
    if (S_ISREG(status.st_mode)) file.size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// Reads while `bytes` holds fewer than `limit` bytes and the file goes on.
bool ReadWhileBelow(InputFile& file, std::size_t limit, std::vector<std::uint8_t>& bytes,
                    std::string& reason) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    while (bytes.size() < limit) {
        const std::size_t filled = bytes.size();
        const std::size_t want = std::min(kChunk, limit - filled);
        bytes.resize(filled + want);
        const std::size_t got = ReadInput(&file, bytes.data() + filled, want);
        bytes.resize(filled + got);
        if (file.readError != 0) {
            reason = ReadFailure(file);
            return false;
        }
        if (got == 0) break;
    }
    return true;
}

}  // namespace

InputFile::~InputFile() {
    if (fd >= 0) ::close(fd);
}

bool OpenInput(const std::string& path, InputFile& file, std::string& reason) {
    // "-" is standard input as pitool was given it: read from where it stands, never reopened.
    if (IsStandardStream(path)) {
        const int fd = DuplicateNamedDescriptor(path);
        if (fd < 0) {
            reason = errno == EBADF ? "standard input is closed" : CannotOpen(errno);
            return false;
        }
        return TakeDescriptor(fd, file, reason);
    }
    // Not blocking: a FIFO that no one writes to would hold the open until someone did. Opened
    // so, it reads as an empty file instead.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A socket cannot be opened through its name under /proc, which is what /dev/stdin and
    // /dev/fd/N are: such a name is taken as the descriptor it stands for.
    if (fd < 0 && errno == ENXIO) {
        const int named = DuplicateNamedDescriptor(path);
        if (named >= 0) return TakeDescriptor(named, file, reason);
        errno = ENXIO;
    }
    if (fd < 0) {
        reason = CannotOpen(errno);
        return false;
    }
    if (!TakeDescriptor(fd, file, reason)) return false;
    // Reads then wait for a pipe's writer as they would on a descriptor opened blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = CannotOpen(errno);
        return false;
    }
    return true;
}

bool ReadUpTo(InputFile& file, std::size_t limit, std::vector<std::uint8_t>& bytes,
              std::string& reason) {
    bytes.clear();
    return ReadWhileBelow(file, limit, bytes, reason);
}

bool LookAhead(InputFile& file, std::size_t count, std::vector<std::uint8_t>& head,
               std::string& reason) {
    head.assign(count, 0);
    head.resize(ReadFully(file, head.data(), count));
    if (file.readError != 0) {
        reason = ReadFailure(file);
        return false;
    }
    file.ahead = head;
    file.aheadGiven = 0;
    return true;
}

std::size_t ReadInput(void* user, std::uint8_t* into, std::size_t max) {
    auto& file = *static_cast<InputFile*>(user);
    if (file.aheadGiven < file.ahead.size() && max > 0) {
        const std::size_t count = std::min(max, file.ahead.size() - file.aheadGiven);
        std::memcpy(into, file.ahead.data() + file.aheadGiven, count);
        file.aheadGiven += count;
        return count;
    }
    if (file.readError != 0 || max == 0) return 0;
    const ssize_t got = ReadOnce(file.fd, into, max);
    if (got < 0) {
        file.readError = errno;
        return 0;
    }
    file.bytesRead += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

std::size_t ReadFully(InputFile& file, std::uint8_t* into, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const std::size_t got = ReadInput(&file, into + total, count - total);
        if (got == 0) break;
        total += got;
    }
    return total;
}

std::string ReadFailure(const InputFile& file) {
    return std::string("cannot read the file (") + std::strerror(file.readError) + ")";
}

}  // namespace mirelbok::pitool
