// The signal handler that removes named temporary files, and the fixed table it reads. The
// handler may interrupt any code, so it only reads the table and calls unlink(2), raise(3) and
// atomic operations, all safe in a handler; nothing is allocated or locked.
#include "tools/pitool/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace mirelbok::pitool {
namespace {

// One slot per output being written at once; pitool writes one per thread, so this is far
// more than it ever holds.
constexpr int kSlots = 256;
constexpr std::size_t kNameCapacity = 4096;  // PATH_MAX: no longer name reaches the system

// A slot goes Free -> Filling (its owner copies the name) -> Held -> Free. The handler takes
// a Held slot to Removing and leaves it so: the owner then cannot reuse the name's bytes while
// the handler reads them, and since the process is ending, the slot is never needed again.
enum SlotState : int { kFree, kFilling, kHeld, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char name[kNameCapacity];
};

Slot gSlots[kSlots];
std::atomic<bool> gTerminating{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler needs atomics that take no lock");

void RemoveTemporaries(int signal) {
    gTerminating.store(true);
    for (Slot& slot : gSlots) {
        int held = kHeld;
        if (slot.state.compare_exchange_strong(held, kRemoving)) ::unlink(slot.name);
    }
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

}  // namespace

int RememberTemporary(const char* name) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    const std::size_t length = std::strlen(name);
    if (length >= kNameCapacity) return -1;
    for (int index = 0; index < kSlots; ++index) {
        int free = kFree;
        if (!gSlots[index].state.compare_exchange_strong(free, kFilling)) continue;
        std::memcpy(gSlots[index].name, name, length + 1);
        gSlots[index].state.store(kHeld);
        return index;
    }
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot < 0) return;
    int held = kHeld;
    // Fails only when the handler has taken the slot, and then the process is ending.
    gSlots[slot].state.compare_exchange_strong(held, kFree);
}

bool Terminating() {
    return gTerminating.load();
}

}  // namespace mirelbok::pitool
