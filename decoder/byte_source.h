// Where the input buffer's fills come from: the open file, bytes in memory, or a read function.
//
// The source is asked only when a fill is due, so the bit reader never sees which kind it is.
// The file keeps the refill rules the viewer's decodes were made with: every fill counts as a
// whole buffer, so after a short read the previous fill's bytes are taken as data. Bytes in
// memory and a read function end exactly where their data ends: a fill counts only the bytes
// the source gave, and nothing past them is ever decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_types.h"

namespace mirelbok {

// Reads up to `max` bytes into `into` and returns how many it read; 0 only at the end of the
// data. A short count is not the end: the reader asks again for the rest of the fill.
using PiReadFunction = std::size_t (*)(void* user, std::uint8_t* into, std::size_t max);

enum class ByteSourceKind : std::uint8_t {
    kFile,      // the decoder's open file handle, read with _lread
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
    bool ended;              // kFunction: the read function said the data has ended
    bool failed;             // kFunction: it returned more than it was asked for
};

inline ByteSource FileSource() { return ByteSource{ByteSourceKind::kFile, nullptr, 0, 0, nullptr, nullptr, false, false}; }

inline ByteSource MemorySource(const BYTE* bytes, std::size_t size) {
    return ByteSource{ByteSourceKind::kMemory, bytes, size, 0, nullptr, nullptr, false, false};
}

inline ByteSource FunctionSource(PiReadFunction read, void* user) {
    return ByteSource{ByteSourceKind::kFunction, nullptr, 0, 0, read, user, false, false};
}

// True for the sources whose data ends exactly at the last byte they gave.
inline bool EndsExactly(const ByteSource& source) { return source.kind != ByteSourceKind::kFile; }

}  // namespace mirelbok
