// What the fuzz targets share: the input bytes as a file the path-taking readers can open, and a
// check that stops the run with a message when a result breaks a promise.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirelbok::fuzzing {

// DecodePiFile and ReadBmpFile take a path, so each input is written to one file in a folder
// of the process's own, made when the fuzzer starts (mkdtemp under TMPDIR, else /tmp):
// parallel fuzzers never share it, and the folder is removed when the process exits.
class InputFile {
public:
    InputFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirelbok-fuzz.XXXXXX";
        if (!::mkdtemp(folder.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = folder;
        path_ = folder_ + "/input";
    }
    ~InputFile() {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Replaces the file's contents with `data`; returns its path.
    const char* Write(const std::uint8_t* data, std::size_t size) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) Fail("the input file cannot be created");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(fd, data + done, size - done);
            if (wrote <= 0) Fail("writing the input file failed");
            done += static_cast<std::size_t>(wrote);
        }
        if (::close(fd) != 0) Fail("closing the input file failed");
        return path_.c_str();
    }

    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }

private:
    std::string folder_;
    std::string path_;
};

// abort() is what libFuzzer reports as a crash and saves the input for.
inline void Check(bool condition, const char* what) {
    if (!condition) InputFile::Fail(what);
}

}  // namespace mirelbok::fuzzing
