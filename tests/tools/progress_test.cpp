// The progress line of a batch, driven under a real pseudo-terminal: drawn in place with a
// carriage return and an erase, redrawn after each file's line with -v, never wider than the
// terminal, cleared before the summary; absent with -q and when stderr is not a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/tools/terminal_run.h"
#include "tests/tools/tool_harness.h"
#include "tools/pitool/progress.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

const std::string kErase = "\r\033[K";

class ProgressTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        fs::create_directory(folder() / "in");
        for (int i = 0; i < kFiles; ++i) {
            std::vector<std::uint8_t> pixels(64 * 48, static_cast<std::uint8_t>(i % 16));
            WriteBytes(folder() / "in" / ("p" + std::to_string(i) + ".pi"),
                       WritePiFile(PiHeaderOfSize(64, 48), pixels));
        }
    }
    std::vector<std::string> Args(std::vector<std::string> extra) {
        std::vector<std::string> args{"convert", "-o", PathOf("out"), PathOf("in")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    static constexpr int kFiles = 6;
};

TEST_F(ProgressTest, DrawnInPlaceAndRedrawnAfterEachFilesLine) {
    const TerminalRun run = RunOnTerminal(Args({"-v", "-j", "2"}));
    ASSERT_EQ(run.exitStatus, 0) << run.screen;

    // Each drawing: back to the line's start, the rest erased, then the counts.
    const std::regex drawing("\r\033\\[Kpitool: ([0-9]+) of 6 files([^\r\n]*)");
    std::vector<int> counts;
    for (auto it = std::sregex_iterator(run.screen.begin(), run.screen.end(), drawing);
         it != std::sregex_iterator(); ++it) {
        const int done = std::stoi((*it)[1]);
        const std::string rest = (*it)[2];
        counts.push_back(done);
        // The rate waits for half a second of work, which six small files may never reach.
        if (!rest.empty()) {
            EXPECT_TRUE(done > 0 && std::regex_match(rest, std::regex(", [0-9]+\\.[0-9] pictures/s, "
                                                                      "[0-9]+:[0-9][0-9] left")))
                << rest;
        }
    }
    ASSERT_FALSE(counts.empty()) << run.screen;
    EXPECT_EQ(counts.front(), 0) << "drawn before the first file is done";
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    // -v's line for each file, each followed by the line drawn again.
    const std::regex named("pitool: [^\r\n]*p[0-9]\\.pi: converted to [^\r\n]*\r\n" +
                           std::string("\r\033\\[Kpitool: [0-9]+ of 6 files"));
    EXPECT_EQ(std::distance(std::sregex_iterator(run.screen.begin(), run.screen.end(), named),
                            std::sregex_iterator()),
              kFiles)
        << run.screen;
    // Cleared before the summary, which then stands on a line of its own.
    EXPECT_NE(run.screen.find(kErase + "pitool: 6 files: 6 converted, 0 failed"), std::string::npos)
        << run.screen;
    EXPECT_TRUE(run.screen.ends_with("0 failed\r\n")) << run.screen;
}

TEST_F(ProgressTest, NeverWiderThanTheTerminal) {
    constexpr int kColumns = 30;
    const TerminalRun run = RunOnTerminal(Args({"-v"}), kColumns);
    ASSERT_EQ(run.exitStatus, 0) << run.screen;
    const std::regex drawing("\r\033\\[K(pitool: [0-9]+ of[^\r\n]*)");
    int drawings = 0;
    for (auto it = std::sregex_iterator(run.screen.begin(), run.screen.end(), drawing);
         it != std::sregex_iterator(); ++it, ++drawings)
        EXPECT_LT((*it)[1].length(), static_cast<std::size_t>(kColumns))
            << "a line that wraps cannot be redrawn in place: " << (*it)[1];
    EXPECT_GE(drawings, kFiles);
}

TEST_F(ProgressTest, AbsentWithQuietOrWithoutATerminal) {
    const TerminalRun quiet = RunOnTerminal(Args({"-q"}));
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.screen, "") << "with -q a batch that goes well says nothing";

    fs::remove_all(folder() / "out");
    const ToolRun files = RunPitool(Args({"-v"}));
    EXPECT_EQ(files.exitStatus, 0);
    EXPECT_EQ(files.err.find('\r'), std::string::npos) << files.err;
    EXPECT_EQ(files.err.find("\033"), std::string::npos) << files.err;
    EXPECT_EQ(Lines(files.err).size(), kFiles + 1u) << "a line per file and the summary";
}

}  // namespace
}  // namespace mirelbok::testing

namespace mirelbok::pitool {
namespace {

// The words of the line: the rate and the time left only once a file is done and half a second
// has gone by, so that the first file, done in a millisecond, gives no absurd rate.
TEST(ProgressTextTest, FiguresWaitUntilThereIsSomethingToMeasure) {
    struct Case {
        std::size_t done;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.0, "pitool: 0 of 10 files"},
        {0, 5.0, "pitool: 0 of 10 files"},
        {1, 0.000002, "pitool: 1 of 10 files"},
        {1, 0.499, "pitool: 1 of 10 files"},
        {1, 0.5, "pitool: 1 of 10 files, 2.0 pictures/s, 0:05 left"},
        {5, 2.0, "pitool: 5 of 10 files, 2.5 pictures/s, 0:02 left"},
        {10, 4.0, "pitool: 10 of 10 files, 2.5 pictures/s, 0:00 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " after " + std::to_string(c.seconds));
        EXPECT_EQ(ProgressText(c.done, 10, c.seconds, 200), c.text);
    }
    EXPECT_EQ(ProgressText(1, 1, 1.0, 200), "pitool: 1 of 1 file, 1.0 pictures/s, 0:00 left");
    // Narrower than the terminal, so that it never wraps.
    EXPECT_EQ(ProgressText(1, 10, 0.5, 20), "pitool: 1 of 10 fil");
}

}  // namespace
}  // namespace mirelbok::pitool
