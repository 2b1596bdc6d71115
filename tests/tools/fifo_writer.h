// A FIFO with one writer of our own, for the tests that hand pitool a pipe by name.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {

// Makes a FIFO at `path` whose writer, on a thread of its own, hands out `bytes`. The writer
// is connected before pitool starts, so pitool's first read waits for the data rather than
// finding no writer. With kCloseAtEnd the writer closes after its last byte (the end of the
// data); with kHoldOpen it keeps the pipe open until Release() or a minute has passed, so that
// a reader waiting for the end would still come back.
class FifoWriter {
public:
    enum class End { kCloseAtEnd, kHoldOpen };

    FifoWriter(const std::string& path, const Bytes& bytes, End end);
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    // True when every byte went into the FIFO.
    bool AllWritten() const { return written_ == bytes_.size(); }
    // kHoldOpen: true when the writer gave up holding the pipe before being told to close it.
    bool ClosedOnItsOwn() const { return timedOut_; }
    void Release() { release_ = true; }

private:
    void Write();

    Bytes bytes_;
    End end_;
    int holder_ = -1;
    int writer_ = -1;
    std::atomic<bool> release_{false};
    std::atomic<bool> timedOut_{false};
    std::atomic<std::size_t> written_{0};
    std::thread thread_;
};

}  // namespace mirelbok::testing
