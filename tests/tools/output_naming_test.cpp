// Where convert's, encode's and compose's outputs go, checked against the file system after
// each command line: -o as a file for one input and as a folder otherwise, the one-file form
// of two names, folders among the names (typed or from a glob) read and never written into,
// and the awkward names a glob hands over: thousands of them, newlines, leading dashes, "--",
// a folder given twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tests/tools/png_maker.h"
#include "tests/tools/tool_harness.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

Bytes SmallPi(int width, int height, std::uint8_t seed) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i / 5 + seed) % 16);
    return WritePiFile(PiHeaderOfSize(width, height), pixels);
}

class OutputNamingTest : public ScratchFolderTest {
protected:
    // in/a.pi, in/b.pi; mixed/a.pi and mixed/sub/c.pi, as `mixed/*` would name them; an
    // empty folder dir; a file taken.png; pictures p.png and q.png to encode.
    void SetUp() override {
        ScratchFolderTest::SetUp();
        fs::create_directories(folder() / "in");
        fs::create_directories(folder() / "mixed" / "sub");
        fs::create_directories(folder() / "dir");
        WriteBytes(folder() / "in" / "a.pi", SmallPi(16, 8, 1));
        WriteBytes(folder() / "in" / "b.pi", SmallPi(20, 6, 2));
        WriteBytes(folder() / "mixed" / "a.pi", SmallPi(8, 8, 3));
        WriteBytes(folder() / "mixed" / "sub" / "c.pi", SmallPi(12, 4, 4));
        WriteBytes(folder() / "taken.png", Bytes{'o', 'l', 'd'});
        WriteBytes(folder() / "p.png", MakeIndexedPng(12, 4, 5));
        WriteBytes(folder() / "q.png", MakeIndexedPng(8, 8, 3));
    }

    ToolRun RunHere(const std::vector<std::string>& args) {
        const fs::path before = fs::current_path();
        fs::current_path(folder());
        const ToolRun run = RunPitool(args);
        fs::current_path(before);
        return run;
    }
};

TEST_F(OutputNamingTest, EachCommandLineLeavesExactlyTheFilesItNames) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
        std::set<std::string> made;  // the files that are new afterwards; nothing else changes
    };
    const Case cases[] = {
        // -o with one input file: the output file, whatever follows or comes before it.
        {"-o FILE after the input", {"convert", "in/a.pi", "-o", "out.png"}, 0, {"out.png"}},
        {"-o FILE before the input", {"convert", "-o", "out.BMP", "in/a.pi"}, 0, {"out.BMP"}},
        {"--output FILE", {"convert", "--output", "o.png", "in/a.pi"}, 0, {"o.png"}},
        {"-o FILE in a folder that exists", {"convert", "-o", "dir/o.png", "in/a.pi"}, 0,
         {"dir/o.png"}},
        {"-o a name the format cannot tell", {"convert", "-o", "newname", "in/a.pi"}, 2, {}},
        {"-o FILE for encode", {"encode", "-o", "p2.pi", "p.png"}, 0, {"p2.pi"}},
        {"-o FILE for encode must say PI", {"encode", "-o", "pis", "p.png"}, 2, {}},
        {"-o FILE for compose", {"compose", "-o", "c.png", "in/a.pi", "in/b.pi"}, 0, {"c.png"}},
        // -o naming a folder: one that exists, or a name ending in /.
        {"-o DIR that exists, one input", {"convert", "-o", "dir", "in/a.pi"}, 0, {"dir/a.png"}},
        {"-o DIR/ made, one input", {"convert", "-o", "new/", "in/a.pi"}, 0, {"new/a.png"}},
        {"-o DIR made, several inputs", {"convert", "-o", "new", "in/a.pi", "in/b.pi"}, 0,
         {"new/a.png", "new/b.png"}},
        {"-o DIR, a folder as the input", {"convert", "-o", "new", "in"}, 0,
         {"new/a.png", "new/b.png"}},
        {"-o DIR for encode", {"encode", "-o", "pis", "p.png", "q.png"}, 0,
         {"pis/p.pi", "pis/q.pi"}},
        // -o FILE with several inputs, or with a folder, is refused before anything is read.
        {"-o FILE, two inputs", {"convert", "-o", "out.png", "in/a.pi", "in/b.pi"}, 2, {}},
        {"-o an existing file, two inputs", {"convert", "-o", "taken.png", "in/a.pi", "in/b.pi"},
         2, {}},
        {"-o FILE, a folder as the input", {"convert", "-o", "out.png", "in"}, 2, {}},
        {"-o FILE.pi, two inputs", {"encode", "-o", "x.pi", "p.png", "q.png"}, 2, {}},
        {"-o -, two inputs", {"convert", "--format", "png", "-o", "-", "in/a.pi", "in/b.pi"}, 2,
         {}},
        {"-o - for one input is standard output", {"convert", "--format", "png", "-o", "-", "in/a.pi"},
         0, {}},
        // Two names without -o: the one-file form when the second is an output.
        {"IN OUT", {"convert", "in/a.pi", "one.png"}, 0, {"one.png"}},
        {"IN OUT.pi", {"encode", "p.png", "one.pi"}, 0, {"one.pi"}},
        // A folder among the names is an input, never the destination: a typed one ...
        {"a file then a folder", {"convert", "in/a.pi", "dir"}, 1, {"in/a.png"}},
        {"files then a folder", {"convert", "in/a.pi", "in/b.pi", "dir"}, 1,
         {"in/a.png", "in/b.png"}},
        {"files then a folder, encode", {"encode", "p.png", "q.png", "dir"}, 1, {"p.pi", "q.pi"}},
        // ... or one a glob put there (mixed/*): its PI files are converted in their place.
        {"a glob with a subfolder", {"convert", "mixed/a.pi", "mixed/sub"}, 0,
         {"mixed/a.png", "mixed/sub/c.png"}},
        {"a glob with a subfolder, -r", {"convert", "-r", "mixed/a.pi", "mixed/sub"}, 0,
         {"mixed/a.png", "mixed/sub/c.png"}},
        {"a glob with a subfolder, -o DIR", {"convert", "-o", "out", "mixed/a.pi", "mixed/sub"}, 0,
         {"out/a.png", "out/c.png"}},
        // A folder given twice gives its outputs once; the second time, each is refused.
        {"a folder twice", {"convert", "-o", "out", "in", "in"}, 1, {"out/a.png", "out/b.png"}},
    };
    const std::map<std::string, Bytes> before = FilesBelow(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunHere(c.args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        std::map<std::string, Bytes> after = FilesBelow(folder());
        std::set<std::string> made;
        for (const auto& [name, bytes] : after) {
            const auto old = before.find(name);
            if (old == before.end())
                made.insert(name);
            else
                EXPECT_EQ(bytes, old->second) << name << " was changed";
        }
        for (const auto& [name, bytes] : before) EXPECT_TRUE(after.contains(name)) << name << " is gone";
        EXPECT_EQ(made, c.made) << run.err;
        // Back as it was for the next line.
        for (const std::string& name : made) fs::remove(folder() / name);
        for (const char* made_folder : {"new", "out", "pis"}) fs::remove_all(folder() / made_folder);
    }
}

TEST_F(OutputNamingTest, RefusalsSayWhatToGiveInstead) {
    const ToolRun many = RunHere({"convert", "-o", "out.png", "in/a.pi", "in/b.pi"});
    EXPECT_EQ(many.err,
              "pitool: convert: -o out.png names one file, but there are 2 inputs: give -o a "
              "folder for the outputs (a name ending in /, made when missing), or a single input "
              "file\nRun 'pitool convert --help' for usage.\n");
    const ToolRun folderInput = RunHere({"encode", "-o", "x.pi", "in"});
    EXPECT_NE(folderInput.err.find("-o x.pi names one file, but the input is a folder"),
              std::string::npos)
        << folderInput.err;
    // A folder named last was often meant as the destination: the line about it says how.
    const ToolRun last = RunHere({"convert", "-q", "in/a.pi", "dir"});
    EXPECT_NE(last.err.find("pitool: dir: a folder without files ending in .pi (-r takes its "
                            "subfolders' too); to write the outputs into it, give -o dir\n"),
              std::string::npos)
        << last.err;
    const ToolRun first = RunHere({"convert", "-q", "dir", "in/a.pi"});
    EXPECT_EQ(first.err.find("give -o"), std::string::npos) << "only the last name: " << first.err;
}

// Names a glob can hand over: a leading dash (after "--", a name, not an option), a newline,
// a space; and thousands of them at once.
TEST_F(OutputNamingTest, GlobsOfAwkwardNamesAndThousandsOfThem) {
    for (const char* name : {"-x.pi", "new\nline.pi", "with space.pi", "--.pi"})
        WriteBytes(folder() / "in" / name, SmallPi(8, 2, 5));
    const ToolRun dashes = RunHere({"convert", "-q", "-o", "out/", "--", "-x.pi"});
    EXPECT_EQ(dashes.exitStatus, 1) << "the file is in/, not here: " << dashes.err;
    EXPECT_NE(dashes.err.find("pitool: -x.pi: cannot open the file"), std::string::npos)
        << dashes.err;
    const ToolRun named = RunHere({"convert", "-q", "-o", "out", "--", "in/-x.pi",
                                   "in/new\nline.pi", "in/with space.pi", "in/--.pi"});
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    for (const char* output : {"out/-x.png", "out/new\nline.png", "out/with space.png", "out/--.png"})
        EXPECT_TRUE(fs::is_regular_file(folder() / output)) << output;
    fs::remove_all(folder() / "out");

    constexpr int kMany = 3000;
    fs::create_directories(folder() / "many");
    std::vector<std::string> args = {"convert", "-q", "-o", "out"};
    const Bytes picture = SmallPi(4, 2, 6);
    for (int i = 0; i < kMany; ++i) {
        const std::string name = "many/p" + std::to_string(i) + ".pi";
        WriteBytes(folder() / name, picture);
        args.push_back(name);
    }
    const ToolRun run = RunHere(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int i : {0, 1, kMany / 2, kMany - 1})
        EXPECT_TRUE(fs::is_regular_file(folder() / "out" / ("p" + std::to_string(i) + ".png"))) << i;
    EXPECT_EQ(FolderListing(folder() / "out").size(), static_cast<std::size_t>(kMany));
}

}  // namespace
}  // namespace mirelbok::testing
