// `pitool convert`, `encode` and `info` on many files: folders (with -r their subfolders, kept
// under -o DIR), good, cut-off, unreadable and non-PI files, the summary and the exit status,
// all the same whatever -j is; -n; the one-file forms beside the batch forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

Bytes SmallPi(int width, int height, std::uint8_t seed) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i / 3 + seed) % 16);
    return WritePiFile(PiHeaderOfSize(width, height), pixels);
}

class BatchTest : public ScratchFolderTest {
protected:
    // in/a.pi, in/B.PI, in/notes.txt, in/.hidden.pi, in/sub/c.pi, in/sub/cut.pi,
    // in/sub/fake.pi (text), in/sub/gone.pi (a link to nothing), in/sub/deeper/d.pi,
    // in/txt/readme.txt and, when
    // not root (who reads anything), in/sub/locked.pi that cannot be read.
    void SetUp() override {
        ScratchFolderTest::SetUp();
        const fs::path in = folder() / "in";
        fs::create_directories(in / "sub" / "deeper");
        WriteBytes(in / "a.pi", SmallPi(16, 8, 1));
        WriteBytes(in / "B.PI", SmallPi(24, 6, 2));
        WriteBytes(in / "notes.txt", Bytes{'h', 'i'});
        WriteBytes(in / ".hidden.pi", SmallPi(8, 2, 3));
        WriteBytes(in / "sub" / "c.pi", SmallPi(32, 20, 4));
        Bytes cut = SmallPi(64, 64, 5);
        cut.resize(cut.size() * 2 / 3);
        WriteBytes(in / "sub" / "cut.pi", cut);
        WriteBytes(in / "sub" / "fake.pi", Bytes{'n', 'o', 't', ' ', 'P', 'I'});
        fs::create_symlink(folder() / "nowhere.pi", in / "sub" / "gone.pi");
        WriteBytes(in / "sub" / "deeper" / "d.pi", SmallPi(10, 10, 6));
        fs::create_directories(in / "txt");
        WriteBytes(in / "txt" / "readme.txt", Bytes{'n', 'o'});
        root_ = ::geteuid() == 0;
        if (!root_) {
            WriteBytes(in / "sub" / "locked.pi", SmallPi(8, 8, 7));
            fs::permissions(in / "sub" / "locked.pi", fs::perms::none);
        }
    }

    // Runs with the scratch folder as the working folder, so that the names in messages are
    // the same in every run.
    ToolRun RunHere(std::vector<std::string> args) {
        const fs::path before = fs::current_path();
        fs::current_path(folder());
        const ToolRun run = RunPitool(args);
        fs::current_path(before);
        return run;
    }

    bool root_ = false;
};

TEST_F(BatchTest, NestedFoldersGiveTheSameOutputsSummaryAndStatusWithOneJobOrEight) {
    const ToolRun one = RunHere({"convert", "-r", "-o", "out", "in", "-j", "1"});
    const std::map<std::string, Bytes> outputs = FilesBelow(folder() / "out");
    fs::remove_all(folder() / "out");
    const ToolRun eight = RunHere({"convert", "-r", "-o", "out", "in", "-j", "8"});

    EXPECT_EQ(one.exitStatus, 1) << "some files failed";
    EXPECT_EQ(eight.exitStatus, one.exitStatus);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_TRUE(FilesBelow(folder() / "out") == outputs);

    std::vector<std::string> names;
    for (const auto& [name, bytes] : outputs) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B.png", "a.png", "sub/c.png", "sub/cut.png",
                                               "sub/deeper/d.png"}))
        << "the layout of the subfolders kept; hidden, non-.pi and failed files give none";
    // Each output is what the one-file form writes.
    for (const auto& [input, output] : std::map<std::string, std::string>{
             {"in/a.pi", "a.png"}, {"in/sub/deeper/d.pi", "sub/deeper/d.png"}}) {
        ASSERT_EQ(RunHere({"convert", input, "single.png"}).exitStatus, 0);
        EXPECT_TRUE(ReadBytes(folder() / "single.png") == outputs.at(output)) << input;
    }

    // The messages in the order of the inputs, then the summary naming each failure.
    const std::vector<std::string> lines = Lines(one.err);
    std::vector<std::string> expected = {
        "pitool: warning: in/sub/cut.pi: ",
        "pitool: in/sub/fake.pi: not a PI file",
        "pitool: in/sub/gone.pi: cannot open the file (No such file or directory)",
    };
    if (!root_) expected.push_back("pitool: in/sub/locked.pi: cannot open the file (Permission denied)");
    const std::string total = root_ ? "7" : "8";
    const std::string failed = root_ ? "2" : "3";
    expected.push_back("pitool: " + total + " files: 5 converted (1 of them with rows missing), " +
                       failed + " failed");
    // Each reason once, with its files below it.
    expected.push_back("pitool: 1 failed: not a PI file");
    expected.push_back("pitool:   in/sub/fake.pi");
    expected.push_back("pitool: 1 failed: cannot open the file (No such file or directory)");
    expected.push_back("pitool:   in/sub/gone.pi");
    if (!root_) {
        expected.push_back("pitool: 1 failed: cannot open the file (Permission denied)");
        expected.push_back("pitool:   in/sub/locked.pi");
    }
    ASSERT_EQ(lines.size(), expected.size()) << one.err;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i] << "\nexpected " << expected[i];
}

TEST_F(BatchTest, ExitStatusSaysWhatBecameOfTheFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
        std::vector<std::string> outputs;  // below out/
    };
    const Case cases[] = {
        {"good files", {"in/a.pi", "in/sub/c.pi"}, 0, {"a.png", "c.png"}},
        {"one of them cut off", {"in/a.pi", "in/sub/cut.pi"}, 3, {"a.png", "cut.png"}},
        {"cut off and failed", {"in/sub/cut.pi", "in/sub/fake.pi"}, 1, {"cut.png"}},
        {"without -r no subfolders", {"in"}, 0, {"B.png", "a.png"}},
        {"a folder without PI files", {"in/sub/deeper", "in/txt"}, 1, {"d.png"}},
        {"two inputs, one output name", {"in/a.pi", "in/sub/../a.pi", "in/sub/c.pi"}, 1,
         {"a.png", "c.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder() / "out");
        std::vector<std::string> args{"convert", "-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunHere(args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : FilesBelow(folder() / "out")) names.push_back(name);
        EXPECT_EQ(names, c.outputs) << run.err;
    }
}

TEST_F(BatchTest, NoClobberSkipsExistingOutputsAndSaysSo) {
    ASSERT_EQ(RunHere({"convert", "-o", "out", "in"}).exitStatus, 0);
    WriteBytes(folder() / "out" / "a.png", Bytes{'o', 'l', 'd'});
    fs::remove(folder() / "out" / "B.png");
    const ToolRun run = RunHere({"convert", "-n", "-o", "out", "in"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(ReadBytes(folder() / "out" / "a.png") == (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::exists(folder() / "out" / "B.png"));
    EXPECT_EQ(Lines(run.err), (std::vector<std::string>{
                                  "pitool: 2 files: 1 converted, 1 skipped, 0 failed",
                                  "pitool: skipped: out/a.png exists (--no-clobber)"}));

    // The one-file form leaves it too, with one line.
    const ToolRun single = RunHere({"convert", "-n", "in/a.pi", "out/a.png"});
    EXPECT_EQ(single.exitStatus, 0);
    EXPECT_TRUE(ReadBytes(folder() / "out" / "a.png") == (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(single.err, "pitool: out/a.png: exists, left as it is (--no-clobber)\n");
}

TEST_F(BatchTest, OneFileFormAndAFileIntoAFolder) {
    fs::create_directory(folder() / "dir.png");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> written;  // relative to the scratch folder
    };
    const Case cases[] = {
        {"IN OUT", {"in/a.pi", "one.png"}, {"one.png"}},
        {"IN OUT.BMP", {"in/a.pi", "one.BMP"}, {"one.BMP"}},
        {"one file into a folder by -o", {"-o", "dir.png", "in/sub/c.pi"}, {"dir.png/c.png"}},
        {"--format bmp beside the inputs", {"--format", "bmp", "in/a.pi", "in/B.PI"},
         {"in/B.bmp", "in/a.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"convert", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunHere(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const std::string& name : c.written) {
            EXPECT_TRUE(fs::is_regular_file(folder() / name)) << name;
            fs::remove(folder() / name);
        }
    }
}

TEST_F(BatchTest, InfoOfManyFilesIsEachFilesInfoInTurn) {
    const ToolRun a = RunHere({"info", "in/a.pi"});
    const ToolRun c = RunHere({"info", "in/sub/c.pi"});
    ASSERT_EQ(a.exitStatus, 0);
    const ToolRun both = RunHere({"info", "-j", "2", "in/a.pi", "in/sub/c.pi"});
    EXPECT_EQ(both.exitStatus, 0);
    EXPECT_EQ(both.out, a.out + "\n" + c.out);
    EXPECT_EQ(both.err, "") << "info sums up only its failures";

    const ToolRun withBad = RunHere({"info", "in/sub/fake.pi", "in/a.pi"});
    EXPECT_EQ(withBad.exitStatus, 1);
    EXPECT_EQ(withBad.out, a.out);
    EXPECT_EQ(Lines(withBad.err),
              (std::vector<std::string>{"pitool: in/sub/fake.pi: not a PI file: it is text",
                                        "pitool: 2 files: 1 shown, 1 failed",
                                        "pitool: 1 failed: not a PI file: it is text",
                                        "pitool:   in/sub/fake.pi"}));
}

TEST_F(BatchTest, EncodeManyInputsIntoAFolder) {
    WriteBytes(folder() / "in" / "p.png", MakeIndexedPng(12, 4, 5));
    ASSERT_EQ(RunHere({"encode", "in/p.png", "single.pi"}).exitStatus, 0);
    const ToolRun run = RunHere({"encode", "-q", "-o", "pis", "in/p.png", "in/a.pi"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(ReadBytes(folder() / "pis" / "p.pi") == ReadBytes(folder() / "single.pi"));
    EXPECT_TRUE(fs::exists(folder() / "pis" / "a.pi"));
    // Beside its input, a PI file's output would be the file itself. (Two names where the
    // second is a .png are the one-file form, whose output must end in .pi: see
    // EncodeOfTwoPictureNamesIsTheOneFileForm.)
    const ToolRun itself = RunHere({"encode", "-q", "in/a.pi", "in/p.png", "in/sub/c.pi"});
    EXPECT_EQ(itself.exitStatus, 1);
    EXPECT_NE(itself.err.find("in/a.pi: its output would be the file itself"), std::string::npos)
        << itself.err;
    EXPECT_NE(itself.err.find("in/sub/c.pi: its output would be the file itself"),
              std::string::npos)
        << itself.err;
}

// `encode x.png y.png` would write a PI file under a PNG's name: two names whose second names a
// picture (or nothing that exists) are INPUT and OUTPUT, refused unless --format pi, never a
// batch that writes x.pi and y.pi.
TEST_F(BatchTest, EncodeOfTwoPictureNamesIsTheOneFileForm) {
    WriteBytes(folder() / "in" / "p.png", MakeIndexedPng(12, 4, 5));
    WriteBytes(folder() / "in" / "q.png", MakeIndexedPng(8, 8, 3));
    const Bytes q = ReadBytes(folder() / "in" / "q.png");
    for (const char* second : {"in/q.png", "in/new.gif", "in/new"}) {
        SCOPED_TRACE(second);
        const ToolRun refused = RunHere({"encode", "in/p.png", second});
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.err, std::string("pitool: ") + second +
                                   ": encode writes a PI file, and this name does not end in "
                                   ".pi: name the output NAME.pi, or give --format pi to write "
                                   "a PI file under this name\n");
        // -n never passes over a name that is refused.
        EXPECT_EQ(RunHere({"encode", "-n", "in/p.png", second}).exitStatus, 2);
    }
    EXPECT_EQ(ReadBytes(folder() / "in" / "q.png"), q);
    EXPECT_FALSE(fs::exists(folder() / "in" / "p.pi"));
    EXPECT_FALSE(fs::exists(folder() / "in" / "q.pi"));
    EXPECT_FALSE(fs::exists(folder() / "in" / "new.gif"));

    ASSERT_EQ(RunHere({"encode", "in/p.png", "single.pi"}).exitStatus, 0);
    const ToolRun written = RunHere({"encode", "in/p.png", "in/q.png", "--format", "pi"});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_EQ(ReadBytes(folder() / "in" / "q.png"), ReadBytes(folder() / "single.pi"));
    EXPECT_FALSE(fs::exists(folder() / "in" / "p.pi"));
}

// An output that is another name of one of the batch's inputs (a hard link, a symbolic link,
// dir/../x) is refused by device and inode, and that input is left as it was; the other files
// are done.
TEST_F(BatchTest, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
    fs::create_directories(folder() / "links");
    const Bytes c = ReadBytes(folder() / "in" / "sub" / "c.pi");
    fs::create_hard_link(folder() / "in" / "sub" / "c.pi", folder() / "in" / "a.png");
    fs::create_symlink("sub/c.pi", folder() / "in" / "B.png");
    const ToolRun run =
        RunHere({"convert", "-q", "-j", "4", "in/a.pi", "in/sub/c.pi", "links/../in/B.PI"});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("pitool: in/a.pi: its output in/a.png is the same file as the input "
                           "in/sub/c.pi, which the batch reads"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("pitool: links/../in/B.PI: its output links/../in/B.png is the same "
                           "file as the input in/sub/c.pi"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(folder() / "in" / "sub" / "c.pi"), c);
    EXPECT_TRUE(fs::is_symlink(folder() / "in" / "B.png"));
    EXPECT_TRUE(fs::exists(folder() / "in" / "sub" / "c.png")) << "the other file is converted";
}

}  // namespace
}  // namespace mirelbok::testing
