// The memory cap shared by the files a batch works on at once: each file holds what its header
// says it will need while it works, so that eight files at once take no more than one may.
#pragma once

#include <cstdint>

namespace mirelbok::pitool {

// What one file holds of the budget; given back when it ends.
struct MemoryReservation {
    std::uint64_t bytes = 0;

    MemoryReservation() = default;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;
    ~MemoryReservation();
};

// The budget's size: the memory cap. Set once, before any file is worked on.
void SetMemoryBudget(std::uint64_t cap);

// The budget's size, for a command that checks its own needs against the cap.
std::uint64_t MemoryBudget();

// Waits until `bytes` fit beside what the other files hold, then holds them in `reservation`
// (adding to what it holds already). A file that would pass the budget only with others goes
// on as soon as it is alone, so a need that the caller has checked against the cap itself
// never waits for ever.
void ReserveMemory(std::uint64_t bytes, MemoryReservation& reservation);

}  // namespace mirelbok::pitool
