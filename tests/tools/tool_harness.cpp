// Process running and file helpers for the pitool tests.
#include "tests/tools/tool_harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "decoder/decoder.h"
#include "platform/global_memory.h"

namespace mirelbok::testing {
namespace fs = std::filesystem;

namespace {

// Reads in binary so the captured output is kept byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkdtemp overwrites the six X characters in place with a unique ending and creates the folder, so
// the returned path already exists. An empty path means it failed, and callers must check for
// that.
fs::path MakeTemporaryFolder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / stem).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

ToolRun RunProgram(const char* path, const std::vector<std::string>& args,
                   const RunSetting& setting) {
    ToolRun run;
    const fs::path captures = MakeTemporaryFolder("mirelbok-pitool-run");
    if (captures.empty()) {
        ADD_FAILURE() << "cannot make a folder for pitool's output";
        return run;
    }
    const fs::path outPath = captures / "stdout";
    const fs::path errPath = captures / "stderr";

    // execve wants mutable char pointers, so argv points into local copies of the path and
    // arguments. Those strings must not change or go away before the fork.
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The environment is made before the fork: the child only calls what is safe after one.
    std::vector<std::string> variables;
    // Inherited variables named in the setting are left out here and added below with their new
    // value, so the child does not see the same name twice. With PATH=/bin inherited and PATH set
    // to /tmp, only PATH=/tmp is passed on.
    for (char** at = environ; *at; ++at) {
        const std::string variable = *at;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& set : setting.environment) replaced = replaced || set.first == name;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : setting.environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers are taken only once the list is complete, because a growing vector may move its
    // strings.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 126 means the child could not redirect its output or set its limit, and 127
        // that execve failed; the caller sees either as exitStatus. _exit skips the exit handlers
        // and stdio buffers copied from the test process, which would otherwise run or be flushed
        // twice.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (setting.addressSpace != 0 && AddressSpaceCanBeLimited()) {
            // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit
            // again.
            const rlimit limit{setting.addressSpace, setting.addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "cannot start pitool";
    } else {
        int status = 0;
        rusage usage{};
        // A signal can interrupt the wait before the child has ended, so it is repeated. The
        // output files are read only after this, when the child has finished writing.
        while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Linux reports ru_maxrss in units of 1024 bytes.
        run.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
        run.out = ReadText(outPath);
        run.err = ReadText(errPath);
    }
    // With an error code, remove_all does not throw on a file system error, so a failed cleanup
    // does not lose the result of the run.
    std::error_code ignored;
    fs::remove_all(captures, ignored);
    return run;
}

// Decided at compile time: GCC defines __SANITIZE_ADDRESS__, while Clang answers through
// __has_feature. That test is nested because a preprocessor without __has_feature could not parse
// it within the same condition.
bool AddressSpaceCanBeLimited() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

ToolRun RunPitool(const std::vector<std::string>& args) { return RunProgram(PITOOL_PATH, args); }

ToolRun RunPitool(const std::vector<std::string>& args, const RunSetting& setting) {
    return RunProgram(PITOOL_PATH, args, setting);
}

ToolRun RunMakeSamples(const std::vector<std::string>& args) {
    return RunProgram(MAKE_SAMPLES_PATH, args);
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure.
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
    // Directory iteration has no defined order, so sorting makes the list comparable with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, Bytes> FilesBelow(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
    return files;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a" and "a\n" both give one line, "a\n\n" gives "a" and an empty line, and empty text gives
    // none.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

InfoOutput ParseInfo(const std::string& text) {
    InfoOutput info;
    for (const std::string& line : Lines(text)) {
        // Indented lines are taken first, so a colon inside a block line does not turn it into a
        // field.
        if (line.starts_with("  ")) {
            info.blocks.push_back(line.substr(2));
            continue;
        }
        // Only the first colon separates, so a value may contain more: "name:  a:b" gives "a:b"
        // under "name". A repeated name keeps its last value.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        info.fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

FaceDecode DecodeWithFace(const Bytes& file) {
    FaceDecode decode;
    decode.status = mirelbok_pi_probe(file.data(), file.size(), &decode.info);
    // After a failed probe the pixels and palette stay empty and the report stays zeroed.
    if (decode.status != MIRELBOK_OK) return decode;
    // Widening the width first makes the multiplication run in size_t.
    decode.pixels.resize(std::size_t{decode.info.width} * decode.info.height);
    mirelbok_pi_image image{};
    image.format = MIRELBOK_FORMAT_INDEX8;
    image.pixels = decode.pixels.data();
    // The stride equals the width, so rows follow each other without padding and pixel (x, y) is
    // at y * width + x.
    image.stride = decode.info.width;
    image.size = decode.pixels.size();
    decode.status = mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, &decode.report);
    decode.palette.assign(image.palette, image.palette + 3 * std::size_t{decode.info.colours});
    return decode;
}

Bytes DecoderBmpFile(const std::string& path) {
    const HGLOBAL block = DecodePiFile(path.c_str(), nullptr, nullptr, -1, -1, -1);
    if (block == 0) return {};
    const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(block));
    const std::uint32_t dibSize = GlobalSize(block);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // The rows follow the 14-byte file header, the 40-byte info header and 4 bytes per colour:
    // with biClrUsed at 16 that is 14 + 40 + 64 = 118.
    const std::uint32_t rowsAt = 14 + 40 + 4 * header->biClrUsed;
    Bytes file(14, 0);
    // Writes the value lowest byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&file](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 14 + dibSize);
    put32(10, rowsAt);
    // The DIB is copied before the block is unlocked and freed, since dib and header point into
    // it.
    file.insert(file.end(), dib, dib + dibSize);
    GlobalUnlock(block);
    GlobalFree(block);
    return file;
}

void ScratchFolderTest::SetUp() {
    folder_ = MakeTemporaryFolder("mirelbok-pitool-test");
    ASSERT_FALSE(folder_.empty()) << "cannot make a scratch folder";
}

void ScratchFolderTest::TearDown() {
    std::error_code ignored;
    // TearDown also runs after a failed SetUp, when there is no folder to remove.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

void ExpectOneLineFailure(const ToolRun& run, const std::string& file, const std::string& phrase) {
    const std::vector<std::string> lines = Lines(run.err);
    // This must be an ASSERT, because the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << run.err;
    // Lines also accepts a last line without a line break, so the break is checked separately.
    EXPECT_TRUE(run.err.ends_with('\n')) << run.err;
    EXPECT_TRUE(lines[0].starts_with("pitool: " + file + ": ")) << lines[0];
    EXPECT_NE(lines[0].find(phrase), std::string::npos)
        << "expected \"" << phrase << "\" in: " << lines[0];
    EXPECT_EQ(run.out, "");
}

}  // namespace mirelbok::testing
