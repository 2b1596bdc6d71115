// Named temporary files removed when SIGINT, SIGTERM or SIGHUP ends pitool while they exist.
#pragma once

namespace mirelbok::pitool {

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

}  // namespace mirelbok::pitool
