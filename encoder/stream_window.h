// One window of the stream's parse: the shortest path over the pair positions of a stretch of
// the picture, from one settled node at its start to every node up to its end, and the path
// to the cheapest node at the end. The encoder slides it along the picture, so that its
// memory is the window's, not the picture's.
//
// A node is a pair position and a parse state: what decides the meaning of the next position
// code (the offset the last copy recorded, whose code starts a colour run; none after a run;
// inside a run, where a bit says whether it goes on). Copy and code costs are exact; a run
// pair costs what the estimate given says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/pixel_source.h"
#include "encoder/position_codes.h"

namespace mirelbok::encoder {

// Step kinds: 0 to 4 a copy with that position code; then the colour run's steps.
constexpr std::uint8_t kRunStart = 5;  // the run's first pair, after a copy
constexpr std::uint8_t kRunMore = 6;   // a further pair
constexpr std::uint8_t kRunEnd = 7;    // the run ends here: no pair
constexpr std::uint8_t kExtend = 8;    // the copy before the window goes on

// The copy that the window before ended with, which the stream has not written yet: the
// window may make it longer instead of starting another.
struct OpenCopy {
    int offset;            // where it reads from, pixels back
    std::uint64_t length;  // pairs it covers so far
};

struct Step {
    std::uint32_t length;  // pairs the step covers
    std::uint8_t kind;
    std::uint8_t state;    // the state it leads to
};

class StreamWindow {
public:
    // Room for windows of up to `capacity` pairs (at most 2^22).
    StreamWindow(const PixelSource& source, const PositionCodes& codes, std::uint32_t capacity);

    // Heap bytes of a window of `capacity` pairs at `width`.
    static std::size_t Bytes(int width, std::uint32_t capacity);

    // Takes pairs [first, end) and the two rows before them, the fill rows read as the fill
    // pair (a, b).
    void Load(std::uint64_t first, std::uint64_t end, int fillA, int fillB);

    // Pixel p of the sequence, p from 2 first - 2 width to 2 end.
    std::uint8_t Pixel(std::int64_t p) const {
        return pixels_[static_cast<std::size_t>(p - pixelBase_)];
    }

    // The shortest paths from state `start` at the first pair, the pairs of the picture priced
    // by estimate[pair] (pairs from `realPairs` on hold no pixel of the picture: only copies
    // cover them). Copies reach at most to the window's end. With `open`, the start state is
    // the open copy's, and the copy may go on from the first pair, at what its longer length
    // code costs more.
    void Solve(int start, const std::uint8_t* estimate, std::uint64_t realPairs, const OpenCopy* open);

    // The steps from the start to the cheapest node at the window's end, in stream order.
    const std::vector<Step>& PathToEnd();

    std::uint64_t first() const { return first_; }
    std::uint32_t size() const { return count_; }

private:
    template <std::size_t S>
    void SolveWith(const std::uint8_t* estimate, std::uint64_t realPairs);
    void RelaxExtensions(const OpenCopy& open);

    std::uint32_t Match(int k, std::uint32_t at) const {
        int d = offsetOf_[k];
        if (k == 0) {
            const std::int64_t p = 2 * static_cast<std::int64_t>(first_ + at);
            if (Pixel(p - 2) == Pixel(p - 1)) d = twoBackOffset_;
        }
        return matches_[static_cast<std::size_t>(d) * (static_cast<std::size_t>(capacity_) + 1) + at];
    }

    const PixelSource& source_;
    const PositionCodes& codes_;
    std::uint32_t capacity_;
    int states_;
    std::uint64_t first_ = 0;
    std::uint32_t count_ = 0;
    int start_ = 0;
    std::int64_t pixelBase_ = 0;
    std::vector<std::uint8_t> pixels_;
    // Pairs matching from each pair on, counted up to the window's end, per distinct offset.
    std::vector<int> offsets_;
    int offsetOf_[5]{};  // per code, its index in offsets_
    int twoBackOffset_ = -1;  // the index of offset -2, for code 0
    std::vector<std::uint32_t> matches_;
    // Per node (pair position times states plus state): the bits from the window's start,
    // and how the node is reached (length, previous state, kind). Apart, since most tries
    // read a cost and leave it.
    std::vector<std::uint32_t> costs_;
    std::vector<std::uint32_t> steps_;
    std::vector<Step> path_;
};

}  // namespace mirelbok::encoder
