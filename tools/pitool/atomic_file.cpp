// Writing through an unnamed (O_TMPFILE) or hidden temporary file, put in place in one step.
#include "tools/pitool/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/pitool/interrupt_cleanup.h"

namespace mirelbok::pitool {
namespace {

// Enough for any chain a user makes, and the same limit the kernel keeps.
constexpr int kMostSymbolicLinks = 40;

std::string SystemError(const std::string& what, int error) {
    return what + " (" + std::strerror(error) + ")";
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

// `path` with each symbolic link replaced by what it points to, until a name that is not a
// link (or does not exist: a dangling link makes its target, as a shell's `>` does). False
// with `reason` set for a loop.
bool FollowLinks(const std::string& path, std::string& target, std::string& reason) {
    std::string name = path;
    for (int hops = 0; hops <= kMostSymbolicLinks; ++hops) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = name;
            return true;
        }
        std::vector<char> link(static_cast<std::size_t>(status.st_size) + 2);
        const ssize_t length = ::readlink(name.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            // Changed under us or unreadable: take the name as it is, and let the rename report.
            target = name;
            return true;
        }
        const std::string to(link.data(), static_cast<std::size_t>(length));
        name = to.front() == '/' ? to : DirectoryOf(name) + "/" + to;
    }
    reason = SystemError("cannot follow the symbolic link", ELOOP);
    return false;
}

// A fresh hidden name beside `target`, ".NAME.tmp-XXXXXX" with six random letters or digits.
std::string TemporaryName(const std::string& directory, const std::string& target) {
    static const char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No entropy to be had: a count of the names made and the process number still differ
        // per call, and O_EXCL or link(2) refuses a name that exists, so a clash costs a retry.
        static std::atomic<std::uint64_t> made{0};
        std::uint64_t mix = (made.fetch_add(1) + static_cast<std::uint64_t>(::getpid())) *
                            0x9E3779B97F4A7C15u;
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(mix >>= 8);
    }
    std::string name = directory + "/." + NameOf(target) + ".tmp-";
    for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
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

// Gives the new file the owner, group and permission bits of the one it replaces. Only root
// may give a file away, and a user only a group of their own: what the system refuses is left
// as the new file has it. The set-user and set-group bits follow only when the owner and group
// did, so that a file never gains them for someone else.
bool TakeOverOwnerAndMode(const AtomicOutput& output, std::string& reason) {
    struct stat made {};
    if (::fstat(output.fd, &made) != 0) {
        reason = SystemError("cannot set the file's permissions", errno);
        return false;
    }
    if (made.st_uid != output.owner || made.st_gid != output.group) {
        if (::fchown(output.fd, output.owner, output.group) != 0)
            ::fchown(output.fd, static_cast<uid_t>(-1), output.group);
        ::fstat(output.fd, &made);
    }
    const bool sameOwners = made.st_uid == output.owner && made.st_gid == output.group;
    const mode_t mode = output.mode & (sameOwners ? 07777 : 01777);
    if (::fchmod(output.fd, mode) != 0) {
        reason = SystemError("cannot set the file's permissions", errno);
        return false;
    }
    return true;
}

// Gives the unnamed file `fd` the name `name`. Through /proc any user may link a descriptor
// they hold; without /proc, AT_EMPTY_PATH does the same for a user with CAP_DAC_READ_SEARCH.
int LinkDescriptor(int fd, const std::string& name) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT) return -1;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    errno = error;
    return -1;
}

// Makes the new name durable; a directory that cannot be synced (some file systems refuse)
// does not undo a file that is already complete in place.
void SyncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Set once, before a batch starts its threads, and only read after that.
bool makeFolders = false;

thread_local const CommitHandoff* handingOff = nullptr;

// Makes the folders above `path` that are missing. Files written at once on other threads may
// be making the same ones: a folder that exists by the time it is made is as good.
bool MakeFoldersAbove(const std::string& path, std::string& reason) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) continue;
        reason = SystemError("cannot make the folder " + folder, errno);
        return false;
    }
    return true;
}

void DropTemporary(AtomicOutput& output) {
    if (!output.temporary.empty()) ::unlink(output.temporary.c_str());
    output.temporary.clear();
    ForgetTemporary(output.slot);
    output.slot = -1;
}

// A named temporary file, for file systems without O_TMPFILE. Its name goes into the signal
// handler's table before the file exists, so that there is no moment at which a signal could
// end pitool with the file made and its name unknown to the handler.
bool CreateNamedTemporary(AtomicOutput& output, std::string& reason) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        output.temporary = TemporaryName(output.directory, output.target);
        if (!BeginCreating()) {
            output.temporary.clear();
            reason = "interrupted";
            return false;
        }
        output.slot = RememberTemporary(output.temporary.c_str());
        // 0666 as for any new file: the kernel takes away the umask (or applies the
        // directory's default ACL), exactly as for a file made by open(O_CREAT).
        output.fd = ::open(output.temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (output.fd >= 0) {
            // On another thread a signal may have swept the table just before the file was
            // made: then nobody else removes it.
            const bool interrupted = Terminating();
            if (interrupted) DropTemporary(output);
            EndCreating();
            if (interrupted) {
                reason = "interrupted";
                return false;
            }
            return true;
        }
        const int error = errno;
        EndCreating();
        output.temporary.clear();
        DropTemporary(output);
        if (error != EEXIST) {
            reason = SystemError("cannot create a file in " + output.directory, error);
            return false;
        }
    }
    reason = SystemError("cannot create a file in " + output.directory, EEXIST);
    return false;
}

// Puts the complete unnamed file in place of the target. A new output is linked straight
// to its name. An existing one cannot be replaced by link(2), so the file gets a hidden name
// first and is renamed over it: for the span of that one rename(2) a named temporary file
// exists. SIGINT, SIGTERM and SIGHUP remove it even then (its name is in the handler's table
// before it is linked); only SIGKILL or the machine stopping between the link and the rename
// can leave it.
bool PlaceUnnamed(AtomicOutput& output, std::string& reason) {
    if (!output.existed) {
        if (LinkDescriptor(output.fd, output.target) == 0) return true;
        if (errno != EEXIST) {
            reason = SystemError("cannot put the file in place", errno);
            return false;
        }
        // Made by someone else meanwhile: replaced, as it would have been a moment later.
    }
    for (int attempt = 0;; ++attempt) {
        output.temporary = TemporaryName(output.directory, output.target);
        if (!BeginCreating()) {
            output.temporary.clear();
            reason = "interrupted";
            return false;
        }
        output.slot = RememberTemporary(output.temporary.c_str());
        if (LinkDescriptor(output.fd, output.temporary) == 0) break;
        const int error = errno;
        EndCreating();
        output.temporary.clear();
        DropTemporary(output);
        if (error != EEXIST || attempt == 100) {
            reason = SystemError("cannot put the file in place", error);
            return false;
        }
    }
    const bool interrupted = Terminating();
    if (interrupted) DropTemporary(output);
    EndCreating();
    if (interrupted) {
        reason = "interrupted";
        return false;
    }
    if (::rename(output.temporary.c_str(), output.target.c_str()) != 0) {
        reason = SystemError("cannot put the file in place", errno);
        DropTemporary(output);
        return false;
    }
    output.temporary.clear();
    DropTemporary(output);
    return true;
}

}  // namespace

void MakeMissingOutputFolders(bool make) { makeFolders = make; }

void HandOffCommits(const CommitHandoff* handoff) { handingOff = handoff; }

AtomicOutput::~AtomicOutput() {
    if (fd >= 0) ::close(fd);
    DropTemporary(*this);
}

bool BeginOutput(const std::string& path, AtomicOutput& output, std::string& reason) {
    output.path = path;
    if (!FollowLinks(path, output.target, reason)) return false;
    output.directory = DirectoryOf(output.target);
    struct stat folder {};
    if (makeFolders && ::stat(output.directory.c_str(), &folder) != 0 && errno == ENOENT &&
        !MakeFoldersAbove(output.target, reason))
        return false;

    struct stat status {};
    output.existed = ::stat(output.target.c_str(), &status) == 0;
    if (output.existed) {
        if (S_ISDIR(status.st_mode)) {
            reason = SystemError("cannot put the file in place", EISDIR);
            return false;
        }
        // A device or a FIFO is not a file to be replaced; rename(2) would put a picture in
        // place of /dev/something.
        if (!S_ISREG(status.st_mode)) {
            reason = "is not a regular file, and pitool replaces only regular files";
            return false;
        }
        // As cp and any program that opens the file for writing: a file the user may not
        // write is refused, although the folder would let a rename replace it.
        if (::faccessat(AT_FDCWD, output.target.c_str(), W_OK, AT_EACCESS) != 0) {
            reason = SystemError("cannot write the file", errno);
            return false;
        }
        output.mode = status.st_mode & 07777;
        output.owner = status.st_uid;
        output.group = status.st_gid;
    }

    // Unnamed in the target's directory, so that the link or rename stays on one file system.
    // A file system or kernel without O_TMPFILE says EOPNOTSUPP, EISDIR (O_TMPFILE holds
    // O_DIRECTORY, which an old kernel takes alone) or EINVAL; then a named file does.
    if (std::getenv(kNamedTemporaryHook) == nullptr) {
        output.fd = ::open(output.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (output.fd >= 0) {
            output.unnamed = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            reason = SystemError("cannot create a file in " + output.directory, errno);
            return false;
        }
    }
    if (!output.unnamed && !CreateNamedTemporary(output, reason)) return false;
    // Before any byte is written, so that the contents of a file kept from other users are
    // never readable by them, not even while it is being made.
    return !output.existed || TakeOverOwnerAndMode(output, reason);
}

bool WriteOutput(AtomicOutput& output, std::span<const std::uint8_t> bytes, std::string& reason) {
    return WriteAll(output.fd, bytes, reason);
}

bool CommitOutput(AtomicOutput& output, std::string& reason) {
    // On disk before it takes the output's place, so that a crash of the machine leaves the
    // old file or the whole new one, never an empty or short file under the output's name.
    if (::fsync(output.fd) != 0) {
        reason = SystemError("cannot flush the file to disk", errno);
        return false;  // the destructor closes and removes the temporary file
    }
    if (output.unnamed) {
        if (!PlaceUnnamed(output, reason)) return false;
        const int closed = ::close(output.fd);
        output.fd = -1;
        if (closed != 0) {
            // In place and synced already; a late error of close(2) cannot take that back.
            reason = SystemError("cannot finish writing the file", errno);
            return false;
        }
    } else {
        const int closed = ::close(output.fd);
        output.fd = -1;
        if (closed != 0) {
            reason = SystemError("cannot finish writing the file", errno);
            return false;
        }
        if (::rename(output.temporary.c_str(), output.target.c_str()) != 0) {
            reason = SystemError("cannot put the file in place", errno);
            return false;
        }
        output.temporary.clear();
        DropTemporary(output);
    }
    SyncDirectory(output.directory);
    return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& reason) {
    if (handingOff != nullptr) {
        auto output = std::make_unique<AtomicOutput>();
        if (!BeginOutput(path, *output, reason) || !WriteOutput(*output, bytes, reason))
            return false;
        (*handingOff)(std::move(output));
        return true;
    }
    AtomicOutput output;
    return BeginOutput(path, output, reason) && WriteOutput(output, bytes, reason) &&
           CommitOutput(output, reason);
}

}  // namespace mirelbok::pitool
