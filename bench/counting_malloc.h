// Live and peak heap bytes of the whole process, counted by the malloc family that
// counting_malloc.cpp puts in place of glibc's (in mirelbok_decode_memory only).
#pragma once

#include <cstddef>

namespace mirelbok::bench {

// Bytes asked for and not yet freed: the sizes callers requested, not what the allocator
// rounded them up to.
std::size_t LiveHeapBytes();

// The most LiveHeapBytes() has been since the last ResetHeapPeak().
std::size_t PeakHeapBytes();

// Starts a new peak from the bytes live now.
void ResetHeapPeak();

}  // namespace mirelbok::bench
