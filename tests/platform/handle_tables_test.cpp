// The block and file handle tables used from several threads at once: every thread's blocks
// and files keep their own contents, and no handle is given to two holders while both live.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace mirelbok {
namespace {

namespace fs = std::filesystem;

// Keeps bits 24 to 31 of a multiplicative hash, so neighbouring positions differ widely and each
// seed gives its own run. With seed 0, position 1 gives 0x9E, while position 256 gives 0x37 ^ 1 =
// 0x36.
BYTE ContentByte(std::size_t position, std::uint32_t seed) {
    return static_cast<BYTE>((((position + seed) * 2654435761u) >> 24) ^ (position >> 8));
}

// What all threads share: the handles now live, and the faults they saw.
struct Shared {
    std::mutex mutex;
    // Both sets are guarded by the one mutex above; Claim and Drop take it whichever set they are
    // passed.
    std::set<HGLOBAL> liveBlocks;
    std::set<HFILE> liveFiles;
    std::vector<std::string> faults;

    // Threads only record text; the test turns it into failures after joining them. The cap of 20
    // drops later messages, but the first one is enough to fail the test.
    void Fault(const std::string& text) {
        std::lock_guard lock(mutex);
        if (faults.size() < 20) faults.push_back(text);
    }
    // A handle that a live holder already has, given again, is a fault.
    template <typename Handle>
    void Claim(std::set<Handle>& live, Handle handle, const char* what) {
        std::lock_guard lock(mutex);
        // Pushes the text itself instead of calling Fault, which would lock the non-recursive
        // mutex a second time.
        if (!live.insert(handle).second && faults.size() < 20)
            faults.push_back(std::string(what) + " handle " + std::to_string(handle) +
                             " given to two live holders");
    }
    // Given up before the handle is released, so that its next holder can claim it.
    template <typename Handle>
    void Drop(std::set<Handle>& live, Handle handle) {
        std::lock_guard lock(mutex);
        live.erase(handle);
    }
};

// Built before the threads start and only read by them, so it needs no lock.
struct Job {
    int thread;
    std::string path;
    std::vector<BYTE> content;
};

void RunJob(const Job& job, int rounds, Shared& shared, std::latch& start) {
    // Holds every thread until the last one arrives, so that the rounds really overlap.
    start.arrive_and_wait();
    std::vector<BYTE> buffer(1000);
    for (int round = 0; round < rounds; ++round) {
        std::ostringstream where;
        where << "thread " << job.thread << " round " << round << ": ";

        // A few blocks at once, one of them beyond 64 KB now and then.
        struct Held {
            HGLOBAL handle;
            DWORD size;
            std::uint32_t seed;
        };
        std::vector<Held> held;
        for (int k = 0; k < 3; ++k) {
            // Sizes vary by thread, round and k, so that threads ask for different ones: thread 2,
            // round 5, k 1 gives 64 + 194 + 65 + 1 = 324.
            const DWORD size = (round % 16 == 0 && k == 0)
                                   ? 70000
                                   : static_cast<DWORD>(64 + 97 * job.thread + 13 * round + k);
            // Unique to each block of the run, since round * 10 + k stays below 100000: thread 3,
            // round 12, k 2 gives 300122.
            const auto seed = static_cast<std::uint32_t>(job.thread * 100000 + round * 10 + k);
            HGLOBAL block = GlobalAlloc(k == 1 ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE, size);
            if (block == 0) {
                shared.Fault(where.str() + "allocation failed");
                continue;
            }
            shared.Claim(shared.liveBlocks, block, "block");
            auto* bytes = static_cast<BYTE*>(GlobalLock(block));
            if (!bytes) {
                shared.Fault(where.str() + "lock of a live block failed");
                continue;
            }
            // Must run before the fill below, which would hide bytes left by an earlier holder.
            if (k == 1)
                for (DWORD i = 0; i < size; ++i)
                    if (bytes[i] != 0) {
                        shared.Fault(where.str() + "zero-filled block not zero");
                        break;
                    }
            for (DWORD i = 0; i < size; ++i) bytes[i] = ContentByte(i, seed);
            GlobalUnlock(block);
            // Only blocks that were filled get here, so the check at the end of the round covers
            // no others.
            held.push_back({block, size, seed});
        }

        // The thread's own file, read to its end in pieces while the blocks are held.
        HFILE file = _lopen(job.path.c_str(), OF_READ);
        if (file == HFILE_ERROR) {
            shared.Fault(where.str() + "open failed");
        } else {
            shared.Claim(shared.liveFiles, file, "file");
            std::vector<BYTE> got;
            for (;;) {
                const UINT n = _lread(file, buffer.data(), static_cast<UINT>(buffer.size()));
                // A good read gives at most 1000 bytes here, so a count cannot be mistaken for the
                // error value.
                if (n == static_cast<UINT>(HFILE_ERROR)) {
                    shared.Fault(where.str() + "read failed");
                    break;
                }
                if (n == 0) break;
                // The last piece may be short: a file of 4234 bytes comes as four reads of 1000
                // and one of 234, and the rest of the buffer is stale.
                got.insert(got.end(), buffer.begin(), buffer.begin() + n);
            }
            if (got != job.content) shared.Fault(where.str() + "file read back wrong");
            shared.Drop(shared.liveFiles, file);
            if (_lclose(file) != 0) shared.Fault(where.str() + "close failed");
        }

        // Every block still holds what this thread wrote into it.
        for (const Held& h : held) {
            const auto* bytes = static_cast<const BYTE*>(GlobalLock(h.handle));
            if (!bytes || GlobalSize(h.handle) != h.size) {
                shared.Fault(where.str() + "block lost");
            } else {
                for (DWORD i = 0; i < h.size; ++i)
                    if (bytes[i] != ContentByte(i, h.seed)) {
                        shared.Fault(where.str() + "block overwritten by another holder");
                        break;
                    }
            }
            GlobalUnlock(h.handle);
            // If the release came first, another thread could be given the same handle and Claim
            // would report a false fault; this Drop would then erase the new holder's entry.
            shared.Drop(shared.liveBlocks, h.handle);
            if (GlobalFree(h.handle) != 0) shared.Fault(where.str() + "release failed");
        }
    }
}

TEST(HandleTablesTest, SeveralThreadsUseBlocksAndFilesAtOnce) {
    std::string pattern = (fs::temp_directory_path() / "mirelbok-handles-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the folder name is taken from pattern only
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;

    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    std::vector<Job> jobs;
    for (int t = 0; t < kThreads; ++t) {
        Job job{t, (folder / ("file" + std::to_string(t) + ".bin")).string(), {}};
        job.content.resize(3000 + 1234 * static_cast<std::size_t>(t));
        for (std::size_t i = 0; i < job.content.size(); ++i)
            job.content[i] = ContentByte(i, static_cast<std::uint32_t>(7777 * (t + 1)));
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before a thread opens it.
        std::ofstream(job.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(job.content.data()),
                   static_cast<std::streamsize>(job.content.size()));
        jobs.push_back(std::move(job));
    }

    const std::size_t bytesBefore = GlobalMemoryInUse();
    const int filesBefore = OpenFileCount();
    Shared shared;
    // The count must equal the number of threads started, or they would wait forever.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // The threads hold references into jobs, shared and start, so these must stay in place until
    // the joins.
    for (const Job& job : jobs)
        threads.emplace_back(RunJob, std::cref(job), kRounds, std::ref(shared), std::ref(start));
    for (std::thread& thread : threads) thread.join();

    // Read without the mutex, as no thread is running any more.
    for (const std::string& fault : shared.faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(shared.liveBlocks.empty());
    EXPECT_TRUE(shared.liveFiles.empty());
    EXPECT_EQ(GlobalMemoryInUse(), bytesBefore) << "every byte given back";
    EXPECT_EQ(OpenFileCount(), filesBefore) << "every file closed";

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace mirelbok
