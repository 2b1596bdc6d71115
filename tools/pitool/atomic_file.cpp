// Writing through a temporary file and rename(2), which replaces the target in one step.
#include "tools/pitool/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mirelbok::pitool {
namespace {

std::string SystemError(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes, std::string& reason) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            reason = SystemError("cannot write the file", errno);
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

// Makes the rename itself durable; a directory that cannot be synced (some file systems
// refuse) does not undo a file that is already complete in place.
void SyncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool makeFolders = false;

// Makes the folders above `path` that are missing. Files written at once on other threads may
// be making the same ones: a folder that exists by the time it is made is as good.
bool MakeFoldersAbove(const std::string& path, std::string& reason) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) continue;
        reason = SystemError(("cannot make the folder " + folder).c_str(), errno);
        return false;
    }
    return true;
}

}  // namespace

void MakeMissingOutputFolders(bool make) { makeFolders = make; }

// umask can only be read by setting it, and it is the whole process's: it is read once, on the
// first call, which a batch makes before its threads start, so that files and folders made on
// other threads never see it changed and put back.
unsigned NewFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

AtomicOutput::~AtomicOutput() {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
}

bool BeginOutput(const std::string& path, AtomicOutput& output, std::string& reason) {
    output.path = path;
    output.directory = DirectoryOf(path);
    // A hidden name beside the target: the same file system, so rename cannot fail for
    // crossing devices, and out of sight of listings while it is being written.
    const std::string pattern = output.directory + "/." + NameOf(path) + ".tmp-XXXXXX";
    std::vector<char> temporary;
    const auto make = [&] {
        temporary.assign(pattern.begin(), pattern.end());
        temporary.push_back('\0');
        return ::mkstemp(temporary.data());
    };
    int fd = make();
    if (fd < 0 && errno == ENOENT && makeFolders) {
        if (!MakeFoldersAbove(path, reason)) return false;
        fd = make();
    }
    if (fd < 0) {
        reason = SystemError(("cannot create a file in " + output.directory).c_str(), errno);
        return false;
    }
    output.fd = fd;
    output.temporary = temporary.data();
    return true;
}

bool WriteOutput(AtomicOutput& output, std::span<const std::uint8_t> bytes, std::string& reason) {
    return WriteAll(output.fd, bytes, reason);
}

bool CommitOutput(AtomicOutput& output, std::string& reason) {
    bool ok = true;
    if (::fchmod(output.fd, NewFileMode()) != 0) {
        reason = SystemError("cannot set the file's permissions", errno);
        ok = false;
    }
    if (ok && ::fsync(output.fd) != 0) {
        reason = SystemError("cannot flush the file to disk", errno);
        ok = false;
    }
    const int closed = ::close(output.fd);
    output.fd = -1;
    if (closed != 0 && ok) {
        reason = SystemError("cannot finish writing the file", errno);
        ok = false;
    }
    if (ok && ::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
        reason = SystemError("cannot put the file in place", errno);
        ok = false;
    }
    if (!ok) return false;  // the destructor removes the temporary file
    output.temporary.clear();
    SyncDirectory(output.directory);
    return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& reason) {
    AtomicOutput output;
    return BeginOutput(path, output, reason) && WriteOutput(output, bytes, reason) &&
           CommitOutput(output, reason);
}

}  // namespace mirelbok::pitool
