// The batch's outputs put in place on committer threads: a commit that fails is that file's
// failure, said in the order of the inputs with the words a failed write has, and takes back the
// warning that claimed the picture was written; the other files are in place when RunBatch returns.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/pitool/atomic_file.h"
#include "tools/pitool/batch.h"
#include "tools/pitool/messages.h"

namespace mirelbok::pitool {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 3;

struct CommitCase {
    const char* name;
    bool aside;      // commits on committer threads
    unsigned jobs;
    int moved;       // the file whose folder is moved away before its commit; -1 none
    bool warn;       // every file warns after its write, as a picture with rows missing does
    bool named;      // through named temporaries
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BatchCommitTest : public ::testing::TestWithParam<CommitCase> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pbc.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        ::unsetenv(kNamedTemporaryHook);
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_P(BatchCommitTest, ACommitThatFailsIsThatFilesFailureInInputOrder) {
    const CommitCase& c = GetParam();
    if (c.named) ::setenv(kNamedTemporaryHook, "1", 1);
    std::vector<BatchItem> items;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path out = folder_ / ("d" + std::to_string(i));
        fs::create_directory(out);
        items.push_back({"in/p" + std::to_string(i) + ".pi", (out / "p.png").string(), ""});
    }
    const BatchWork work = [&](const BatchItem& item, std::string&) {
        const std::string body = "picture of " + item.input;
        std::string reason;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        if (!WriteFileAtomically(item.output, {bytes, body.size()}, reason)) {
            ReportFailure(item.output, reason);
            return kExitFailure;
        }
        const int at = item.input[4] - '0';
        if (at == c.moved) fs::rename(folder_ / ("d" + std::to_string(at)), folder_ / "gone");
        if (!c.warn) return kExitOk;
        ReportWarning(item.input, "rows missing; written anyway");
        return kExitIncomplete;
    };
    BatchOptions options;
    options.jobs = c.jobs;
    options.commitAside = c.aside;
    ::testing::internal::CaptureStderr();
    const int status = RunBatch(items, work, options, "converted");
    const std::string said = ::testing::internal::GetCapturedStderr();

    // What a write that failed at the same point says: the failure alone, no warning.
    const std::string lost = "cannot put the file in place (No such file or directory)";
    std::string expected;
    for (int i = 0; i < kFiles; ++i) {
        if (i == c.moved)
            expected += "pitool: " + items[i].output + ": " + lost + "\n";
        else if (c.warn)
            expected += "pitool: warning: " + items[i].input + ": rows missing; written anyway\n";
    }
    const int failed = c.moved >= 0 ? 1 : 0;
    expected += "pitool: 3 files: " + std::to_string(kFiles - failed) + " converted";
    if (c.warn) expected += " (" + std::to_string(kFiles - failed) + " of them with rows missing)";
    expected += ", " + std::to_string(failed) + " failed\n";
    if (failed)
        expected += "pitool: 1 failed: " + lost + "\npitool:   " + items[c.moved].input + "\n";
    EXPECT_EQ(said, expected);
    EXPECT_EQ(status, failed ? kExitFailure : c.warn ? kExitIncomplete : kExitOk);

    for (int i = 0; i < kFiles; ++i) {
        if (i == c.moved) continue;
        EXPECT_EQ(ReadAll(items[i].output), "picture of " + items[i].input) << items[i].output;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / ("d" + std::to_string(i))),
                                fs::directory_iterator()), 1);
    }
    // No output where the failed one's folder went; an unnamed temporary leaves nothing at
    // all (a named one went with its folder, out of pitool's sight).
    if (c.moved >= 0) {
        EXPECT_FALSE(fs::exists(folder_ / "gone" / "p.png"));
        if (!c.named) EXPECT_TRUE(fs::is_empty(folder_ / "gone"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commits, BatchCommitTest,
    ::testing::Values(CommitCase{"InPlaceOnTheWorker", false, 1, -1, true, false},
                      CommitCase{"AsideOneJob", true, 1, -1, true, false},
                      CommitCase{"AsideThreeJobs", true, 3, -1, false, false},
                      CommitCase{"AsideFirstFails", true, 1, 0, false, false},
                      CommitCase{"AsideMiddleFailsAndItsWarningGoes", true, 1, 1, true, false},
                      CommitCase{"AsideLastFailsThreeJobs", true, 3, 2, true, false},
                      CommitCase{"AsideMiddleFailsNamed", true, 2, 1, true, true},
                      CommitCase{"AsideNamedNoFailure", true, 1, -1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::pitool
