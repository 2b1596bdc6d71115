// Output files that appear complete or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mirelbok::pitool {

// An output file while it is written: a hidden temporary file in the same directory, which
// CommitOutput flushes to disk and renames over `path`, so that a reader never sees a partial
// file and a failure leaves any earlier file of that name untouched. Until then it can be
// written in pieces; when it is never committed, it is removed.
struct AtomicOutput {
    std::string path;
    std::string directory;
    std::string temporary;  // the temporary file's name while it exists
    int fd = -1;

    AtomicOutput() = default;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput();
};

// The mode a file made with open(..., 0666) gets: 0666 less the umask, read on the first call.
// Make that call before starting threads.
unsigned NewFileMode();

// Whether BeginOutput makes the folders above its path that are missing, as a batch writing
// under -o DIR does: only for a file that is about to be written, so that inputs that fail
// leave no empty folders behind. Set before any output is begun.
void MakeMissingOutputFolders(bool make);

// Creates the temporary file for `path`. False with `reason` set when it cannot be made.
bool BeginOutput(const std::string& path, AtomicOutput& output, std::string& reason);

// Appends `bytes`. False with `reason` set when they cannot be written.
bool WriteOutput(AtomicOutput& output, std::span<const std::uint8_t> bytes, std::string& reason);

// Gives the file mode 0666 less the umask, as any other new file would get, flushes it to disk
// and renames it over the path. False with `reason` set, and the temporary file removed, when
// any of that fails.
bool CommitOutput(AtomicOutput& output, std::string& reason);

// Begin, one write and commit: `bytes` as the whole new file at `path`.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& reason);

}  // namespace mirelbok::pitool
