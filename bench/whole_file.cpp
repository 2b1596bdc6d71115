// Whole files read into memory and written from it, on POSIX descriptors.
#include "bench/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirelbok::bench {
namespace {

// The text comes from errno as it stands at the call, so a failing step must build its message
// before ::close, which may change errno.
std::string SystemError(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

}  // namespace

// The size found by fstat fixes how much is read: bytes added to the file later are left out, and
// an empty file gives a buffer of size 0 and true. After a failed read `bytes` holds a partly
// filled buffer.
bool ReadWholeFile(const std::string& path, Buffer& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open the file");
        return false;
    }
    struct stat info {};
    // Opening a directory for reading succeeds, and pipes and devices have no st_size that tells
    // their length, so only regular files go on.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    bytes = Buffer::Uninitialised(static_cast<std::size_t>(info.st_size));
    std::size_t total = 0;
    while (total < bytes.size) {
        const ssize_t got = ::read(fd, bytes.data.get() + total, bytes.size - total);
        if (got < 0 && errno == EINTR) continue;
        // A count of 0 means the end came before the size fstat gave; errno says nothing then,
        // hence the fixed text.
        if (got <= 0) {
            error = got < 0 ? SystemError("cannot read the file") : "the file shrank while it was read";
            ::close(fd);
            return false;
        }
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return true;
}

// An existing file is emptied at the open, so a failure later leaves a shortened file in its
// place.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError("cannot create the file");
        return false;
    }
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + total, bytes.size() - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = SystemError("cannot write the file");
            ::close(fd);
            return false;
        }
        total += static_cast<std::size_t>(put);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) {
        error = SystemError("cannot write the file");
        return false;
    }
    return true;
}

}  // namespace mirelbok::bench
