// An input file opened once and read through that one descriptor, with the reasons a user sees
// when it cannot be opened or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::pitool {

// The open file. Every way of reading it goes through the descriptor opened here, so that what
// is read is what was opened, and a pipe, which can be read only once, works like a file.
struct InputFile {
    int fd = -1;
    int readError = 0;          // errno of the first read that failed; 0 while none has
    std::uint64_t bytesRead = 0;
    std::uint64_t size = 0;     // a regular file's size when opened (0 for a pipe): a hint only

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens `path` for reading: a regular file or a pipe. False with `reason` set when it cannot
// be opened (the system's words for the error) or is something else, such as a folder or a
// device.
bool OpenInput(const std::string& path, InputFile& file, std::string& reason);

// Reads until `limit` bytes are in `bytes` or the file ends. False with `reason` set when a
// read fails.
bool ReadUpTo(InputFile& file, std::size_t limit, std::vector<std::uint8_t>& bytes,
              std::string& reason);

// Reads the rest of the file into `bytes`. False with `reason` set when a read fails or the
// file holds more than `cap` bytes.
bool ReadToEnd(InputFile& file, std::size_t cap, std::vector<std::uint8_t>& bytes,
               std::string& reason);

// A read function for the library face and the decoder (`user` is the InputFile): up to `max`
// bytes, 0 at the end of the file. A failed read also returns 0, so that the decode ends there
// as at the end of the data, and is kept in readError for the caller to report.
std::size_t ReadInput(void* user, std::uint8_t* into, std::size_t max);

// "cannot read the file (REASON)" for the read that failed.
std::string ReadFailure(const InputFile& file);

}  // namespace mirelbok::pitool
