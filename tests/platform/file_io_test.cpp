// File handles: opening, reading up to the end of the file, large reads and closing, on files
// the tests write into a fresh temporary folder.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace mirelbok {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

Bytes MakeContent(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>((((i + seed) * 2654435761u) >> 24) ^ (i >> 16));
    return bytes;
}

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mirelbok-file-io-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        openBefore_ = OpenFileCount();
    }
    void TearDown() override {
        for (HFILE file : opened_) _lclose(file);
        EXPECT_EQ(OpenFileCount(), openBefore_) << "a test left a file open";
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string Write(const std::string& name, const Bytes& content) {
        const fs::path path = folder_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        return path.string();
    }
    // Opened files are closed after the test even when a check fails midway.
    HFILE Open(const std::string& path) {
        HFILE file = _lopen(path.c_str(), OF_READ);
        if (file != HFILE_ERROR) opened_.push_back(file);
        return file;
    }
    void Close(HFILE file) {
        std::erase(opened_, file);
        EXPECT_EQ(_lclose(file), 0);
    }

    fs::path folder_;
    int openBefore_ = 0;
    std::vector<HFILE> opened_;
};

TEST_F(FileIoTest, OpenFailsForWhatCannotBeRead) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", (folder_ / "absent.pi").string()},
        {"file in a missing folder", (folder_ / "no-folder" / "a.pi").string()},
        {"a folder", folder_.string()},
        {"empty path", ""},
        // A FIFO with no writer: opening it for reading would wait for one forever.
        {"a FIFO", (folder_ / "fifo.pi").string()},
        // Devices are no files of pictures: one never ends, one has nothing to give.
        {"an endless device", "/dev/zero"},
        {"an empty device", "/dev/null"},
    };
    ASSERT_EQ(::mkfifo((folder_ / "fifo.pi").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_lopen(c.path.c_str(), OF_READ), HFILE_ERROR);
        EXPECT_EQ(OpenFileCount(), openBefore_) << "a refused open holds no handle";
    }
}

TEST_F(FileIoTest, ReadsInPiecesUntilTheEndThenZero) {
    struct Case {
        const char* name;
        std::size_t fileSize;
        UINT chunk;
    };
    const Case cases[] = {
        {"empty file", 0, 100},
        {"one byte", 1, 100},
        {"file a multiple of the chunk", 300, 100},
        {"last chunk partial", 301, 100},
        {"the decoder's input buffer size", 100000, 40176},
        {"largest 16-bit count", 200000, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes content = MakeContent(c.fileSize, static_cast<std::uint32_t>(c.fileSize));
        HFILE file = Open(Write("pieces.bin", content));
        ASSERT_NE(file, HFILE_ERROR);
        ASSERT_GT(file, 0);

        Bytes got;
        Bytes buffer(c.chunk);
        for (;;) {
            // A whole read of 0xFFFF bytes looks like HFILE_ERROR, so the count is checked
            // against what the file still holds instead.
            const UINT n = _lread(file, buffer.data(), c.chunk);
            if (n == 0) break;
            ASSERT_LE(n, c.chunk);
            const std::size_t remaining = c.fileSize - got.size();
            // A read gives the whole chunk whenever the file still holds that much.
            EXPECT_EQ(n, std::min<std::size_t>(remaining, c.chunk));
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
            ASSERT_LE(got.size(), c.fileSize);
        }
        EXPECT_EQ(got, content);
        // Further reads at the end keep giving 0.
        EXPECT_EQ(_lread(file, buffer.data(), c.chunk), 0);
        EXPECT_EQ(_lread(file, buffer.data(), 1), 0);
        Close(file);
    }
}

TEST_F(FileIoTest, HreadTakesMoreThan64KBInOneCall) {
    const Bytes content = MakeContent(150000, 3);
    HFILE file = Open(Write("large.bin", content));
    ASSERT_NE(file, HFILE_ERROR);

    // The first bytes by _lread, the rest by _hread: both share the file position.
    Bytes got(content.size() + 10, 0xEE);
    ASSERT_EQ(_lread(file, got.data(), 1000), 1000);
    EXPECT_EQ(_hread(file, got.data() + 1000, 140000), 140000);
    EXPECT_EQ(_hread(file, got.data() + 141000, 100000), 9000) << "cut at the end of the file";
    EXPECT_EQ(_hread(file, got.data(), 10), 0);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), got.begin()));
    EXPECT_EQ(got[content.size()], 0xEE) << "nothing written past what was read";
    Close(file);
}

TEST_F(FileIoTest, ReadsOnHandlesThatNameNoFileFail) {
    const std::string path = Write("closed.bin", MakeContent(10, 1));
    HFILE closed = _lopen(path.c_str(), OF_READ);
    ASSERT_NE(closed, HFILE_ERROR);
    ASSERT_EQ(_lclose(closed), 0);

    struct Case {
        const char* name;
        HFILE handle;
    };
    const Case cases[] = {
        {"handle 0", 0},
        {"HFILE_ERROR", HFILE_ERROR},
        {"negative", -300},
        {"never given", 30000},
        {"already closed", closed},
    };
    BYTE buffer[16] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_lread(c.handle, buffer, sizeof buffer), 0xFFFF);
        EXPECT_EQ(_hread(c.handle, buffer, sizeof buffer), -1);
        EXPECT_EQ(_lclose(c.handle), HFILE_ERROR);
    }
    EXPECT_EQ(OpenFileCount(), openBefore_);
}

TEST_F(FileIoTest, OpenHandlesAreDistinctWithTheirOwnPositions) {
    const Bytes content = MakeContent(64, 9);
    const std::string path = Write("shared.bin", content);
    constexpr int kOpen = 20;
    std::vector<HFILE> files;
    std::set<HFILE> distinct;
    for (int i = 0; i < kOpen; ++i) {
        HFILE file = Open(path);
        ASSERT_NE(file, HFILE_ERROR);
        EXPECT_TRUE(distinct.insert(file).second) << "handle " << file << " given twice";
        files.push_back(file);
    }
    EXPECT_EQ(OpenFileCount(), openBefore_ + kOpen);

    // Handle i reads i + 1 bytes, then the next byte tells where its position stands.
    for (int i = 0; i < kOpen; ++i) {
        BYTE buffer[64];
        ASSERT_EQ(_lread(files[i], buffer, static_cast<UINT>(i + 1)), static_cast<UINT>(i + 1));
    }
    for (int i = 0; i < kOpen; ++i) {
        BYTE next = 0;
        ASSERT_EQ(_lread(files[i], &next, 1), 1);
        EXPECT_EQ(next, content[i + 1]) << "handle " << i;
    }

    for (HFILE file : files) Close(file);
    EXPECT_EQ(OpenFileCount(), openBefore_);
    EXPECT_EQ(_lclose(files[0]), HFILE_ERROR) << "a second close is refused";
}

}  // namespace
}  // namespace mirelbok
