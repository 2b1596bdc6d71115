// The block table behind the 16-bit memory handles, shared by every thread.
#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace mirelbok {
namespace {

struct Block {
    void* address = nullptr;  // null: the slot is free
    DWORD size = 0;
    int lockCount = 0;
};

struct BlockTable {
    std::mutex mutex;
    std::vector<Block> slots;        // handle h lives in slots[h - 1]
    std::vector<HGLOBAL> freeHandles;
    std::size_t bytesInUse = 0;
    std::size_t limit = 0;           // 0: no cap
};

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
    void* address = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!address) return 0;

    HGLOBAL handle;
    if (!table.freeHandles.empty()) {
        handle = table.freeHandles.back();
        table.freeHandles.pop_back();
    } else {
        table.slots.emplace_back();
        handle = static_cast<HGLOBAL>(table.slots.size());
    }
    table.slots[handle - 1] = Block{address, size, 0};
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
    std::free(block->address);
    table.bytesInUse -= block->size;
    *block = Block{};
    table.freeHandles.push_back(handle);
    return 0;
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
