// The batch's workers take the next file from a shared counter; the main thread prints each
// file's result as soon as every file before it has been printed, and keeps the progress line.
// Committers put written outputs in place while the workers make the next ones.
#include "tools/pitool/batch.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "tools/pitool/atomic_file.h"
#include "tools/pitool/interrupt_cleanup.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/preserve_times.h"
#include "tools/pitool/progress.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

struct ItemResult {
    int status = kExitFailure;
    bool skipped = false;   // -n, and the output exists
    bool notTried = false;  // the batch had stopped before the file's turn came
    MessageSink messages;
    std::string out;
};

// A file system that is full or read-only fails every file after the first in the same way:
// the batch stops there instead of saying so a hundred times. The reasons carry the system's
// words for the error (atomic_file.cpp puts strerror in parentheses), which are all that
// reaches the batch of it.
const char* StoppingReason(const MessageSink& messages) {
    for (const std::string& reason : messages.reasons) {
        for (const int error : {ENOSPC, EDQUOT, EROFS}) {
            const std::string words = std::string("(") + std::strerror(error) + ")";
            if (reason.find(words) != std::string::npos) {
                return error == EROFS ? "the file system is read-only"
                                      : "no space left on the device";
            }
        }
    }
    return nullptr;
}

// Each file of a batch takes and gives back the same few blocks of a quarter of a megabyte
// (the indices, the compressed rows, the PNG file): by default the allocator maps each anew,
// or hands a worker's heap back to the system after every file, and the page faults that
// follow cost a batch of PC-98 pictures about 4% of its time. Blocks up to this size come
// from the heap instead, and this much of a free heap's top is kept; larger pictures are
// still mapped and unmapped one by one.
constexpr int kHeapBlockBytes = 4 << 20;
constexpr int kKeptHeapTopBytes = 16 << 20;

// The fewest outputs committed at once, whatever the number of jobs.
constexpr unsigned kLeastCommitters = 8;

// The summary's lines for the failures: one a reason, with how many files failed for it, and
// the files' names when there are few of them or -v asks.
constexpr std::size_t kMostNamesListed = 10;

// lstat does not follow a symbolic link, so a link that leads nowhere still counts as existing and
// -n leaves it alone. Any lstat error counts as "not there".
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A file's outputs as the work left them, written but not yet in place, and what its messages
// held when the first was handed over: a commit that fails is then said as if writing had
// failed there, and the warning after it, which says the picture was written, is taken back.
struct PendingCommit {
    std::size_t at = 0;
    std::vector<std::unique_ptr<AtomicOutput>> outputs;
    std::size_t textLength = 0;
    std::size_t failures = 0;
    std::size_t reasons = 0;
    bool warned = false;
};

void CommitPending(PendingCommit& pending, const BatchItem& item, ItemResult& result) {
    std::string reason;
    bool committed = true;
    for (const std::unique_ptr<AtomicOutput>& output : pending.outputs)
        if (committed && !CommitOutput(*output, reason)) committed = false;
    pending.outputs.clear();  // the temporaries of any not put in place go with them
    if (committed) return;
    MessageSink& messages = result.messages;
    messages.text.resize(pending.textLength);
    messages.failures.resize(pending.failures);
    messages.reasons.resize(pending.reasons);
    messages.warned = pending.warned;
    CaptureMessages(&messages);
    ReportFailure(ShownOutputName(item.output), reason);
    CaptureMessages(nullptr);
    result.status = kExitFailure;
}

void RunItem(const BatchItem& item, const BatchWork& work, const BatchOptions& options,
             ItemResult& result, const CommitHandoff* handoff) {
    CaptureMessages(&result.messages);
    HandOffCommits(handoff);
    try {
        if (!item.problem.empty()) {
            ReportFailure(item.input, item.problem);
            result.status = kExitFailure;
        } else if (options.noClobber && !item.output.empty() && Exists(item.output)) {
            result.skipped = true;
            result.status = kExitOk;
        } else {
            result.status = WithTimesKept(item.input, item.output,
                                          options.preserveTimes && !item.output.empty(),
                                          [&] { return work(item, result.out); });
        }
    } catch (const std::bad_alloc&) {
        ReportFailure(item.input, "not enough memory");
        result.status = kExitFailure;
    }
    HandOffCommits(nullptr);
    if (result.status != kExitOk && result.status != kExitIncomplete) {
        result.status = kExitFailure;
        if (result.messages.failures.empty())
            result.messages.failures.push_back(ShownInputName(item.input));
    }
    CaptureMessages(nullptr);
}

// Written by length and not as a format string, so a % in a file name comes out as it is.
void PutError(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int RunBatch(const std::vector<BatchItem>& items, const BatchWork& work,
             const BatchOptions& options, const std::string& doneWord) {
    const std::size_t count = items.size();
    if (count == 0) return kExitOk;  // the command line names at least one file or folder
    std::vector<ItemResult> results(count);
    std::vector<char> ready(count, 0);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::atomic<std::size_t> next{0};

    unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    // Each thread writes one output at a time, and as many again (at least kLeastCommitters)
    // may wait for their commit: the signal handler's table has room for kMostTemporaries.
    const bool aside = options.commitAside && !options.preserveTimes;
    const std::size_t mostJobs = aside ? kMostTemporaries / 2 : kMostTemporaries;
    jobs = static_cast<unsigned>(
        std::clamp<std::size_t>(jobs, 1, std::min<std::size_t>(count, mostJobs)));
    MakeMissingOutputFolders(true);
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTopBytes);

    AnnounceBatch(count);
    std::atomic<const char*> stopped{nullptr};
    // A file's result is final: it may stop the batch, and it is the main thread's to print.
    const auto finish = [&](std::size_t at, bool tried) {
        if (tried) {
            if (const char* why = StoppingReason(results[at].messages)) {
                const char* none = nullptr;
                stopped.compare_exchange_strong(none, why);
            }
            CountFileDone();
        }
        {
            std::lock_guard lock(mutex);
            ready[at] = 1;
            ++done;
        }
        finished.notify_one();
    };

    // Outputs waiting for their commit, or being committed, each on a committer of its own:
    // no more than `commitWidth` of them, so that a disk slower than the workers holds the
    // workers back rather than the descriptors of every file. Even at one job several fsyncs
    // run at once, which the file system's journal commits together, and one slow fsync does
    // not stop the worker.
    const unsigned commitWidth = std::max(jobs, kLeastCommitters);
    std::mutex commitMutex;
    std::condition_variable commitReady, commitRoom;
    std::deque<PendingCommit> commits;
    std::size_t inFlight = 0;
    unsigned working = jobs;

    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            PendingCommit handed;
            const CommitHandoff handoff = [&](std::unique_ptr<AtomicOutput> output) {
                if (handed.outputs.empty()) {
                    const MessageSink& messages = results[handed.at].messages;
                    handed.textLength = messages.text.size();
                    handed.failures = messages.failures.size();
                    handed.reasons = messages.reasons.size();
                    handed.warned = messages.warned;
                }
                handed.outputs.push_back(std::move(output));
            };
            for (std::size_t at = next++; at < count; at = next++) {
                if (stopped.load() != nullptr) {
                    results[at].notTried = true;
                    finish(at, false);
                    continue;
                }
                handed.at = at;
                RunItem(items[at], work, options, results[at], aside ? &handoff : nullptr);
                if (handed.outputs.empty()) {
                    finish(at, true);
                    continue;
                }
                {
                    std::unique_lock lock(commitMutex);
                    commitRoom.wait(lock, [&] { return inFlight < commitWidth; });
                    ++inFlight;
                    commits.push_back(std::move(handed));
                }
                commitReady.notify_one();
                handed = PendingCommit{};
            }
            {
                std::lock_guard lock(commitMutex);
                --working;
            }
            commitReady.notify_all();
        });
    }
    std::vector<std::thread> committers;
    for (unsigned j = 0; aside && j < commitWidth; ++j) {
        committers.emplace_back([&] {
            for (;;) {
                PendingCommit pending;
                {
                    std::unique_lock lock(commitMutex);
                    commitReady.wait(lock, [&] { return !commits.empty() || working == 0; });
                    if (commits.empty()) return;
                    pending = std::move(commits.front());
                    commits.pop_front();
                }
                CommitPending(pending, items[pending.at], results[pending.at]);
                {
                    std::lock_guard lock(commitMutex);
                    --inFlight;
                }
                commitRoom.notify_one();
                finish(pending.at, true);
            }
        });
    }

    ProgressLine progress = StartProgress(count, !options.quiet && count > 1);
    UpdateProgress(progress, 0, true);
    std::size_t failed = 0, incomplete = 0, skipped = 0, notTried = 0, printed = 0;
    bool anyOut = false;
    std::vector<std::string> skips;
    // Each reason with the files that failed for it, in the order the reasons first came.
    std::vector<std::pair<std::string, std::vector<std::string>>> failures;
    std::map<std::string, std::size_t> reasonAt;
    while (printed < count) {
        std::size_t doneNow = 0;
        {
            std::unique_lock lock(mutex);
            finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return ready[printed] != 0; });
            doneNow = done;
        }
        // Results already in are final: their slots are no longer touched by any worker.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (printed == count || !ready[printed]) break;
            }
            bool wrote = false;
            const BatchItem& item = items[printed];
            ItemResult& result = results[printed];
            ++printed;
            std::string lines = result.messages.text;
            if (result.notTried) {
                ++notTried;
            } else if (result.skipped) {
                ++skipped;
                skips.push_back(item.output + " exists (--no-clobber)");
                if (options.verbose) lines += "pitool: " + item.input + ": skipped, " + item.output + " exists\n";
            } else if (result.status == kExitFailure) {
                ++failed;
                // A file's first failure is its reason; a command that failed without saying
                // why is counted under its name alone.
                const std::string reason = result.messages.reasons.empty()
                                               ? std::string("failed")
                                               : result.messages.reasons.front();
                auto [at, added] = reasonAt.emplace(reason, failures.size());
                if (added) failures.push_back({reason, {}});
                failures[at->second].second.push_back(ShownInputName(item.input));
            } else {
                if (result.status == kExitIncomplete) ++incomplete;
                if (options.verbose)
                    lines += "pitool: " + ShownInputName(item.input) + ": " + doneWord +
                             (item.output.empty() ? "" : " to " + item.output) +
                             (result.status == kExitIncomplete ? " (incomplete)" : "") + "\n";
            }
            if (!result.out.empty()) {
                ClearProgress(progress);
                if (anyOut && options.blankLines) std::fputc('\n', stdout);
                std::fwrite(result.out.data(), 1, result.out.size(), stdout);
                std::fflush(stdout);
                anyOut = true;
                wrote = true;
            }
            if (!lines.empty()) {
                ClearProgress(progress);
                PutError(lines);
                wrote = true;
            }
            // Back under what was just printed, the line is drawn again at once.
            if (wrote) {
                std::lock_guard lock(mutex);
                doneNow = done;
            }
            UpdateProgress(progress, doneNow, wrote);
        }
        UpdateProgress(progress, doneNow, false);
    }
    for (std::thread& worker : workers) worker.join();
    for (std::thread& committer : committers) committer.join();
    ClearProgress(progress);

    // A command that writes files says what became of them; one that only shows them (info)
    // has shown it already, and sums up only its failures.
    const bool writes = std::any_of(items.begin(), items.end(),
                                    [](const BatchItem& item) { return !item.output.empty(); });
    const char* stop = stopped.load();
    const bool show = (count > 1 && (failed > 0 || (!options.quiet && writes))) ||
                      (count == 1 && skipped > 0 && !options.quiet);
    if (show) {
        const std::size_t written = count - failed - skipped - notTried;
        std::string summary = "pitool: " + Plural(count, "file", "files") + ": " +
                              std::to_string(written) + " " + doneWord;
        if (incomplete > 0)
            summary += " (" + std::to_string(incomplete) + " of them with rows missing)";
        if (skipped > 0) summary += ", " + std::to_string(skipped) + " skipped";
        summary += ", " + std::to_string(failed) + " failed";
        if (stop != nullptr)
            summary += ", " + std::to_string(notTried) + " not tried (stopped: " + stop + ")";
        summary += "\n";
        const bool names = options.verbose || failed <= kMostNamesListed;
        for (const auto& [reason, files] : failures) {
            summary += "pitool: " + std::to_string(files.size()) + " failed: " + reason + "\n";
            if (names)
                for (const std::string& file : files) summary += "pitool:   " + file + "\n";
        }
        for (const std::string& skip : skips) summary += "pitool: skipped: " + skip + "\n";
        PutError(summary);
    }
    if (failed > 0 || stop != nullptr) return kExitFailure;
    return incomplete > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace mirelbok::pitool
