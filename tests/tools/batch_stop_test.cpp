// When a batch stops before its end: a full or read-only file system (a small tmpfs of its own)
// stops it at the first such failure, said once; SIGINT on a terminal clears the progress line
// and says how far it got; and an output the user may not write is refused as cp refuses it,
// tried as an unprivileged user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "tests/tools/terminal_run.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// A picture of noise, whose PNG cannot be made much smaller than its pixels.
Bytes NoisyPi(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::uint8_t& pixel : pixels) pixel = static_cast<std::uint8_t>(random() % 16);
    return WritePiFile(PiHeaderOfSize(width, height), pixels);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class FullDiskTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        fs::create_directory(folder() / "in");
        for (int i = 0; i < kFiles; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%02d.pi", i);
            WriteBytes(folder() / "in" / name, NoisyPi(128, 128, static_cast<unsigned>(i)));
        }
        mount_ = folder() / "disk";
        fs::create_directory(mount_);
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            reason_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
                      "): the tests of a full or read-only file system need CAP_SYS_ADMIN";
            return;
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
        ScratchFolderTest::TearDown();
    }

    static constexpr int kFiles = 30;  // 8 KiB of noise each: far more than 64 KiB
    fs::path mount_;
    bool mounted_ = false;
    std::string reason_;
};

TEST_F(FullDiskTest, NoSpaceStopsTheBatchAtTheFirstFileThatFindsNone) {
    if (!mounted_) GTEST_SKIP() << reason_;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(mount_ / "out");
        const ToolRun run =
            RunPitool({"convert", "-j", jobs, "-o", (mount_ / "out").string(), PathOf("in")});
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        const std::smatch summary = [&] {
            std::smatch match;
            std::regex_search(run.err, match,
                              std::regex("pitool: 30 files: ([0-9]+) converted, ([0-9]+) failed, "
                                         "([0-9]+) not tried \\(stopped: no space left on the "
                                         "device\\)\n"));
            return match;
        }();
        ASSERT_FALSE(summary.empty()) << run.err;
        const int converted = std::stoi(summary[1]);
        const int failed = std::stoi(summary[2]);
        const int notTried = std::stoi(summary[3]);
        EXPECT_EQ(converted + failed + notTried, kFiles);
        EXPECT_GE(failed, 1);
        // Only the files already under way when the first failed can fail after it.
        EXPECT_LE(failed, std::stoi(jobs)) << run.err;
        EXPECT_GT(notTried, 0);
        // Each failure is one line as it happens, and one line of the summary holds them all.
        EXPECT_EQ(Count(run.err, "(No space left on device)\n"), static_cast<std::size_t>(failed) + 1)
            << run.err;
        // What was written is whole, and no temporary file is left on the full disk.
        std::vector<std::string> written = FolderListing(mount_ / "out");
        EXPECT_EQ(written.size(), static_cast<std::size_t>(converted));
        for (const std::string& name : written) EXPECT_NE(name[0], '.') << name;
    }
}

TEST_F(FullDiskTest, AReadOnlyFileSystemStopsTheBatchToo) {
    if (!mounted_) GTEST_SKIP() << reason_;
    fs::create_directory(mount_ / "out");
    if (::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot make the tmpfs read-only (" << std::strerror(errno) << ")";
    const ToolRun run =
        RunPitool({"convert", "-j", "2", "-o", (mount_ / "out").string(), PathOf("in")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex("pitool: 30 files: 0 converted, [12] failed, (28|29) not tried "
                            "\\(stopped: the file system is read-only\\)\n")))
        << run.err;
    EXPECT_LE(Count(run.err, "(Read-only file system)\n"), 3u) << run.err;
}

// A failure of any other kind never stops the others.
TEST_F(FullDiskTest, OtherFailuresDoNotStopTheBatch) {
    WriteBytes(folder() / "in" / "p05.pi", Bytes{'n', 'o', 't', ' ', 'P', 'I'});
    const ToolRun run = RunPitool({"convert", "-j", "1", "-o", PathOf("out"), PathOf("in")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("pitool: 30 files: 29 converted, 1 failed\n"), std::string::npos)
        << run.err;
}

// The summary counts failures by reason; names follow for at most 10 failures, or with -v.
TEST_F(FullDiskTest, FailuresAreCountedByReasonAndNamedWhenFew) {
    struct Case {
        int bad;
        bool verbose;
        bool named;
    };
    for (const Case c : {Case{10, false, true}, Case{11, false, false}, Case{11, true, true}}) {
        SCOPED_TRACE(std::to_string(c.bad) + (c.verbose ? " -v" : ""));
        for (int i = 0; i < kFiles; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%02d.pi", i);
            WriteBytes(folder() / "in" / name,
                       i < c.bad ? Bytes{'t', 'e', 'x', 't'} : NoisyPi(8, 8, static_cast<unsigned>(i)));
        }
        std::vector<std::string> args = {"convert", "-o", PathOf("out"), PathOf("in")};
        if (c.verbose) args.push_back("-v");
        const ToolRun run = RunPitool(args);
        EXPECT_EQ(run.exitStatus, 1);
        const std::string group = "pitool: " + std::to_string(c.bad) +
                                  " failed: not a PI file: it is text\n";
        ASSERT_NE(run.err.find(group), std::string::npos) << run.err;
        const std::string after = run.err.substr(run.err.find(group) + group.size());
        EXPECT_EQ(after.starts_with("pitool:   " + PathOf("in/p00.pi") + "\n"), c.named) << after;
        // The inline line of each failure, said once.
        EXPECT_EQ(Count(run.err, PathOf("in/p03.pi") + ": not a PI file"), 1u);
        fs::remove_all(folder() / "out");
    }
}

// Runs pitool on a new pseudo-terminal and sends `signal` once the progress line has counted a
// file, then reads the terminal to the end.
TerminalRun InterruptOnTerminal(const std::vector<std::string>& args, int signal) {
    const std::regex counted("pitool: [1-9][0-9]* of [0-9]+ files");
    bool sent = false;
    return RunOnTerminal(args, 100, [&](pid_t child, const std::string& screen) {
        if (!sent && std::regex_search(screen, counted)) {
            ::kill(child, signal);
            sent = true;
        }
    });
}

class InterruptTest : public ScratchFolderTest {};

TEST_F(InterruptTest, SignalClearsTheProgressLineAndSaysHowFarItGot) {
    fs::create_directory(folder() / "in");
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
        WriteBytes(folder() / "in" / ("p" + std::to_string(i) + ".pi"),
                   NoisyPi(640, 400, static_cast<unsigned>(i % 7)));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(folder() / "out");
        const TerminalRun run =
            InterruptOnTerminal({"convert", "-j", "1", "-o", PathOf("out"), PathOf("in")}, signal);
        EXPECT_TRUE(run.signalled) << "ends by the signal, as before";
        EXPECT_EQ(run.signal, signal);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(
            run.screen, match,
            std::regex("\r\033\\[Kpitool: interrupted after ([0-9]+) of 400 files\r\n$")))
            << run.screen;
        const int done = std::stoi(match[1]);
        EXPECT_GE(done, 1);
        EXPECT_LT(done, kFiles);
        // The files said to be done are there, whole; nothing half made is left.
        const std::vector<std::string> written = FolderListing(folder() / "out");
        for (const std::string& name : written) EXPECT_NE(name[0], '.') << name;
        EXPECT_GE(written.size(), static_cast<std::size_t>(done));
        EXPECT_LE(written.size(), static_cast<std::size_t>(done) + 1);
    }
}

// An existing output that the user could not open for writing is refused and left alone,
// also behind a symbolic link, though the folder would let a rename replace it.
class PermissionTest : public ScratchFolderTest {};

TEST_F(PermissionTest, AnOutputTheUserMayNotWriteIsRefusedAsCpRefusesIt) {
    const bool root = ::geteuid() == 0;
    // Root runs pitool as nobody; anyone else is unprivileged already, and a file of their own
    // without the write bit is one they may not open for writing.
    std::vector<std::string> prefix;
    if (root) {
        if (::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is missing, so the test cannot run pitool as another user";
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", PITOOL_PATH};
        std::vector<std::string> version = prefix;
        version.push_back("--version");
        if (RunProgram("/usr/bin/setpriv", version).exitStatus != 0)
            GTEST_SKIP() << "the user nobody cannot run this build's pitool (a folder above it "
                            "is closed to others, or setpriv is not allowed here)";
        fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::others_exec | fs::perms::others_read);
    }
    const fs::path place = folder() / "shared";
    fs::create_directory(place);
    fs::permissions(place, fs::perms::all);  // anyone may make and rename files here
    WriteBytes(place / "in.pi", NoisyPi(16, 8, 1));
    fs::permissions(place / "in.pi", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
    const Bytes old{'o', 'l', 'd'};
    const fs::perms readOnly = root ? fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read
                                    : fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read;
    WriteBytes(place / "kept.png", old);
    fs::permissions(place / "kept.png", readOnly);
    WriteBytes(place / "target.png", old);
    fs::permissions(place / "target.png", readOnly);
    fs::create_symlink("target.png", place / "link.png");
    // One the user may write, which is replaced: the refusals above are about permission.
    WriteBytes(place / "open.png", old);
    fs::permissions(place / "open.png", fs::perms::all);

    const auto run = [&](const std::string& output) {
        std::vector<std::string> args = {"convert", (place / "in.pi").string(), (place / output).string()};
        if (!root) return RunPitool(args);
        std::vector<std::string> all = prefix;
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("/usr/bin/setpriv", all);
    };
    for (const char* output : {"kept.png", "link.png"}) {
        SCOPED_TRACE(output);
        const ToolRun refused = run(output);
        EXPECT_EQ(refused.exitStatus, 1) << refused.err;
        EXPECT_NE(refused.err.find("(Permission denied)"), std::string::npos) << refused.err;
        EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    }
    EXPECT_EQ(ReadBytes(place / "kept.png"), old);
    EXPECT_EQ(ReadBytes(place / "target.png"), old);
    EXPECT_TRUE(fs::is_symlink(place / "link.png"));
    const ToolRun allowed = run("open.png");
    EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;
    EXPECT_NE(ReadBytes(place / "open.png"), old);
    // Nothing else was made or left behind.
    EXPECT_EQ(FolderListing(place), (std::vector<std::string>{"in.pi", "kept.png", "link.png",
                                                              "open.png", "target.png"}));
}

}  // namespace
}  // namespace mirelbok::testing
