// pitool's inputs are opened once and read once: every command opens its input file exactly
// once (counted by inotify), and reads a picture through a FIFO, which can be read only once,
// giving what it gives for the same bytes in a regular file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/support/random_pixels.h"
#include "tests/tools/fifo_writer.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

struct PipeCase {
    const char* name;
    std::vector<std::string> args;  // IN for the input, OUT for the output's name
    const char* output;             // the output's name in the scratch folder, or null: stdout
    bool readsToTheEnd;             // info reads the header's bytes only
    const char* input = "picture.pi";  // or what `pitool convert` makes of it
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

const PipeCase kPipeCases[] = {
    {"ConvertPng", {"convert", "IN", "OUT"}, "out.png", true},
    {"ConvertBmp", {"convert", "IN", "OUT"}, "out.bmp", true},
    {"Info", {"info", "IN"}, nullptr, false},
    {"Compose", {"compose", "OUT", "IN"}, "out.bmp", true},
    {"EncodePi", {"encode", "IN", "OUT"}, "out.pi", true},
    // PNG and BMP files are read as streams too: libspng and the BMP reader take the bytes
    // as they come, never the whole file.
    {"EncodePng", {"encode", "IN", "OUT"}, "out.pi", true, "picture.png"},
    {"EncodeBmp", {"encode", "IN", "OUT"}, "out.pi", true, "picture.bmp"},
};

// Larger than a pipe's buffer (64 KB), so that pitool must read while the writer still writes,
// and than one fill of the decoder's input (40176 bytes); with a position, a transparent
// colour and a comment, which encode takes over from the same decode as the pixels.
Bytes PipedPicture() {
    PiHeaderFields header = PiHeaderOfSize(320, 256, 8);
    header.text = "\x83\x70\x83\x43\x83\x76 piped";  // "パイプ piped"
    AppendPositionBlock(header.extension, 12, 34);
    AppendTransparentBlock(header.extension, 7);
    return WritePiFile(header, RandomPixels(320, 256, 8, 99));
}

class PipeInputTest : public ScratchFolderTestWithParam<PipeCase> {
protected:
    // Runs the case on `input`, naming its output `prefix` + the case's output name.
    ToolRun RunOn(const std::string& input, const std::string& prefix) {
        std::vector<std::string> args = GetParam().args;
        for (std::string& arg : args) {
            if (arg == "IN") arg = input;
            if (arg == "OUT") arg = PathOf(prefix + GetParam().output);
        }
        return RunPitool(args);
    }
};

TEST_P(PipeInputTest, GivesWhatTheRegularFileGives) {
    const PipeCase& c = GetParam();
    WriteBytes(PathOf("picture.pi"), PipedPicture());
    const std::string regular = PathOf(c.input);
    if (regular != PathOf("picture.pi"))
        ASSERT_EQ(RunPitool({"convert", PathOf("picture.pi"), regular}).exitStatus, 0);
    const Bytes picture = ReadBytes(regular);
    ASSERT_GT(picture.size(), std::size_t{1} << 16);
    const ToolRun fromFile = RunOn(regular, "file-");
    ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;

    const std::string fifo = PathOf("fifo.pi");
    ToolRun fromPipe;
    {
        FifoWriter pipe(fifo, picture, FifoWriter::End::kCloseAtEnd);
        fromPipe = RunOn(fifo, "pipe-");
        // pitool sees the end only once the writer has closed, after its last byte.
        if (c.readsToTheEnd) EXPECT_TRUE(pipe.AllWritten()) << "pitool stopped reading early";
    }
    ASSERT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.err, "");
    if (!c.output) {
        // The same header, told of another file name.
        std::map<std::string, std::string> piped = ParseInfo(fromPipe.out).fields;
        std::map<std::string, std::string> stored = ParseInfo(fromFile.out).fields;
        EXPECT_EQ(piped.at("file"), fifo);
        piped.erase("file");
        stored.erase("file");
        EXPECT_EQ(piped, stored);
        EXPECT_EQ(piped.at("comment"), "\"\xE3\x83\x91\xE3\x82\xA4\xE3\x83\x97 piped\" (12 bytes)");
        return;
    }
    const Bytes fromPipeBytes = ReadBytes(PathOf(std::string("pipe-") + c.output));
    ASSERT_FALSE(fromPipeBytes.empty());
    EXPECT_EQ(fromPipeBytes, ReadBytes(PathOf(std::string("file-") + c.output)));
    if (c.output == std::string("out.pi") && regular == PathOf("picture.pi")) {
        const ToolRun info = RunPitool({"info", PathOf("pipe-out.pi")});
        const std::map<std::string, std::string> fields = ParseInfo(info.out).fields;
        EXPECT_EQ(fields.at("position"), "x 12, y 34");
        EXPECT_EQ(fields.at("transparent"), "7");
        EXPECT_EQ(fields.at("comment"),
                  "\"\xE3\x83\x91\xE3\x82\xA4\xE3\x83\x97 piped\" (13 bytes with the end mark 0x1A)");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, PipeInputTest, ::testing::ValuesIn(kPipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts the opens of one file by any process, from the moment it is made on. Closes are
// watched too: the kernel merges an event into the same one queued just before it, so two
// opens in a row would count once, while an open, a close and an open again count twice.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0) << "inotify is needed to count opens";
        if (fd_ >= 0) EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE), 0);
    }
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The opens so far. The kernel queues an event as the open happens, so once pitool has
    // exited, all of its opens are in the queue.
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int fd_ = -1;
    int opens_ = 0;
};

struct OpenCase {
    const char* name;
    std::vector<std::string> args;  // IN for the input, OUT for the output
    const char* input;              // picture.pi, or what `pitool convert` makes of it
    const char* output;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

const OpenCase kOpenCases[] = {
    {"ConvertPng", {"convert", "IN", "OUT"}, "picture.pi", "out.png"},
    {"ConvertBmp", {"convert", "IN", "OUT"}, "picture.pi", "out.bmp"},
    {"Info", {"info", "IN"}, "picture.pi", nullptr},
    {"Compose", {"compose", "OUT", "IN"}, "picture.pi", "out.png"},
    {"EncodePi", {"encode", "IN", "OUT"}, "picture.pi", "out.pi"},
    {"EncodePng", {"encode", "IN", "OUT"}, "picture.png", "out.pi"},
    {"EncodeBmp", {"encode", "IN", "OUT"}, "picture.bmp", "out.pi"},
};

class OpenCountTest : public ScratchFolderTestWithParam<OpenCase> {};

TEST_P(OpenCountTest, OpensTheInputOnce) {
    const OpenCase& c = GetParam();
    PiHeaderFields header = PiHeaderOfSize(64, 40, 4);
    header.text = "once";
    AppendPositionBlock(header.extension, 3, 4);
    WriteBytes(PathOf("picture.pi"), WritePiFile(header, std::vector<std::uint8_t>(64 * 40, 5)));
    for (const char* made : {"picture.png", "picture.bmp"})
        ASSERT_EQ(RunPitool({"convert", PathOf("picture.pi"), PathOf(made)}).exitStatus, 0);

    const std::string input = PathOf(c.input);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "IN") arg = input;
        if (arg == "OUT") arg = PathOf(c.output);
    }
    OpenCounter opens(input);
    const ToolRun run = RunPitool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(opens.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, OpenCountTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::testing
