// Bits written most significant first into bytes appended to a vector, or only counted. A
// writer given a limit stops writing when the bytes would pass it and goes on counting: a
// stream that long is of no use to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelbok::encoder {

class BitWriter {
public:
    BitWriter() = default;  // counts only
    BitWriter(std::vector<std::uint8_t>* out, std::size_t limit) : out_(out), limit_(limit) {}

    // The low `count` bits of `value` (count 0 to 32, no higher bit set).
    void Put(std::uint32_t value, int count) {
        bits_ += static_cast<std::uint64_t>(count);
        if (!out_) return;
        held_ = (held_ << count) | value;
        used_ += count;
        while (used_ >= 8 && out_) {
            used_ -= 8;
            PutByte(static_cast<std::uint8_t>(held_ >> used_));
        }
    }
    void PutBit(unsigned bit) { Put(bit, 1); }

    // Pads the last byte with 0 bits.
    void Finish() {
        if (out_ && used_ > 0) PutByte(static_cast<std::uint8_t>(held_ << (8 - used_)));
        used_ = 0;
    }

    std::uint64_t bits() const { return bits_; }
    // Every bit so far reached the vector.
    bool written() const { return out_ != nullptr; }

private:
    void PutByte(std::uint8_t byte) {
        if (out_->size() >= limit_) {
            out_ = nullptr;
            return;
        }
        out_->push_back(byte);
    }

    std::vector<std::uint8_t>* out_ = nullptr;
    std::size_t limit_ = 0;
    std::uint64_t held_ = 0;  // bits not yet in a byte, in the low `used_` bits
    int used_ = 0;
    std::uint64_t bits_ = 0;
};

}  // namespace mirelbok::encoder
