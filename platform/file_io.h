// Files known by 16-bit handles, opened, read and closed by their users within one call.
#pragma once

#include "platform/windows_types.h"

namespace mirelbok {

constexpr int OF_READ = 0;

// A handle for reading the file, or HFILE_ERROR when it cannot be opened (missing, not
// readable, a directory, or every handle in use).
HFILE _lopen(const char* path, int mode);

// Reads up to `count` bytes; the count read, 0 at the end of the file, HFILE_ERROR as an
// unsigned value (0xFFFF) when the read fails.
UINT _lread(HFILE file, void* buffer, UINT count);

// As _lread for counts beyond 64 KB; -1 when the read fails.
LONG _hread(HFILE file, void* buffer, LONG count);

// Releases the handle; returns 0, or HFILE_ERROR for a handle that names no open file.
HFILE _lclose(HFILE file);

// For tests of readers: from now on, every _lread that would reach past `offset` bytes of its
// file fails, as a disk that gives an input/output error there does; -1 (the start) lifts it.
void SetFileReadFailure(long offset);

// How many handles are open, for checks that every way out of a reader closes its file.
int OpenFileCount();

}  // namespace mirelbok
