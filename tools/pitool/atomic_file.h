// Output files that appear complete or not at all, and never leave a temporary file behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace mirelbok::pitool {

// An output file while it is written. Where the file system can, it is an unnamed file in the
// output's directory (O_TMPFILE), which no listing shows and which vanishes with the process
// however it ends, even by SIGKILL; CommitOutput flushes it to disk and links it into place.
// Elsewhere it is a hidden named file beside the output, removed when the output is never
// committed and when SIGINT, SIGTERM or SIGHUP ends pitool; only SIGKILL or a crash of the
// machine can leave it.
//
// A symbolic link as the output is written through: the file it leads to is replaced, in
// that file's directory, and the link stays. The replacement is a new file put in place by
// rename(2), so a reader sees the old file or the new one and never a part; it keeps the
// permission bits of the file it replaces (and its owner and group, as far as the running user
// may give them), and a new file gets 0666 less the umask, like any other. Other hard links to
// the old file keep the old file: a replacement in one step cannot change a file that other
// names share, and backups made of hard links rely on exactly that.
struct AtomicOutput {
    std::string path;       // as given
    std::string target;     // the file to replace: `path` with its symbolic links followed
    std::string directory;  // where `target` lies, and the temporary file with it
    std::string temporary;  // the named temporary file's name while it exists
    int slot = -1;          // its place in the table the signal handler removes names from
    int fd = -1;
    bool unnamed = false;   // an O_TMPFILE file, which has no name until it is committed
    bool existed = false;   // `target` was there when the output was begun
    mode_t mode = 0;        // existed: its permission bits
    uid_t owner = 0;        // existed: its owner and group
    gid_t group = 0;

    AtomicOutput() = default;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput();
};

// Whether BeginOutput makes the folders above its path that are missing, as a batch writing
// under -o DIR does: only for a file that is about to be written, so that inputs that fail
// leave no empty folders behind. Set before any output is begun.
void MakeMissingOutputFolders(bool make);

// Creates the temporary file for `path`. False with `reason` set when it cannot be made, or
// when `path` is a folder or some other thing than a regular file. Outputs may be begun,
// written and committed on many threads at once.
bool BeginOutput(const std::string& path, AtomicOutput& output, std::string& reason);

// Appends `bytes`. False with `reason` set when they cannot be written.
bool WriteOutput(AtomicOutput& output, std::span<const std::uint8_t> bytes, std::string& reason);

// Flushes the file to disk and puts it in place of the output, then flushes the directory.
// False with `reason` set, and no temporary file left, when any of that fails.
bool CommitOutput(AtomicOutput& output, std::string& reason);

// Begin, one write and commit: `bytes` as the whole new file at `path`.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& reason);

// Takes a written output whose commit (the fsync, the link or rename into place and the
// directory's fsync) is to run elsewhere, so that the thread that wrote it can go on with the
// next file instead of waiting for the disk. Whoever takes it calls CommitOutput, or lets the
// output go, which removes its temporary file.
using CommitHandoff = std::function<void(std::unique_ptr<AtomicOutput>)>;

// While set on the calling thread, WriteFileAtomically returns once the bytes are written and
// hands the output to `handoff` (true then means only that: the file is not yet in place).
// Null, as on every thread at first, makes it commit on the spot.
void HandOffCommits(const CommitHandoff* handoff);

// The test hook: with PITOOL_TEST_NAMED_TEMPORARY set (to anything) in the environment,
// pitool writes through a named temporary file as on a file system without O_TMPFILE, so that
// the tests reach that path on any machine. Not meant for users.
constexpr const char* kNamedTemporaryHook = "PITOOL_TEST_NAMED_TEMPORARY";

}  // namespace mirelbok::pitool
