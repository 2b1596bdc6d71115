// The block table behind the 16-bit memory handles, shared by every thread.
#include "platform/global_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace mirelbok {
namespace {

struct Block {
    void* address = nullptr;  // null: the slot is free
    DWORD size = 0;
    std::size_t capacity = 0;  // bytes the memory holds: the size asked for, or a reused block's
    int lockCount = 0;
};

// Freed large blocks kept for the next requests they fit. Decoding one picture after another
// asks for the same few large blocks each time (a work area and a bitmap); handing the same
// memory out again saves the system mapping and clearing fresh pages for every picture, which
// otherwise takes as long as decoding a small picture.
struct SpareBlock {
    void* address;
    std::size_t capacity;
};
constexpr std::size_t kSpareMinimum = 64 * 1024;        // smaller blocks go straight back
constexpr std::size_t kSpareTotal = 64 * 1024 * 1024;   // at most this much kept in all
// Under AddressSanitizer every block goes back at once, so that a use after GlobalFree is
// still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSpareCount = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kSpareCount = 0;
#else
constexpr std::size_t kSpareCount = 2;
#endif
#else
constexpr std::size_t kSpareCount = 2;
#endif

struct BlockTable {
    std::mutex mutex;
    std::vector<Block> slots;        // handle h lives in slots[h - 1]
    std::vector<HGLOBAL> freeHandles;
    std::size_t bytesInUse = 0;
    std::size_t limit = 0;           // 0: no cap
    std::vector<SpareBlock> spares;  // not in use, not counted in bytesInUse

    ~BlockTable() {
        for (const SpareBlock& spare : spares) std::free(spare.address);
    }
};

// The smallest kept block of at least `bytes` that wastes no more than half of itself, taken
// out of the spares; a null address when none fits.
SpareBlock TakeSpare(BlockTable& table, std::size_t bytes) {
    auto best = table.spares.end();
    for (auto it = table.spares.begin(); it != table.spares.end(); ++it)
        if (it->capacity >= bytes && it->capacity / 2 <= bytes &&
            (best == table.spares.end() || it->capacity < best->capacity))
            best = it;
    if (best == table.spares.end()) return SpareBlock{nullptr, 0};
    const SpareBlock taken = *best;
    table.spares.erase(best);
    return taken;
}

// Keeps a freed block for reuse, or frees it. The block's capacity is what was asked for it.
void KeepOrFree(BlockTable& table, void* address, std::size_t capacity) {
    std::size_t kept = 0;
    for (const SpareBlock& spare : table.spares) kept += spare.capacity;
    if (kSpareCount == 0 || capacity < kSpareMinimum || capacity > kSpareTotal) {
        std::free(address);
        return;
    }
    // Room is made by letting the oldest spares go.
    while (!table.spares.empty() &&
           (table.spares.size() >= kSpareCount || kept + capacity > kSpareTotal)) {
        kept -= table.spares.front().capacity;
        std::free(table.spares.front().address);
        table.spares.erase(table.spares.begin());
    }
    table.spares.push_back(SpareBlock{address, capacity});
}

BlockTable& Table() {
    static BlockTable table;
    return table;
}

constexpr std::size_t kMaxHandles = 0xFFFF;  // every 16-bit value but 0

Block* Find(BlockTable& table, HGLOBAL handle) {
    if (handle == 0 || handle > table.slots.size()) return nullptr;
    Block& block = table.slots[handle - 1];
    return block.address ? &block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (table.limit != 0 && (size > table.limit || table.bytesInUse > table.limit - size))
        return 0;
    if (table.freeHandles.empty() && table.slots.size() >= kMaxHandles) return 0;

    // A zero-byte block still needs an address of its own to be locked.
    std::size_t bytes = size == 0 ? 1 : size;
    SpareBlock memory = bytes >= kSpareMinimum ? TakeSpare(table, bytes) : SpareBlock{nullptr, 0};
    if (memory.address) {
        if (flags & GMEM_ZEROINIT) std::memset(memory.address, 0, bytes);
    } else {
        memory.capacity = bytes;
        memory.address = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    }
    void* const address = memory.address;
    if (!address) return 0;

    HGLOBAL handle;
    if (!table.freeHandles.empty()) {
        handle = table.freeHandles.back();
        table.freeHandles.pop_back();
    } else {
        table.slots.emplace_back();
        handle = static_cast<HGLOBAL>(table.slots.size());
    }
    table.slots[handle - 1] = Block{address, size, memory.capacity, 0};
    table.bytesInUse += size;
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    Block* block = Find(table, handle);
    if (!block) return nullptr;
    ++block->lockCount;
    return block->address;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    Block* block = Find(table, handle);
    if (!block) return 0;
    if (block->lockCount > 0) --block->lockCount;
    return block->lockCount > 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (handle == 0) return 0;
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    Block* block = Find(table, handle);
    if (!block) return handle;
    KeepOrFree(table, block->address, block->capacity);
    table.bytesInUse -= block->size;
    *block = Block{};
    table.freeHandles.push_back(handle);
    return 0;
}

DWORD GlobalCompact(DWORD /*minimumFree*/) {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::size_t released = 0;
    for (const SpareBlock& spare : table.spares) {
        released += spare.capacity;
        std::free(spare.address);
    }
    table.spares.clear();
    return static_cast<DWORD>(std::min<std::size_t>(released, 0xFFFFFFFFu));
}

DWORD GlobalSize(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    Block* block = Find(table, handle);
    return block ? block->size : 0;
}

void hmemcpy(void* destination, const void* source, LONG count) {
    if (count > 0) std::memmove(destination, source, static_cast<std::size_t>(count));
}

void SetGlobalMemoryLimit(std::size_t bytes) {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.limit = bytes;
}

std::size_t GlobalMemoryInUse() {
    BlockTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.bytesInUse;
}

}  // namespace mirelbok
