// malloc, free and their relatives for the whole process (the program and every shared
// library it loads, glibc's own internal calls included), forwarding to glibc's allocator
// through its __libc_ entry points and counting the bytes asked for. Every block carries its
// size in the 16 bytes before the address handed out; aligned requests get that much more
// room so the header never moves the alignment.
#include "bench/counting_malloc.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace mirelbok::bench {
namespace {

constexpr std::size_t kHeader = 16;  // keeps malloc's 16-byte alignment for plain requests

struct Header {
    std::size_t size;    // bytes asked for
    std::size_t offset;  // from the glibc block's start to the address handed out
};
static_assert(sizeof(Header) <= kHeader);

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

Header* HeaderOf(void* block) {
    return reinterpret_cast<Header*>(static_cast<char*>(block) - kHeader);
}

void* Allocate(std::size_t size, std::size_t alignment) {
    if (alignment < kHeader) alignment = kHeader;
    if (size > SIZE_MAX - alignment) {
        errno = ENOMEM;
        return nullptr;
    }
    char* base = static_cast<char*>(__libc_memalign(alignment, size + alignment));
    if (!base) return nullptr;
    char* block = base + alignment;
    *HeaderOf(block) = Header{size, alignment};
    const std::size_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
    return block;
}

void Release(void* block) {
    if (!block) return;
    const Header header = *HeaderOf(block);
    live.fetch_sub(header.size, std::memory_order_relaxed);
    __libc_free(static_cast<char*>(block) - header.offset);
}

bool IsPowerOfTwo(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::size_t LiveHeapBytes() { return live.load(std::memory_order_relaxed); }
std::size_t PeakHeapBytes() { return peak.load(std::memory_order_relaxed); }
void ResetHeapPeak() { peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace mirelbok::bench

using mirelbok::bench::Allocate;
using mirelbok::bench::HeaderOf;
using mirelbok::bench::IsPowerOfTwo;
using mirelbok::bench::Release;

extern "C" {

void* malloc(std::size_t size) noexcept { return Allocate(size, 0); }

void free(void* block) noexcept { Release(block); }

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = Allocate(count * size, 0);
    if (block) std::memset(block, 0, count * size);
    return block;
}

void* realloc(void* block, std::size_t size) noexcept {
    if (!block) return Allocate(size, 0);
    if (size == 0) {
        Release(block);
        return nullptr;
    }
    const std::size_t old = HeaderOf(block)->size;
    void* moved = Allocate(size, 0);
    if (!moved) return nullptr;
    std::memcpy(moved, block, old < size ? old : size);
    Release(block);
    return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, count * size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (!IsPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* block = Allocate(size, alignment);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    if (!IsPowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return Allocate(size, alignment);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    if (!IsPowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return Allocate(size, alignment);
}

void* valloc(std::size_t size) noexcept { return Allocate(size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE))); }

void* pvalloc(std::size_t size) noexcept {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return Allocate((size + page - 1) / page * page, page);
}

std::size_t malloc_usable_size(void* block) noexcept { return block ? HeaderOf(block)->size : 0; }

}  // extern "C"
