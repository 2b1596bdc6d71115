// The file table behind the 16-bit file handles, on POSIX descriptors, shared by every thread.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace mirelbok {
namespace {

struct FileTable {
    std::mutex mutex;
    std::vector<int> descriptors;  // handle h lives in descriptors[h - 1]; -1 when free
    int openCount = 0;
    std::atomic<long> failPast{-1};  // SetFileReadFailure's offset; -1: reads never fail
};

FileTable& Table() {
    static FileTable table;
    return table;
}

constexpr std::size_t kMaxHandles = 0x7FFF;  // the positive 16-bit values

int Descriptor(HFILE handle) {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (handle <= 0 || static_cast<std::size_t>(handle) > table.descriptors.size()) return -1;
    return table.descriptors[handle - 1];
}

// Reads until `count` bytes are in or the file ends, so that a pipe or a signal never makes a
// short read look like the end of the file.
long ReadFully(int fd, void* buffer, long count) {
    long total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t got = ::read(fd, out + total, static_cast<std::size_t>(count - total));
        if (got < 0) {
            if (errno == EINTR) continue;
            return total > 0 ? total : -1;
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace

HFILE _lopen(const char* path, int mode) {
    if (!path || mode != OF_READ) return HFILE_ERROR;
    // Only regular files are pictures. Opening a FIFO would wait for a writer, and reading a
    // device or a folder could wait forever or fail on every call, so the open does not block
    // and anything else is refused before it is read.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return HFILE_ERROR;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return HFILE_ERROR;
    }
    // Reads of the regular file then behave as on a descriptor opened without O_NONBLOCK.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return HFILE_ERROR;
    }

    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::size_t slot = 0;
    while (slot < table.descriptors.size() && table.descriptors[slot] != -1) ++slot;
    if (slot == table.descriptors.size()) {
        if (slot >= kMaxHandles) {
            ::close(fd);
            return HFILE_ERROR;
        }
        table.descriptors.push_back(-1);
    }
    table.descriptors[slot] = fd;
    ++table.openCount;
    return static_cast<HFILE>(slot + 1);
}

UINT _lread(HFILE file, void* buffer, UINT count) {
    int fd = Descriptor(file);
    if (fd < 0) return static_cast<UINT>(HFILE_ERROR);
    if (const long failPast = Table().failPast.load(); failPast >= 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || at + static_cast<off_t>(count) > failPast) return static_cast<UINT>(HFILE_ERROR);
    }
    long got = ReadFully(fd, buffer, count);
    return got < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(got);
}

LONG _hread(HFILE file, void* buffer, LONG count) {
    int fd = Descriptor(file);
    if (fd < 0 || count < 0) return -1;
    return static_cast<LONG>(ReadFully(fd, buffer, count));
}

HFILE _lclose(HFILE file) {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (file <= 0 || static_cast<std::size_t>(file) > table.descriptors.size() ||
        table.descriptors[file - 1] == -1)
        return HFILE_ERROR;
    ::close(table.descriptors[file - 1]);
    table.descriptors[file - 1] = -1;
    --table.openCount;
    return 0;
}

void SetFileReadFailure(long offset) { Table().failPast.store(offset); }

int OpenFileCount() {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.openCount;
}

}  // namespace mirelbok
