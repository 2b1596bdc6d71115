// Global memory blocks: handles, locking, flat blocks beyond 64 KB, zero-fill, the byte count
// and the cap that makes allocations fail.
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <set>
#include <vector>

namespace mirelbok {
namespace {

// A byte pattern that differs between the two 64 KB halves of a block and has no short period,
// so that a block folded onto 64 KB (or any smaller window) reads back wrong.
BYTE PatternByte(std::uint32_t position, std::uint32_t seed) {
    std::uint32_t v = (position + seed) * 2654435761u;
    return static_cast<BYTE>((v >> 24) ^ (position >> 16));
}

class GlobalMemoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetGlobalMemoryLimit(0);
        for (HGLOBAL block : blocks_) {
            while (GlobalUnlock(block)) {
            }
            GlobalFree(block);
        }
    }
    // Allocated blocks are released after the test even when a check fails midway.
    HGLOBAL Alloc(UINT flags, DWORD size) {
        HGLOBAL block = GlobalAlloc(flags, size);
        if (block != 0) blocks_.push_back(block);
        return block;
    }
    void Release(HGLOBAL block) {
        std::erase(blocks_, block);
        GlobalFree(block);
    }

    std::vector<HGLOBAL> blocks_;
};

TEST_F(GlobalMemoryTest, LargeBlocksAreFlatEveryByteWritableAndReadable) {
    struct Case {
        const char* name;
        DWORD size;
    };
    const Case cases[] = {
        {"just below 64 KB", 65535},
        {"exactly 64 KB", 65536},
        {"one byte past 64 KB", 65537},
        {"the decoder's two halves", 131072},
        {"a 640x480 canvas with its table", 40 + 1024 + 640 * 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = Alloc(GMEM_MOVEABLE, c.size);
        ASSERT_NE(block, 0);
        EXPECT_EQ(GlobalSize(block), c.size);
        auto* bytes = static_cast<BYTE*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        for (DWORD i = 0; i < c.size; ++i) bytes[i] = PatternByte(i, c.size);
        std::uint32_t wrong = 0;
        for (DWORD i = 0; i < c.size; ++i)
            if (bytes[i] != PatternByte(i, c.size)) ++wrong;
        EXPECT_EQ(wrong, 0u);
        GlobalUnlock(block);
        // Unlocking and locking again gives back the same contents.
        bytes = static_cast<BYTE*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[c.size - 1], PatternByte(c.size - 1, c.size));
        EXPECT_EQ(bytes[0], PatternByte(0, c.size));
        GlobalUnlock(block);
        Release(block);
    }
}

TEST_F(GlobalMemoryTest, ZeroInitBlocksAreZeroEvenWhereMemoryWasJustUsed) {
    const DWORD sizes[] = {1, 140, 1000, 4096, 70000};
    for (DWORD size : sizes) {
        SCOPED_TRACE(size);
        // Dirty memory of the same size first, so that a block made from reused memory
        // would show the old bytes if it were not cleared.
        HGLOBAL dirty = Alloc(GMEM_MOVEABLE, size);
        ASSERT_NE(dirty, 0);
        std::memset(GlobalLock(dirty), 0xA5, size);
        GlobalUnlock(dirty);
        Release(dirty);

        HGLOBAL block = Alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        ASSERT_NE(block, 0);
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        DWORD nonZero = 0;
        for (DWORD i = 0; i < size; ++i)
            if (bytes[i] != 0) ++nonZero;
        EXPECT_EQ(nonZero, 0u);
        GlobalUnlock(block);
        Release(block);
    }
}

// Large freed blocks are kept and handed out again for requests they fit, also smaller ones:
// a zero-filled block made from such memory must be clear over every byte asked for, and
// blocks that are not asked to be zero-filled must still be whole and writable.
TEST_F(GlobalMemoryTest, ReusedLargeBlocksAreZeroFilledOverTheirWholeSize) {
    struct Case {
        DWORD dirty;  // freed first, filled with a pattern
        DWORD block;  // then asked for, zero-filled
    };
    const Case cases[] = {{65536, 65536}, {131072, 131072}, {257064, 257064},
                          {200000, 131072}, {300000, 150001}, {131072, 65536}};
    const std::size_t base = GlobalMemoryInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dirty) + " then " + std::to_string(c.block));
        HGLOBAL dirty = Alloc(GMEM_MOVEABLE, c.dirty);
        ASSERT_NE(dirty, 0);
        std::memset(GlobalLock(dirty), 0x5A, c.dirty);
        GlobalUnlock(dirty);
        Release(dirty);
        EXPECT_EQ(GlobalMemoryInUse(), base) << "memory kept for reuse is not in use";

        HGLOBAL block = Alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.block);
        ASSERT_NE(block, 0);
        EXPECT_EQ(GlobalSize(block), c.block);
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        DWORD nonZero = 0;
        for (DWORD i = 0; i < c.block; ++i)
            if (bytes[i] != 0) ++nonZero;
        EXPECT_EQ(nonZero, 0u);
        GlobalUnlock(block);

        // Two large blocks alive at once never share memory.
        HGLOBAL other = Alloc(GMEM_MOVEABLE, c.block);
        ASSERT_NE(other, 0);
        auto* otherBytes = static_cast<BYTE*>(GlobalLock(other));
        std::memset(otherBytes, 0xFF, c.block);
        bytes = static_cast<const BYTE*>(GlobalLock(block));
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[c.block - 1], 0);
        GlobalUnlock(block);
        GlobalUnlock(other);
        Release(other);
        Release(block);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsFreedBlocks = false;  // AddressSanitizer builds give every block back
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepsFreedBlocks = false;
#else
constexpr bool kKeepsFreedBlocks = true;
#endif
#else
constexpr bool kKeepsFreedBlocks = true;
#endif

TEST_F(GlobalMemoryTest, CompactGivesBackTheLargeBlocksKeptForReuse) {
    GlobalCompact(0);
    EXPECT_EQ(GlobalCompact(0), 0u) << "nothing is kept after a compaction";

    HGLOBAL small = Alloc(GMEM_MOVEABLE, 1000);
    HGLOBAL large = Alloc(GMEM_MOVEABLE, 200000);
    ASSERT_NE(small, 0);
    ASSERT_NE(large, 0);
    Release(small);
    Release(large);
    if (kKeepsFreedBlocks)
        EXPECT_EQ(GlobalCompact(0), 200000u) << "only the large block was kept";
    else
        EXPECT_EQ(GlobalCompact(0), 0u);
    EXPECT_EQ(GlobalCompact(0), 0u);
}

TEST_F(GlobalMemoryTest, HandleZeroIsAcceptedAndDoesNothing) {
    const std::size_t before = GlobalMemoryInUse();
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalUnlock(0), 0);
    EXPECT_EQ(GlobalFree(0), 0);
    EXPECT_EQ(GlobalSize(0), 0u);
    EXPECT_EQ(GlobalMemoryInUse(), before);
}

TEST_F(GlobalMemoryTest, ReleasedHandleNamesNoBlock) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_NE(block, 0);
    EXPECT_EQ(GlobalFree(block), 0);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalUnlock(block), 0);
    // A second release is refused with the handle itself.
    EXPECT_EQ(GlobalFree(block), block);
}

TEST_F(GlobalMemoryTest, LocksNestAndTheAddressStaysTheSame) {
    HGLOBAL block = Alloc(GMEM_MOVEABLE, 32);
    ASSERT_NE(block, 0);
    void* first = GlobalLock(block);
    void* second = GlobalLock(block);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(GlobalUnlock(block), 0) << "one lock is still held";
    EXPECT_EQ(GlobalUnlock(block), 0) << "the last lock is gone";
    EXPECT_EQ(GlobalUnlock(block), 0) << "an extra unlock leaves it unlocked";
}

TEST_F(GlobalMemoryTest, LiveHandlesAreDistinctAndBlocksDoNotOverlap) {
    constexpr int kBlocks = 64;
    std::set<HGLOBAL> handles;
    std::vector<HGLOBAL> live;
    for (int i = 0; i < kBlocks; ++i) {
        HGLOBAL block = Alloc(GMEM_MOVEABLE, static_cast<DWORD>(16 + i));
        ASSERT_NE(block, 0);
        EXPECT_TRUE(handles.insert(block).second) << "handle " << block << " given twice";
        live.push_back(block);
        std::memset(GlobalLock(block), i, 16 + static_cast<std::size_t>(i));
        GlobalUnlock(block);
    }
    // Each block still holds its own fill: no two blocks share memory.
    for (int i = 0; i < kBlocks; ++i) {
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(live[i]));
        ASSERT_NE(bytes, nullptr);
        for (int k = 0; k < 16 + i; ++k) ASSERT_EQ(bytes[k], i) << "block " << i << " byte " << k;
        GlobalUnlock(live[i]);
    }
    // A handle freed in the middle can be given again, and never to two live blocks.
    Release(live[10]);
    handles.erase(live[10]);
    HGLOBAL again = Alloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(again, 0);
    EXPECT_TRUE(handles.insert(again).second);
}

TEST_F(GlobalMemoryTest, BytesInUseFollowAllocationsAndReleases) {
    const std::size_t base = GlobalMemoryInUse();
    HGLOBAL a = Alloc(GMEM_MOVEABLE, 1000);
    ASSERT_NE(a, 0);
    EXPECT_EQ(GlobalMemoryInUse(), base + 1000);
    HGLOBAL b = Alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 131072);
    ASSERT_NE(b, 0);
    EXPECT_EQ(GlobalMemoryInUse(), base + 1000 + 131072);
    // Locking changes nothing.
    GlobalLock(a);
    EXPECT_EQ(GlobalMemoryInUse(), base + 1000 + 131072);
    GlobalUnlock(a);
    Release(a);
    EXPECT_EQ(GlobalMemoryInUse(), base + 131072);
    // A refused release changes nothing either.
    EXPECT_EQ(GlobalFree(a), a);
    EXPECT_EQ(GlobalMemoryInUse(), base + 131072);
    Release(b);
    EXPECT_EQ(GlobalMemoryInUse(), base);
}

TEST_F(GlobalMemoryTest, LimitRefusesBlocksThatWouldPassItAndZeroLiftsIt) {
    const std::size_t base = GlobalMemoryInUse();
    SetGlobalMemoryLimit(base + 1000);

    HGLOBAL tooBig = Alloc(GMEM_MOVEABLE, 1001);
    EXPECT_EQ(tooBig, 0) << "a block that alone passes the limit";
    EXPECT_EQ(GlobalMemoryInUse(), base);

    HGLOBAL fits = Alloc(GMEM_MOVEABLE, 600);
    ASSERT_NE(fits, 0);
    HGLOBAL rest = Alloc(GMEM_MOVEABLE, 400);
    ASSERT_NE(rest, 0) << "exactly up to the limit is allowed";
    EXPECT_EQ(Alloc(GMEM_MOVEABLE, 1), 0) << "one byte more than the limit";
    EXPECT_EQ(Alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0xFFFFFFFFu), 0)
        << "a size that would wrap a sum around";
    EXPECT_EQ(GlobalMemoryInUse(), base + 1000);

    Release(fits);
    HGLOBAL afterRelease = Alloc(GMEM_MOVEABLE, 600);
    EXPECT_NE(afterRelease, 0) << "released bytes count no more";

    SetGlobalMemoryLimit(0);
    HGLOBAL unlimited = Alloc(GMEM_MOVEABLE, 200000);
    EXPECT_NE(unlimited, 0);
}

TEST_F(GlobalMemoryTest, HmemcpyCopiesAcross64KBoundaries) {
    struct Case {
        const char* name;
        DWORD sourceOffset;
        DWORD destinationOffset;
        LONG count;
    };
    constexpr DWORD kSize = 200000;
    const Case cases[] = {
        {"whole block beyond 64 KB", 0, 0, static_cast<LONG>(kSize)},
        {"range straddling 64 KB", 65000, 65530, 1000},
        {"range straddling 128 KB at both ends", 131000, 130000, 5000},
        {"single byte at the end", kSize - 1, kSize - 1, 1},
    };
    HGLOBAL source = Alloc(GMEM_MOVEABLE, kSize);
    HGLOBAL destination = Alloc(GMEM_MOVEABLE, kSize);
    ASSERT_NE(source, 0);
    ASSERT_NE(destination, 0);
    auto* src = static_cast<BYTE*>(GlobalLock(source));
    auto* dst = static_cast<BYTE*>(GlobalLock(destination));
    for (DWORD i = 0; i < kSize; ++i) src[i] = PatternByte(i, 7);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(dst, 0x5A, kSize);
        hmemcpy(dst + c.destinationOffset, src + c.sourceOffset, c.count);
        DWORD wrong = 0;
        for (DWORD i = 0; i < kSize; ++i) {
            const bool inside = i >= c.destinationOffset &&
                                i < c.destinationOffset + static_cast<DWORD>(c.count);
            const BYTE expected =
                inside ? PatternByte(i - c.destinationOffset + c.sourceOffset, 7) : BYTE{0x5A};
            if (dst[i] != expected) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }

    // Counts of zero or less copy nothing.
    std::memset(dst, 0x5A, kSize);
    hmemcpy(dst, src, 0);
    hmemcpy(dst, src, -1);
    EXPECT_EQ(dst[0], 0x5A);
    GlobalUnlock(source);
    GlobalUnlock(destination);
}

}  // namespace
}  // namespace mirelbok
