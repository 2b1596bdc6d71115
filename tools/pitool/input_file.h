// An input file opened once and read through that one descriptor, as a stream whose first bytes
// can be looked at before a reader takes them, with the reasons a user sees when it cannot be
// opened or read.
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
    std::uint64_t bytesRead = 0;  // from the descriptor, the bytes looked at ahead included
    std::uint64_t size = 0;     // a regular file's size when opened (0 for a pipe): a hint only
    // Bytes read by LookAhead and not yet handed out: ReadInput gives them first, so that a
    // reader sees the file from its first byte although a pipe cannot go back.
    std::vector<std::uint8_t> ahead;
    std::size_t aheadGiven = 0;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens `path` for reading: a regular file, a pipe or a socket; "-" is standard input, read
// from where it stands. False with `reason` set when it cannot be opened (the system's words
// for the error) or is something else, such as a folder, a terminal or another device.
bool OpenInput(const std::string& path, InputFile& file, std::string& reason);

// Reads until `limit` bytes are in `bytes` or the file ends. False with `reason` set when a
// read fails.
bool ReadUpTo(InputFile& file, std::size_t limit, std::vector<std::uint8_t>& bytes,
              std::string& reason);

// The file's first `count` bytes (or all of a shorter file), read without taking them: the next
// reads begin with them. Only for a file nothing has been read from yet. False with `reason`
// set when a read fails.
bool LookAhead(InputFile& file, std::size_t count, std::vector<std::uint8_t>& head,
               std::string& reason);

// A read function for the library face, the decoder and the BMP reader (`user` is the
// InputFile): up to `max` bytes, the looked-ahead ones first, 0 at the end of the file. A
// failed read also returns 0, so that the decode ends there as at the end of the data, and is
// kept in readError for the caller to report.
std::size_t ReadInput(void* user, std::uint8_t* into, std::size_t max);

// Reads until `count` bytes are in `into` or the file ends (or a read fails, which is kept in
// readError); returns how many were read.
std::size_t ReadFully(InputFile& file, std::uint8_t* into, std::size_t count);

// "cannot read the file (REASON)" for the read that failed.
std::string ReadFailure(const InputFile& file);

}  // namespace mirelbok::pitool
