// The tests' FIFO writer: a thread that feeds a named pipe and then closes or holds it.
#include "tests/tools/fifo_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace mirelbok::testing {

FifoWriter::FifoWriter(const std::string& path, const Bytes& bytes, End end)
    : bytes_(bytes), end_(end) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A reader of our own, which never reads, lets the writer open without waiting and keeps
    // the FIFO from breaking while pitool has not opened it yet. Both ends close on exec, so
    // that pitool, started from this process, holds no writer that would keep its reads from
    // ever seeing the end.
    holder_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(holder_, 0);
    EXPECT_GE(writer_, 0);
    thread_ = std::thread([this] { Write(); });
}

FifoWriter::~FifoWriter() {
    release_ = true;
    thread_.join();
    if (writer_ >= 0) ::close(writer_);
    if (holder_ >= 0) ::close(holder_);
}

void FifoWriter::Write() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!release_) {
        if (end_ == End::kCloseAtEnd && written_ == bytes_.size()) break;
        if (std::chrono::steady_clock::now() >= giveUp) {
            timedOut_ = true;
            break;
        }
        pollfd ready{writer_, POLLOUT, 0};
        if (written_ < bytes_.size() && ::poll(&ready, 1, 50) > 0) {
            const std::size_t done = written_;
            const ssize_t count = ::write(writer_, bytes_.data() + done, bytes_.size() - done);
            if (count > 0) written_ += static_cast<std::size_t>(count);
        } else if (written_ == bytes_.size()) {
            ::usleep(50'000);
        }
    }
    // The end of the data, for the reader that has taken it all.
    ::close(writer_);
    writer_ = -1;
}

}  // namespace mirelbok::testing
