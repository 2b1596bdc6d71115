// What the fuzz targets share: the input bytes as a file the readers can open by name, and a
// check that stops the run with a message when a result breaks a promise.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirelbok::fuzzing {

// The readers take a path, so every input is written to one memory-backed file per process,
// named through /proc/self/fd: nothing lands on disk, and parallel fuzzers never share it.
// Opening the path again gives a descriptor of its own, reading from the start.
class InputFile {
public:
    InputFile() {
        fd_ = ::memfd_create("mirelbok-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const char* Write(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) Fail("ftruncate of the input file failed");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (wrote <= 0) Fail("writing the input file failed");
            done += static_cast<std::size_t>(wrote);
        }
        return path_.c_str();
    }

    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }

private:
    int fd_ = -1;
    std::string path_;
};

// abort() is what libFuzzer reports as a crash and saves the input for.
inline void Check(bool condition, const char* what) {
    if (!condition) InputFile::Fail(what);
}

}  // namespace mirelbok::fuzzing
