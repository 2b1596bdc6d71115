// Global memory blocks known by 16-bit handles: allocation, locking and flat copies.
#pragma once

#include <cstddef>

#include "platform/windows_types.h"

namespace mirelbok {

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;

// A handle to a block of at least `size` bytes, or 0 when the block cannot be had (no free
// handle, no memory, or the limit below would be passed). Blocks are flat however large.
HGLOBAL GlobalAlloc(UINT flags, DWORD size);

// The block's first byte; null for handle 0 or a handle that names no block.
void* GlobalLock(HGLOBAL block);

// Handle 0 is accepted and does nothing. Returns nonzero while the block stays locked.
BOOL GlobalUnlock(HGLOBAL block);

// Releases the block; handle 0 is accepted and does nothing. Returns 0 on success and the
// handle itself when it named no block. The memory of up to two large blocks (64 KB or more)
// is kept for the next requests it fits instead of going back to the system at once.
HGLOBAL GlobalFree(HGLOBAL block);

// Gives the memory kept for reuse back to the system; returns how many bytes that was.
DWORD GlobalCompact(DWORD minimumFree);

// The size the block was allocated with; 0 for a handle that names no block.
DWORD GlobalSize(HGLOBAL block);

// Copies `count` bytes; the ranges may be larger than 64 KB.
void hmemcpy(void* destination, const void* source, LONG count);

// Caps the bytes that all live blocks together may hold; 0 lifts the cap. Programs that
// open untrusted files set it so that no file can make them exhaust memory; tests use it
// to make an allocation fail.
void SetGlobalMemoryLimit(std::size_t bytes);

// Bytes held by live blocks, for leak checks and the peak-memory measurements.
std::size_t GlobalMemoryInUse();

}  // namespace mirelbok
