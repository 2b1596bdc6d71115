// Process running and file helpers for the pitool tests.
#include "tests/tools/tool_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mirelbok::testing {
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path MakeTemporaryFolder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / stem).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

namespace {

ToolRun RunProgram(const char* path, const std::vector<std::string>& args) {
    ToolRun run;
    const fs::path captures = MakeTemporaryFolder("mirelbok-pitool-run");
    if (captures.empty()) {
        ADD_FAILURE() << "cannot make a folder for pitool's output";
        return run;
    }
    const fs::path outPath = captures / "stdout";
    const fs::path errPath = captures / "stderr";

    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "cannot start pitool";
    } else {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadText(outPath);
        run.err = ReadText(errPath);
    }
    std::error_code ignored;
    fs::remove_all(captures, ignored);
    return run;
}

}  // namespace

ToolRun RunPitool(const std::vector<std::string>& args) { return RunProgram(PITOOL_PATH, args); }

ToolRun RunMakeSamples(const std::vector<std::string>& args) {
    return RunProgram(MAKE_SAMPLES_PATH, args);
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

InfoOutput ParseInfo(const std::string& text) {
    InfoOutput info;
    for (const std::string& line : Lines(text)) {
        if (line.starts_with("  ")) {
            info.blocks.push_back(line.substr(2));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        info.fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

void ScratchFolderTest::SetUp() {
    folder_ = MakeTemporaryFolder("mirelbok-pitool-test");
    ASSERT_FALSE(folder_.empty()) << "cannot make a scratch folder";
}

void ScratchFolderTest::TearDown() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

void ExpectOneLineFailure(const ToolRun& run, const std::string& file, const std::string& phrase) {
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << run.err;
    EXPECT_TRUE(run.err.ends_with('\n')) << run.err;
    EXPECT_TRUE(lines[0].starts_with("pitool: " + file + ": ")) << lines[0];
    EXPECT_NE(lines[0].find(phrase), std::string::npos)
        << "expected \"" << phrase << "\" in: " << lines[0];
    EXPECT_EQ(run.out, "");
}

}  // namespace mirelbok::testing
