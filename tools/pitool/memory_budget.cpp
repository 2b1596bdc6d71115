// One budget for the process, guarded by a mutex; files waiting for room wait on its condition.
#include "tools/pitool/memory_budget.h"

#include <condition_variable>
#include <mutex>

#include "tools/pitool/memory_cap.h"

namespace mirelbok::pitool {
namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t cap = kDefaultMemoryCap;
    std::uint64_t held = 0;
};

Budget& TheBudget() {
    static Budget budget;
    return budget;
}

}  // namespace

MemoryReservation::~MemoryReservation() {
    if (bytes == 0) return;
    Budget& budget = TheBudget();
    {
        std::lock_guard lock(budget.mutex);
        budget.held -= bytes;
    }
    budget.freed.notify_all();
}

void SetMemoryBudget(std::uint64_t cap) {
    Budget& budget = TheBudget();
    std::lock_guard lock(budget.mutex);
    budget.cap = cap;
}

std::uint64_t MemoryBudget() {
    Budget& budget = TheBudget();
    std::lock_guard lock(budget.mutex);
    return budget.cap;
}

void ReserveMemory(std::uint64_t bytes, MemoryReservation& reservation) {
    Budget& budget = TheBudget();
    std::unique_lock lock(budget.mutex);
    // Only what others hold counts against the room: the caller's own share is already in.
    budget.freed.wait(lock, [&] {
        const std::uint64_t others = budget.held - reservation.bytes;
        return others == 0 || (bytes <= budget.cap && budget.held + bytes <= budget.cap);
    });
    budget.held += bytes;
    reservation.bytes += bytes;
}

}  // namespace mirelbok::pitool
