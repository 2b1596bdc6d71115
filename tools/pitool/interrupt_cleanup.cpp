// The signal handler that removes named temporary files, and the fixed table it reads. The
// handler may interrupt any code, so it only reads the table and calls unlink(2),
// nanosleep(2), raise(3) and atomic operations, all safe in a handler; nothing is allocated or
// locked.
#include "tools/pitool/interrupt_cleanup.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace mirelbok::pitool {
namespace {

// One slot per output being written at once: each of a batch's threads writes one at a time,
// and -j allows no more threads than this.
constexpr int kSlots = kMostTemporaries;
constexpr std::size_t kNameCapacity = 4096;  // PATH_MAX: no longer name reaches the system

// A slot goes Free -> Filling (its owner copies the name) -> Held -> Free. The handler takes
// a Held slot to Removing and leaves it so: the owner then cannot reuse the name's bytes while
// the handler reads them, and since the process is ending, the slot is never needed again.
enum SlotState : int { kFree, kFilling, kHeld, kRemoving };

// The states apart from the names, so that the handler's sweep reads a few pages, not one per
// slot; a name's pages are touched only once a slot is used.
std::atomic<int> gStates[kSlots];
char gNames[kSlots][kNameCapacity];
std::atomic<bool> gTerminating{false};
std::atomic<int> gCreating{0};  // threads between BeginCreating and EndCreating
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler needs atomics that take no lock");
// The batch under way, for the line the handler writes: 0 files when there is none.
std::atomic<unsigned long> gBatchTotal{0};
std::atomic<unsigned long> gBatchDone{0};
std::atomic<bool> gProgressShowing{false};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "the handler reads these");

// `value` in decimal at `out`, which has room for 20 digits; returns the digits written.
std::size_t PutNumber(char* out, unsigned long value) {
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

// "interrupted after N of M files", built in a buffer on the stack and written in one write(2):
// snprintf and stdio are not safe in a handler.
void SayInterrupted() {
    const unsigned long total = gBatchTotal.load();
    if (total == 0) return;
    char line[128];
    std::size_t length = 0;
    const auto put = [&](const char* text) {
        for (; *text != '\0'; ++text) line[length++] = *text;
    };
    if (gProgressShowing.load()) put("\r\033[K");
    put("pitool: interrupted after ");
    length += PutNumber(line + length, gBatchDone.load());
    put(" of ");
    length += PutNumber(line + length, total);
    put(total == 1 ? " file\n" : " files\n");
    const ssize_t written = ::write(STDERR_FILENO, line, length);
    (void)written;  // nothing more can be done about a stderr that fails
}

// Removes the file of every name in the table; a slot already taken stays taken, and its
// name is removed once more, in case its file was made after the first sweep.
void Sweep() {
    for (int index = 0; index < kSlots; ++index) {
        int state = kHeld;
        if (gStates[index].compare_exchange_strong(state, kRemoving) || state == kRemoving)
            ::unlink(gNames[index]);
    }
}

void RemoveTemporaries(int signal) {
    gTerminating.store(true);
    Sweep();
    // SIGHUP means the terminal went away: there is no one to tell.
    if (signal != SIGHUP) SayInterrupted();
    // Other threads may be making a file at this moment: each one looks at Terminating() once
    // its file exists and removes the file itself. The handler waits for them, a little (it
    // may have interrupted one of them on this very thread, which cannot go on), and sweeps
    // again for files made meanwhile; any thread that starts making one from now on sees
    // Terminating() first and makes none.
    for (int waited = 0; gCreating.load() != 0 && waited < 200; ++waited) {
        const timespec pause{0, 500'000};
        ::nanosleep(&pause, nullptr);
    }
    Sweep();
    // SA_RESETHAND has put back the default action: raised again, the signal ends the process
    // as it would have without pitool's handler, so the parent sees the same status.
    ::raise(signal);
}

void InstallHandler() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;  // nohup, or a shell's background job
        struct sigaction action {};
        action.sa_handler = RemoveTemporaries;
        sigemptyset(&action.sa_mask);
        // Blocked in the handler, so that a second signal waits while the first removes files.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

std::once_flag installed;

}  // namespace

int RememberTemporary(const char* name) {
    std::call_once(installed, InstallHandler);
    const std::size_t length = std::strlen(name);
    if (length >= kNameCapacity) return -1;
    for (int index = 0; index < kSlots; ++index) {
        int free = kFree;
        if (!gStates[index].compare_exchange_strong(free, kFilling)) continue;
        std::memcpy(gNames[index], name, length + 1);
        gStates[index].store(kHeld);
        return index;
    }
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot < 0) return;
    int held = kHeld;
    // Fails only when the handler has taken the slot, and then the process is ending.
    gStates[slot].compare_exchange_strong(held, kFree);
}

bool Terminating() {
    return gTerminating.load();
}

bool BeginCreating() {
    gCreating.fetch_add(1);
    if (!gTerminating.load()) return true;
    gCreating.fetch_sub(1);
    return false;
}

void EndCreating() {
    gCreating.fetch_sub(1);
}

void AnnounceBatch(unsigned long total) {
    std::call_once(installed, InstallHandler);
    gBatchDone.store(0);
    gBatchTotal.store(total);
}

void CountFileDone() { gBatchDone.fetch_add(1); }

void ShowingProgressLine(bool showing) { gProgressShowing.store(showing); }

}  // namespace mirelbok::pitool
