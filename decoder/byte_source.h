// Where the input buffer's fills come from: the open file, bytes in memory, or a read function.
//
// The source is asked only when a fill is due, so the bit reader never sees which kind it is.
// Every kind ends exactly where its data ends: a fill counts only the bytes the source gave,
// and nothing past them is ever decoded, so a cut-off file shows the rows its bytes complete
// whichever entry reads it. A failed read ends the data too, and says so in `failed`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_types.h"

namespace mirelbok {

// Reads up to `max` bytes into `into` and returns how many it read; 0 only at the end of the
// data. A short count is not the end: the reader asks again for the rest of the fill.
using PiReadFunction = std::size_t (*)(void* user, std::uint8_t* into, std::size_t max);

enum class ByteSourceKind : std::uint8_t {
    kFile,      // the decoder's open file handle, read with _lread until a fill is full
    kMemory,    // `bytes`, ending at `size`
    kFunction,  // `read` with `user`
};

struct ByteSource {
    ByteSourceKind kind;
    const BYTE* bytes;       // kMemory
    std::size_t size;
    std::size_t position;    // bytes already handed out
    PiReadFunction read;     // kFunction
    void* user;
    bool ended;              // the source said the data has ended
    bool failed;             // a read failed (the file's read gave HFILE_ERROR, a read
                             // function returned more than it was asked for)
};

inline ByteSource FileSource() {
    return ByteSource{ByteSourceKind::kFile, nullptr, 0, 0, nullptr, nullptr, false, false};
}

inline ByteSource MemorySource(const BYTE* bytes, std::size_t size) {
    return ByteSource{ByteSourceKind::kMemory, bytes, size, 0, nullptr, nullptr, false, false};
}

inline ByteSource FunctionSource(PiReadFunction read, void* user) {
    return ByteSource{ByteSourceKind::kFunction, nullptr, 0, 0, read, user, false, false};
}

}  // namespace mirelbok
