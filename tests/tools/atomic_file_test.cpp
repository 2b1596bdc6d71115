// How pitool puts an output in place, on both of its paths (an unnamed O_TMPFILE file, and the
// named temporary file of file systems without it, reached through the test hook): the mode,
// owner and group of a file it replaces, symbolic links written through, hard links left with
// the old file, and runs interrupted by SIGINT, SIGTERM, SIGHUP and SIGKILL at random moments,
// which leave the old output or the whole new one and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "mirelbok/pi.h"
#include "tests/support/pi_stream_writer.h"
#include "tests/tools/tool_harness.h"

extern char** environ;

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// The variable that makes pitool write through a named temporary file (tools/pitool/atomic_file.h).
constexpr const char* kNamedTemporaryHook = "PITOOL_TEST_NAMED_TEMPORARY";

struct TemporaryKind {
    const char* name;
    bool named;
};

void PrintTo(const TemporaryKind& kind, std::ostream* out) { *out << kind.name; }

const TemporaryKind kKinds[] = {{"Unnamed", false}, {"Named", true}};

RunSetting SettingFor(const TemporaryKind& kind) {
    RunSetting setting;
    if (kind.named) setting.environment.push_back({kNamedTemporaryHook, "1"});
    return setting;
}

Bytes SmallPi(std::uint8_t colour) {
    PiHeaderFields header;
    header.width = 6;
    header.height = 4;
    return WritePiFile(header, std::vector<std::uint8_t>(24, colour));
}

mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class ReplaceTest : public ScratchFolderTestWithParam<TemporaryKind> {
protected:
    // Converts a small picture of `colour` to `output`; the BMP bytes it wrote are returned.
    Bytes Convert(const std::string& output, std::uint8_t colour) {
        const std::string input = PathOf("in" + std::to_string(colour) + ".pi");
        WriteBytes(input, SmallPi(colour));
        const ToolRun run = RunPitool({"convert", input, output}, SettingFor(GetParam()));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return DecoderBmpFile(input);
    }
};

TEST_P(ReplaceTest, AReplacedFileKeepsItsPermissionBits) {
    // Set one by one with chmod, which no umask touches; 0000 and 0444 are files the user
    // cannot write, which a replacement in one step replaces all the same.
    for (mode_t mode : {0640, 0600, 0644, 0755, 0444, 0000, 01640}) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        const fs::path output = folder() / "out.bmp";
        WriteBytes(output, Bytes{'o', 'l', 'd'});
        ASSERT_EQ(::chmod(output.c_str(), mode), 0);
        const mode_t before = ::umask(077);  // would give 0600 to a new file
        const Bytes written = Convert(output, 5);
        ::umask(before);
        EXPECT_EQ(ReadBytes(output), written);
        EXPECT_EQ(ModeOf(output), mode);
        fs::remove(output);
    }
}

TEST_P(ReplaceTest, ANewFileGets0666LessTheUmask) {
    for (mode_t umask : {022, 027, 077, 0}) {
        SCOPED_TRACE(::testing::Message() << std::oct << umask);
        const fs::path output = folder() / "new.bmp";
        const mode_t before = ::umask(umask);
        Convert(output, 2);
        ::umask(before);
        EXPECT_EQ(ModeOf(output), 0666 & ~umask);
        fs::remove(output);
    }
}

// Only root can give a file to someone else, so only root can set up a file the user does not
// own; as another user, a file of a group of their own keeps that group.
TEST_P(ReplaceTest, AReplacedFileKeepsItsOwnerAndGroupWhereTheUserMayGiveThem) {
    const fs::path output = folder() / "owned.bmp";
    WriteBytes(output, Bytes{'o', 'l', 'd'});
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 4322 : ::getegid();
    ASSERT_EQ(::chown(output.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(output.c_str(), 02640), 0);
    Convert(output, 7);
    struct stat status {};
    ASSERT_EQ(::stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(status.st_mode & 07777, 02640u) << "set-group kept along with the group";
}

struct LinkCase {
    const char* name;
    const char* output;   // the name given to pitool
    const char* target;   // the file that must be replaced
    std::vector<std::pair<const char*, const char*>> links;  // name, what it points to
};

TEST_P(ReplaceTest, ASymbolicLinkIsWrittenThroughAndStays) {
    const std::string absoluteTarget = PathOf("real/abs.bmp");
    const LinkCase cases[] = {
        {"SameFolder", "link.bmp", "real.bmp", {{"link.bmp", "real.bmp"}}},
        {"OtherFolder", "link.bmp", "real/pic.bmp", {{"link.bmp", "real/pic.bmp"}}},
        {"RelativeToTheLinksOwnFolder", "side/link.bmp", "real/pic.bmp",
         {{"side/link.bmp", "../real/pic.bmp"}}},
        {"Chain", "a.bmp", "real/pic.bmp", {{"a.bmp", "side/b.bmp"}, {"side/b.bmp", "../real/pic.bmp"}}},
        {"Absolute", "link.bmp", "real/abs.bmp", {{"link.bmp", absoluteTarget.c_str()}}},
        {"Dangling", "link.bmp", "real/made.bmp", {{"link.bmp", "real/made.bmp"}}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder() / "real");
        fs::create_directories(folder() / "side");
        const bool dangling = std::string(c.name) == "Dangling";
        if (!dangling) {
            WriteBytes(folder() / c.target, Bytes{'o', 'l', 'd'});
            ASSERT_EQ(::chmod((folder() / c.target).c_str(), 0604), 0);
        }
        for (const auto& [name, to] : c.links) fs::create_symlink(to, folder() / name);
        const std::vector<std::string> realBefore = FolderListing(folder() / "real");
        const std::vector<std::string> sideBefore = FolderListing(folder() / "side");

        const Bytes written = Convert(PathOf(c.output), 3);

        EXPECT_EQ(ReadBytes(folder() / c.target), written);
        for (const auto& [name, to] : c.links) {
            ASSERT_TRUE(fs::is_symlink(folder() / name)) << name;
            EXPECT_EQ(fs::read_symlink(folder() / name), fs::path(to));
        }
        if (!dangling) {
            EXPECT_EQ(ModeOf(folder() / c.target), 0604u);
        }
        std::vector<std::string> realAfter = realBefore;
        if (dangling) realAfter.push_back("made.bmp");
        EXPECT_EQ(FolderListing(folder() / "real"), realAfter) << "nothing else in the target's folder";
        EXPECT_EQ(FolderListing(folder() / "side"), sideBefore);
    }
}

TEST_P(ReplaceTest, ALoopOfLinksIsRefused) {
    fs::create_symlink("b.bmp", folder() / "a.bmp");
    fs::create_symlink("a.bmp", folder() / "b.bmp");
    WriteBytes(folder() / "in.pi", SmallPi(1));
    const ToolRun run =
        RunPitool({"convert", PathOf("in.pi"), PathOf("a.bmp")}, SettingFor(GetParam()));
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, PathOf("a.bmp"), "symbolic link");
    EXPECT_EQ(FolderListing(folder()), (std::vector<std::string>{"a.bmp", "b.bmp", "in.pi"}));
}

// The replacement is a new file put in place in one step, so another hard link to the old
// file keeps the old file: what pitool's help and README say it does.
TEST_P(ReplaceTest, OtherHardLinksKeepTheOldFile) {
    const Bytes old = {'o', 'l', 'd'};
    WriteBytes(folder() / "out.bmp", old);
    fs::create_hard_link(folder() / "out.bmp", folder() / "backup.bmp");
    const Bytes written = Convert(PathOf("out.bmp"), 4);
    EXPECT_EQ(ReadBytes(folder() / "out.bmp"), written);
    EXPECT_EQ(ReadBytes(folder() / "backup.bmp"), old);
    EXPECT_EQ(fs::hard_link_count(folder() / "backup.bmp"), 1u);
}

// Special files are not replaced: rename(2) would put the picture in place of the device.
TEST_P(ReplaceTest, AnOutputThatIsNotARegularFileIsRefused) {
    const fs::path fifo = folder() / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(folder() / "in.pi", SmallPi(1));
    const ToolRun run = RunPitool({"convert", PathOf("in.pi"), fifo.string()}, SettingFor(GetParam()));
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineFailure(run, fifo.string(), "not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(FolderListing(folder()), (std::vector<std::string>{"in.pi", "pipe.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(BothTemporaries, ReplaceTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Interrupted runs --------------------------------------------------------------------

// A `kSide` x `kSide` 16-colour picture whose pattern depends on `seed`: at 4096 large enough
// that its BMP (16 MiB) takes a while to write and flush, so that random signals land in every
// stage.
Bytes LargePi(int seed, std::uint32_t kSide = 4096) {
    std::vector<std::uint8_t> pixels(std::size_t{kSide} * kSide);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x)
            pixels[std::size_t{kSide} * y + x] =
                static_cast<std::uint8_t>(((x / (3 + seed)) ^ (y / 5)) & 15);
    std::vector<std::uint8_t> palette(48);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 5 + seed);
    const mirelbok_pi_picture picture{kSide, kSide, 4, pixels.data(), kSide, palette.data()};
    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.effort = 0;  // the test needs a large file, not a small one
    std::uint8_t* file = nullptr;
    std::size_t size = 0;
    char message[256];
    EXPECT_EQ(mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, message, sizeof message),
              MIRELBOK_OK)
        << message;
    Bytes bytes(file, file + size);
    mirelbok_free(file);
    return bytes;
}

// Starts pitool with its output and errors thrown away, the three signals at their default
// action and none blocked, whatever this test process was given.
pid_t StartPitool(const std::vector<std::string>& args, bool named) {
    std::vector<std::string> copies = {PITOOL_PATH};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** at = environ; *at; ++at)
        if (!std::string(*at).starts_with(std::string(kNamedTemporaryHook) + "=")) variables.push_back(*at);
    if (named) variables.push_back(std::string(kNamedTemporaryHook) + "=1");
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? child : -1;
}

int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct SignalRounds {
    const char* name;
    int signal;
    int rounds;
};

struct InterruptCase {
    const char* name;
    bool named;
    std::vector<SignalRounds> signals;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

// 200 rounds with an unnamed temporary file, which even SIGKILL cannot leave behind, and 60
// with the named one under the three signals its handler removes it on (SIGKILL it cannot
// survive). One test per kind, so that the two large pictures are made only twice.
const InterruptCase kInterruptCases[] = {
    {"Unnamed", false, {{"SIGINT", SIGINT, 67}, {"SIGTERM", SIGTERM, 67}, {"SIGKILL", SIGKILL, 66}}},
    {"Named", true, {{"SIGINT", SIGINT, 20}, {"SIGTERM", SIGTERM, 20}, {"SIGHUP", SIGHUP, 20}}},
};

using InterruptTest = ScratchFolderTestWithParam<InterruptCase>;

TEST_P(InterruptTest, LeavesTheOldOutputOrTheWholeNewOneAndNothingElse) {
    const InterruptCase& c = GetParam();
    const fs::path in = folder() / "in";
    const fs::path out = folder() / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    const std::string inputs[2] = {(in / "a.pi").string(), (in / "b.pi").string()};
    WriteBytes(inputs[0], LargePi(0));
    WriteBytes(inputs[1], LargePi(1));
    const Bytes expected[2] = {DecoderBmpFile(inputs[0]), DecoderBmpFile(inputs[1])};
    ASSERT_FALSE(expected[0].empty());
    ASSERT_NE(expected[0], expected[1]);
    const std::string output = (out / "pic.bmp").string();

    // How long a whole run takes here, from two runs that also put a first output in place:
    // the signals are sent at moments spread over that span (and a little past it), so that
    // they fall in the decode, the encode, the write, the flush and the rename alike.
    const auto start = std::chrono::steady_clock::now();
    for (int i : {1, 0}) {
        const pid_t child = StartPitool({"convert", inputs[i], output}, c.named);
        ASSERT_GT(child, 0);
        const int status = WaitFor(child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start) / 2;
    ASSERT_EQ(ReadBytes(output), expected[0]);

    int current = 0;  // which picture the output holds, or -1 for none
    for (const SignalRounds& s : c.signals) {
        SCOPED_TRACE(s.name);
        std::mt19937 random(static_cast<unsigned>(s.signal * 1000 + c.named));
        std::uniform_int_distribution<long> moment(0, span.count() * 6 / 5);
        int interrupted = 0, replaced = 0, betweenLinkAndRename = 0;
        for (int round = 0; round < s.rounds; ++round) {
            SCOPED_TRACE(::testing::Message() << "round " << round);
            // Every fourth round makes a new output rather than replacing one.
            if (round % 4 == 3 && current >= 0) {
                fs::remove(output);
                current = -1;
            }
            const int next = current == 0 ? 1 : 0;
            const pid_t child = StartPitool({"convert", inputs[next], output}, c.named);
            ASSERT_GT(child, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(child, s.signal);
            const int status = WaitFor(child);
            // Either finished before the signal came, or ended by that very signal: the handler
            // raises it again, so that the parent sees the status of the signal itself.
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), s.signal);
                ++interrupted;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            std::vector<std::string> listing = FolderListing(out);
            // The one instant pitool cannot close: an existing output is replaced by giving the
            // complete unnamed file a hidden name and renaming that over it, and a SIGKILL
            // between those two calls leaves the hidden name. Only SIGKILL, only then, and the
            // file under it is the whole new picture while the output is still the old one.
            if (s.signal == SIGKILL && !c.named && current >= 0 && listing.size() == 2 &&
                listing[0].starts_with(".pic.bmp.tmp-") && listing[0].size() == 19 &&
                listing[1] == "pic.bmp") {
                EXPECT_EQ(ReadBytes(out / listing[0]), expected[next]);
                EXPECT_EQ(ReadBytes(output), expected[current]);
                fs::remove(out / listing[0]);
                listing.erase(listing.begin());
                ++betweenLinkAndRename;
            }
            if (listing.empty()) {
                ASSERT_EQ(current, -1) << "the old output is gone";
                continue;
            }
            ASSERT_EQ(listing, std::vector<std::string>{"pic.bmp"}) << "nothing beside the output";
            const Bytes now = ReadBytes(output);
            if (now == expected[next]) {
                current = next;
                ++replaced;
            } else {
                ASSERT_TRUE(current >= 0 && now == expected[current])
                    << "neither the old output nor the whole new one";
            }
        }
        // Not a measure of speed: the signals must have cut some runs short, or nothing was
        // tried.
        EXPECT_GT(interrupted, 0);
        std::printf("%s, %s: %d of %d runs ended by the signal, %d wrote the output, %d killed "
                    "between the link and the rename\n",
                    c.name, s.name, interrupted, s.rounds, replaced, betweenLinkAndRename);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(kInterruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch writes an output on each of its threads at once, each through a temporary file of
// its own, and the signal lands on any one of them: the handler must find every thread's file,
// also one being made while it sweeps. Two sets of 16 pictures with the same names go by turns
// into one folder at -j 8, interrupted at random moments by the three signals the handler
// takes; each output is then missing (when the round began without it), the old picture or the
// whole new one, and nothing else is in the folder.
using BatchInterruptTest = ScratchFolderTestWithParam<TemporaryKind>;

TEST_P(BatchInterruptTest, LeavesEveryOutputWholeAndNoTemporaryFile) {
    const TemporaryKind& kind = GetParam();
    constexpr int kFiles = 16;
    const fs::path out = folder() / "out";
    std::vector<std::string> names;
    std::vector<Bytes> expected[2];
    for (int set : {0, 1}) {
        const fs::path in = folder() / ("in" + std::to_string(set));
        fs::create_directories(in);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "p" + std::to_string(10 + i);
            if (set == 0) names.push_back(name + ".bmp");
            const std::string input = (in / (name + ".pi")).string();
            WriteBytes(input, LargePi(2 * i + set, 768));
            expected[set].push_back(DecoderBmpFile(input));
        }
    }
    ASSERT_NE(expected[0][0], expected[1][0]);
    const auto args = [&](int set) {
        return std::vector<std::string>{"convert", "-q", "-j", "8", "--format", "bmp", "-o",
                                        out.string(), (folder() / ("in" + std::to_string(set))).string()};
    };

    const auto start = std::chrono::steady_clock::now();
    for (int set : {1, 0}) {
        const pid_t child = StartPitool(args(set), kind.named);
        ASSERT_GT(child, 0);
        const int status = WaitFor(child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start) / 2;
    ASSERT_EQ(FolderListing(out), names);

    std::mt19937 random(kind.named ? 11u : 12u);
    std::uniform_int_distribution<long> moment(0, span.count());
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    for (int round = 0; round < 18; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        if (round % 4 == 3)
            for (const std::string& name : names) fs::remove(out / name);
        const int set = round % 2;
        const int signal = signals[round % 3];
        const pid_t child = StartPitool(args(set), kind.named);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, signal);
        const int status = WaitFor(child);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++interrupted;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const std::string& name : FolderListing(out)) {
            const auto at = std::find(names.begin(), names.end(), name);
            ASSERT_NE(at, names.end()) << "a file beside the outputs: " << name;
            const Bytes now = ReadBytes(out / name);
            const std::size_t i = static_cast<std::size_t>(at - names.begin());
            EXPECT_TRUE(now == expected[0][i] || now == expected[1][i])
                << name << " is neither picture whole";
        }
    }
    // The signals must have cut some runs short, or nothing was tried.
    EXPECT_GT(interrupted, 0);
}

INSTANTIATE_TEST_SUITE_P(BothTemporaries, BatchInterruptTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
