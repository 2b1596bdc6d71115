// Running the real pitool binary from tests: a scratch folder per test, files in and out,
// the exit status, stdout, stderr and peak memory of one run (also under a memory limit and
// with variables set), and what the decoder and the face make of a file in this process, to
// compare pitool's output with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mirelbok/pi.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

struct ToolRun {
    int exitStatus = -1;  // the process's exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    // The most memory it held at once (its peak RSS). The kernel counts the forked copy of
    // this process, before pitool replaced it, in the same figure, so it is never below this
    // process's own size.
    std::uint64_t peakResidentBytes = 0;
};

// How a run is started beyond its arguments.
struct RunSetting {
    // The most address space the process may map (RLIMIT_AS), or 0 for no limit. Under
    // AddressSanitizer, whose shadow memory alone maps terabytes, no limit can be set;
    // AddressSpaceCanBeLimited() tells whether it is.
    std::uint64_t addressSpace = 0;
    std::vector<std::pair<std::string, std::string>> environment;  // set for the run
};

bool AddressSpaceCanBeLimited();

// Runs pitool with `args` (not including the program's name). Its stdout and stderr are
// caught in files outside every scratch folder, so that they never show up as leftovers.
ToolRun RunPitool(const std::vector<std::string>& args);
ToolRun RunPitool(const std::vector<std::string>& args, const RunSetting& setting);
// The same for any program, such as one that runs pitool as another user.
ToolRun RunProgram(const char* path, const std::vector<std::string>& args,
                   const RunSetting& setting = {});
// The same for the sample generator.
ToolRun RunMakeSamples(const std::vector<std::string>& args);

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);

// The names in `folder`, sorted.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

// Every regular file below `folder`, by its path relative to it, with its bytes; none when the
// folder does not exist.
std::map<std::string, Bytes> FilesBelow(const std::filesystem::path& folder);

// The lines of `text`; the last line needs no line break.
std::vector<std::string> Lines(const std::string& text);

// What `pitool info` printed: "name: value" lines (the value after the aligning spaces)
// and the indented extension block lines.
struct InfoOutput {
    std::map<std::string, std::string> fields;
    std::vector<std::string> blocks;
};
InfoOutput ParseInfo(const std::string& text);

// What the library face makes of `file` in this process, independently of pitool: the status,
// the header, the picture's indices top row first, its colours, and how far the data went.
struct FaceDecode {
    std::int32_t status = MIRELBOK_INVALID_ARGUMENT;
    mirelbok_pi_info info{};  // its comment points into the file given
    mirelbok_pi_report report{};
    std::vector<std::uint8_t> pixels;
    Bytes palette;            // 3 bytes for each of info.colours colours
};
FaceDecode DecodeWithFace(const Bytes& file);

// The BMP file that DecodePiFile's packed DIB of `path` gives behind the 14-byte file header
// ("BM", size, two zero words, offset of the rows): what `pitool convert` writes for a file
// whose data holds the whole picture. Empty when the decoder gives no picture.
Bytes DecoderBmpFile(const std::string& path);

// A test fixture with a fresh, empty folder that is removed afterwards.
class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& folder() const { return folder_; }
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

// The same for parameterized tests.
template <typename Param>
class ScratchFolderTestWithParam : public ScratchFolderTest,
                                   public ::testing::WithParamInterface<Param> {};

// Checks a failure report: exactly one line on stderr, "pitool: FILE: ..." containing
// `phrase`, and nothing on stdout.
void ExpectOneLineFailure(const ToolRun& run, const std::string& file, const std::string& phrase);

}  // namespace mirelbok::testing
