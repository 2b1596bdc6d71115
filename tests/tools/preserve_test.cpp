// -p: outputs get their input's modification and access times, to the nanosecond, in the
// one-file forms and in batches, through a symbolic link to the file it leads to; without -p
// they are new files of now.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// Sets both times of `path`: a modification time in 2001 and an access time in 2003, each with
// nanoseconds that a copy by whole seconds would lose.
constexpr timespec kOldAccessed{1046000000, 123456789};
constexpr timespec kOldModified{981000000, 987654321};

void SetOldTimes(const fs::path& path) {
    const timespec times[2] = {kOldAccessed, kOldModified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct Times {
    timespec accessed{};
    timespec modified{};
};

Times TimesOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_atim, info.st_mtim};
}

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class PreserveTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        fs::create_directory(folder() / "in");
        std::vector<std::uint8_t> pixels(16 * 8, 3);
        WriteBytes(folder() / "in" / "a.pi", WritePiFile(PiHeaderOfSize(16, 8), pixels));
        WriteBytes(folder() / "in" / "b.pi", WritePiFile(PiHeaderOfSize(8, 16), pixels));
        WriteBytes(folder() / "in" / "p.png", MakeIndexedPng(12, 4, 5));
        for (const char* name : {"a.pi", "b.pi", "p.png"}) SetOldTimes(folder() / "in" / name);
    }
};

TEST_F(PreserveTest, OutputsKeepTheirInputsTimesWithPAndOnlyThen) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> pairs;  // input, output
        bool kept;
    };
    const Case cases[] = {
        {"convert IN OUT -p", {"convert", "-p", "in/a.pi", "a.png"}, {{"in/a.pi", "a.png"}}, true},
        {"convert --preserve -o OUT IN", {"convert", "--preserve", "-o", "a.bmp", "in/a.pi"},
         {{"in/a.pi", "a.bmp"}},
         true},
        {"convert a batch -p", {"convert", "-p", "-j", "2", "-o", "out", "in/a.pi", "in/b.pi"},
         {{"in/a.pi", "out/a.png"}, {"in/b.pi", "out/b.png"}},
         true},
        {"encode IN OUT -p", {"encode", "-p", "in/p.png", "p.pi"}, {{"in/p.png", "p.pi"}}, true},
        {"encode a folder -p", {"encode", "-p", "-o", "pis", "in"},
         {{"in/p.png", "pis/p.pi"}, {"in/a.pi", "pis/a.pi"}},
         true},
        {"convert without -p", {"convert", "in/a.pi", "a.png"}, {{"in/a.pi", "a.png"}}, false},
        {"a batch without -p", {"convert", "-o", "out", "in"}, {{"in/b.pi", "out/b.png"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // Reading an input moves its access time on: the output gets the time it had before.
        for (const char* name : {"a.pi", "b.pi", "p.png"}) SetOldTimes(folder() / "in" / name);
        const fs::path before = fs::current_path();
        fs::current_path(folder());
        const ToolRun run = RunPitool(args);
        fs::current_path(before);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        for (const auto& [input, output] : c.pairs) {
            const Times out = TimesOf(folder() / output);
            EXPECT_EQ(Same(out.modified, kOldModified), c.kept) << output;
            EXPECT_EQ(Same(out.accessed, kOldAccessed), c.kept) << output;
            // The input's modification time is its own still.
            EXPECT_TRUE(Same(TimesOf(folder() / input).modified, kOldModified)) << input;
            fs::remove(folder() / output);
        }
    }
}

TEST_F(PreserveTest, ThroughALinkTheFileItLeadsToGetsTheTimes) {
    WriteBytes(folder() / "target.png", Bytes{'o', 'l', 'd'});
    fs::create_symlink("target.png", folder() / "link.png");
    const ToolRun run = RunPitool({"convert", "-p", PathOf("in/a.pi"), PathOf("link.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder() / "link.png"));
    EXPECT_TRUE(Same(TimesOf(folder() / "target.png").modified, kOldModified));
}

}  // namespace
}  // namespace mirelbok::testing
