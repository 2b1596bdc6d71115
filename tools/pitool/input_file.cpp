// Opening and reading input files through the C library, so that errno gives the reason.
#include "tools/pitool/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirelbok::pitool {
namespace {

std::string CannotOpen(int error) {
    return std::string("cannot open the file (") + std::strerror(error) + ")";
}

// An open descriptor for reading a regular file, or -1 with `reason` set.
int OpenRegularFile(const std::string& path, std::string& reason) {
    // Not blocking: opening a FIFO would wait for a writer before any check could refuse it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = CannotOpen(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        reason = CannotOpen(errno);
        ::close(fd);
        return -1;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = "is a directory, not a PI file";
        ::close(fd);
        return -1;
    }
    // The decoder reads regular files only; a FIFO or a device may never end or never answer.
    if (!S_ISREG(status.st_mode)) {
        reason = "is not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = CannotOpen(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool CheckReadable(const std::string& path, std::string& reason) {
    int fd = OpenRegularFile(path, reason);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool ReadFileHead(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& reason) {
    int fd = OpenRegularFile(path, reason);
    if (fd < 0) return false;
    bytes.resize(limit);
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = ::read(fd, bytes.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::string("cannot read the file (") + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return true;
}

}  // namespace mirelbok::pitool
