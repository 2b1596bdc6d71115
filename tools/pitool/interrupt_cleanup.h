// Named temporary files removed when SIGINT, SIGTERM or SIGHUP ends pitool while they exist.
#pragma once

namespace mirelbok::pitool {

// The most named temporary files that can exist at once: one per thread writing an output,
// which bounds -j.
constexpr unsigned kMostTemporaries = 1024;

// Puts `name` in the table the signal handler removes files from, installing the handler on
// first use (a signal that was ignored when pitool started stays ignored). Returns the slot to
// pass to ForgetTemporary, or -1 when the table is full or the name too long, in which case the
// file is not removed on a signal.
int RememberTemporary(const char* name);

// Takes the name out of the table again, once the file is renamed into place or removed.
void ForgetTemporary(int slot);

// True once a signal has begun to end the process: a file created after that moment is one
// the handler may have missed, and its maker removes it at once.
bool Terminating();

// Around the making of a file whose name is in the table, up to the Terminating() check after
// it exists: the handler waits for threads in between, so that none of them leaves a file that
// was made while the handler swept. False, and no file to be made, once a signal has begun to
// end the process; EndCreating only after a true.
bool BeginCreating();
void EndCreating();

// A batch of `total` files is starting: from now on a signal that ends pitool first says
// "interrupted after N of M files" on stderr, N the count given to CountFileDone, taking a
// progress line off the screen first when ShowingProgressLine says one is there.
void AnnounceBatch(unsigned long total);
void CountFileDone();
void ShowingProgressLine(bool showing);

}  // namespace mirelbok::pitool
