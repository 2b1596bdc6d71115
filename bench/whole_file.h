// Whole files read into memory and written from it, on POSIX descriptors: the other decoders'
// input, and the set's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirelbok::bench {

// Bytes left uninitialised when made: a decoder's output or a file's contents is written over
// in full, and zero-filling first would add a pass over memory that no decoder needs.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    static Buffer Uninitialised(std::size_t size) {
        return Buffer{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
    }
};

// The whole file at `path`; false with `error` set (a sentence, without the path) otherwise.
bool ReadWholeFile(const std::string& path, Buffer& bytes, std::string& error);

// Creates or replaces the file at `path` with `bytes`.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error);

}  // namespace mirelbok::bench
