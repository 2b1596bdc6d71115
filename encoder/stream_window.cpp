// The parse over one window: every node relaxed forward in pair order, copies from the five
// places at every length worth trying, colour runs pair by pair; then the walk back from
// the cheapest node at the window's end.
#include "encoder/stream_window.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace mirelbok::encoder {
namespace {

// Bits of a copy of `pairs` pairs: n ones, a 0 and n bits, with 2^n <= pairs.
inline std::uint32_t LengthBits(std::uint64_t pairs) {
    return 2 * static_cast<std::uint32_t>(std::bit_width(pairs) - 1) + 1;
}

constexpr std::uint32_t kShortLengthBits[9] = {0, 1, 3, 3, 5, 5, 5, 5, 7};

// Costs count from the window's start; a window's costs stay far below this (at most 2^22
// pairs of fewer than 64 bits each), so unreached nodes never look reachable after adding.
constexpr std::uint32_t kUnreached = std::uint32_t{1} << 30;
constexpr std::uint32_t kMaxCapacity = std::uint32_t{1} << 22;

constexpr std::uint32_t PackStep(std::uint32_t length, std::size_t from, std::uint8_t kind) {
    return length | static_cast<std::uint32_t>(from) << 23 | static_cast<std::uint32_t>(kind) << 26;
}
constexpr std::uint32_t StepLength(std::uint32_t step) { return step & ((1u << 23) - 1); }
constexpr std::uint32_t StepFrom(std::uint32_t step) { return (step >> 23) & 7u; }
constexpr std::uint8_t StepKind(std::uint32_t step) { return static_cast<std::uint8_t>(step >> 26); }

// The distinct offsets copies read from: each usable code's, and two back for code 0.
std::vector<int> CopyOffsets(const PositionCodes& codes) {
    std::vector<int> offsets{-2};
    for (int k = 0; k < 5; ++k)
        if (codes.usable[k] && std::find(offsets.begin(), offsets.end(), codes.code[k].offset) == offsets.end())
            offsets.push_back(codes.code[k].offset);
    return offsets;
}

}  // namespace

StreamWindow::StreamWindow(const PixelSource& source, const PositionCodes& codes, std::uint32_t capacity)
    : source_(source), codes_(codes), capacity_(capacity), states_(codes.states()), offsets_(CopyOffsets(codes)) {
    if (capacity_ == 0 || capacity_ > kMaxCapacity) throw std::logic_error("window size out of range");
    for (int k = 0; k < 5; ++k)
        offsetOf_[k] = static_cast<int>(std::find(offsets_.begin(), offsets_.end(), codes.code[k].offset) -
                                        offsets_.begin());
    twoBackOffset_ = 0;
    pixels_.resize(2 * static_cast<std::size_t>(capacity_) + 2 * static_cast<std::size_t>(source.width));
    matches_.resize(offsets_.size() * (static_cast<std::size_t>(capacity_) + 1));
    costs_.resize((static_cast<std::size_t>(capacity_) + 1) * static_cast<std::size_t>(states_));
    steps_.resize(costs_.size());
    path_.reserve(2 * static_cast<std::size_t>(capacity_) + 2);
}

std::size_t StreamWindow::Bytes(int width, std::uint32_t capacity) {
    const std::size_t pairs = capacity, offsets = 6, states = 7;
    return 2 * pairs + 2 * static_cast<std::size_t>(width) + offsets * (pairs + 1) * sizeof(std::uint32_t) +
           (pairs + 1) * states * 2 * sizeof(std::uint32_t) + (2 * pairs + 2) * sizeof(Step) + offsets * sizeof(int);
}

void StreamWindow::Load(std::uint64_t first, std::uint64_t end, int fillA, int fillB) {
    if (end <= first || end - first > capacity_) throw std::logic_error("window out of range");
    first_ = first;
    count_ = static_cast<std::uint32_t>(end - first);
    const std::int64_t w = source_.width;
    pixelBase_ = 2 * static_cast<std::int64_t>(first) - 2 * w;
    ReadPixels(source_, fillA, fillB, pixelBase_, 2 * static_cast<std::int64_t>(end), pixels_.data());

    // Pixels from the picture's end on match anything, since they are never delivered: the
    // pairs from `partial` on hold such a pixel, the ones before only pixels of the picture.
    const std::int64_t real = static_cast<std::int64_t>(source_.pixels()) - pixelBase_;
    const std::int64_t partial = std::clamp<std::int64_t>((real - 2 * w) / 2, 0, count_);
    const std::uint8_t* px = pixels_.data();
    for (std::size_t d = 0; d < offsets_.size(); ++d) {
        const std::int64_t offset = offsets_[d];
        std::uint32_t* m = &matches_[d * (static_cast<std::size_t>(capacity_) + 1)];
        m[count_] = 0;
        // A pair's first pixel sits at 2 x (its place in the window) + 2 x width in the
        // buffer; its sources at most two rows back, which the buffer holds.
        for (std::int64_t li = static_cast<std::int64_t>(count_) - 1; li >= partial; --li) {
            const std::int64_t q = 2 * li + 2 * w;
            const bool firstSame = q >= real || px[q] == px[q + offset];
            const bool secondSame = q + 1 >= real || px[q + 1] == px[q + 1 + offset];
            m[li] = firstSame && secondSame ? m[li + 1] + 1 : 0;
        }
        for (std::int64_t li = partial - 1; li >= 0; --li) {
            const std::int64_t q = 2 * li + 2 * w;
            const bool same = (px[q] == px[q + offset]) & (px[q + 1] == px[q + 1 + offset]);
            m[li] = same ? m[li + 1] + 1 : 0;
        }
    }
}

void StreamWindow::Solve(int start, const std::uint8_t* estimate, std::uint64_t realPairs, const OpenCopy* open) {
    start_ = start;
    std::fill(costs_.begin(), costs_.begin() + static_cast<std::ptrdiff_t>((count_ + 1) * static_cast<std::size_t>(states_)),
              kUnreached);
    costs_[static_cast<std::size_t>(start)] = 0;
    if (open) RelaxExtensions(*open);
    // The widths give three, four or five distinct offsets; a fixed count of states lets
    // the compiler turn the node arithmetic into constants.
    switch (states_) {
        case 5: SolveWith<5>(estimate, realPairs); break;
        case 6: SolveWith<6>(estimate, realPairs); break;
        case 7: SolveWith<7>(estimate, realPairs); break;
        default: throw std::logic_error("unexpected number of parse states");
    }
}

// The open copy made longer by every short length, then to the longest length of each
// length class, then as far as its source goes on matching: as for a copy that starts here,
// counted from the copy's own start.
void StreamWindow::RelaxExtensions(const OpenCopy& open) {
    const auto d = static_cast<std::size_t>(std::find(offsets_.begin(), offsets_.end(), open.offset) - offsets_.begin());
    if (d == offsets_.size()) throw std::logic_error("an open copy from an offset no code names");
    const std::uint32_t longest = matches_[d * (static_cast<std::size_t>(capacity_) + 1)];
    const std::size_t S = static_cast<std::size_t>(states_);
    const std::uint32_t before = LengthBits(open.length);
    const auto extend = [&](std::uint32_t length) {
        const std::size_t node = length * S + static_cast<std::size_t>(start_);
        const std::uint32_t cost = LengthBits(open.length + length) - before;
        if (cost < costs_[node]) {
            costs_[node] = cost;
            steps_[node] = PackStep(length, static_cast<std::size_t>(start_), kExtend);
        }
    };
    for (std::uint32_t length = 1; length <= std::min<std::uint32_t>(longest, 8); ++length) extend(length);
    for (std::uint64_t total = 15; total < open.length + longest; total = 2 * total + 1)
        if (total > open.length + 8) extend(static_cast<std::uint32_t>(total - open.length));
    if (longest > 8) extend(longest);
}

template <std::size_t S>
void StreamWindow::SolveWith(const std::uint8_t* estimate, std::uint64_t realPairs) {
    constexpr std::size_t run = S - 1;
    std::uint32_t* const costs = costs_.data();
    std::uint32_t* const steps = steps_.data();
    auto relax = [costs, steps](std::size_t node, std::uint32_t cost, std::uint32_t step) {
        if (cost < costs[node]) {
            costs[node] = cost;
            steps[node] = step;
        }
    };
    // What each code adds to a node's cost, and the state it leads to.
    std::uint32_t codeBits[5], codeTo[5];
    for (int k = 0; k < 5; ++k) {
        codeBits[k] = static_cast<std::uint32_t>(codes_.code[k].length);
        codeTo[k] = 1 + static_cast<std::uint32_t>(codes_.code[k].cls);
    }
    std::uint32_t triggerBits[5];
    for (int c = 0; c < codes_.classes; ++c)
        triggerBits[c] = static_cast<std::uint32_t>(codes_.code[codes_.trigger[c]].length);
    for (std::uint32_t at = 0; at < count_; ++at) {
        const std::size_t node = at * S;
        const std::uint32_t* here = costs + node;
        if (here[run] + 1 < here[0]) {
            costs[node] = here[run] + 1;
            steps[node] = PackStep(0, run, kRunEnd);
        }
        const std::size_t next = node + S;
        if (first_ + at < realPairs) {
            const std::uint32_t pair = estimate[first_ + at];
            if (here[run] < kUnreached) relax(next + run, here[run] + 1 + pair, PackStep(1, run, kRunMore));
            for (std::size_t c = 0; c + 2 < S; ++c)
                if (here[1 + c] < kUnreached)
                    relax(next + run, here[1 + c] + triggerBits[c] + pair, PackStep(1, 1 + c, kRunStart));
        }
        // The cheapest state a copy can come from, and the cheapest of the others, for the
        // copy whose offset equals the first one's (it would start a run there).
        std::size_t best = 0, second = S;
        for (std::size_t s = 1; s < run; ++s)
            if (here[s] < here[best]) best = s;
        for (std::size_t s = 0; s < run; ++s)
            if (s != best && (second == S || here[s] < here[second])) second = s;
        for (int k = 0; k < 5; ++k) {
            if (!codes_.usable[k]) continue;
            const std::size_t to = codeTo[k];
            const std::size_t from = best == to ? second : best;
            if (from == S || here[from] >= kUnreached) continue;
            const std::uint32_t longest = Match(k, at);
            if (longest == 0) continue;
            const std::uint32_t base = here[from] + codeBits[k];
            const std::uint32_t how = PackStep(0, from, static_cast<std::uint8_t>(k));
            const std::size_t target = node + to;
            // Every short length, then the longest of each length class: a shorter copy of
            // the same class costs the same and only ends earlier. Lengths 2^n - 1 take
            // 2n - 1 bits.
            const std::uint32_t shortLimit = std::min<std::uint32_t>(longest, 8);
            for (std::uint32_t length = 1; length <= shortLimit; ++length)
                relax(target + length * S, base + kShortLengthBits[length], how | length);
            std::uint32_t bits = base + 5;
            for (std::uint32_t length = 15; length < longest; length = 2 * length + 1)
                relax(target + length * S, bits += 2, how | length);
            if (longest > 8) relax(target + longest * S, base + LengthBits(longest), how | longest);
        }
    }
}

const std::vector<Step>& StreamWindow::PathToEnd() {
    const std::size_t S = static_cast<std::size_t>(states_);
    const std::uint32_t* last = &costs_[count_ * S];
    std::size_t state = 0;
    for (std::size_t s = 1; s < S; ++s)
        if (last[s] < last[state]) state = s;
    if (last[state] >= kUnreached) throw std::logic_error("no parse reaches the window's end");
    path_.clear();
    std::uint32_t at = count_;
    while (at > 0 || state != static_cast<std::size_t>(start_)) {
        const std::uint32_t step = steps_[at * S + state];
        path_.push_back(Step{StepLength(step), StepKind(step), static_cast<std::uint8_t>(state)});
        at -= StepLength(step);
        state = StepFrom(step);
    }
    std::reverse(path_.begin(), path_.end());
    return path_;
}

}  // namespace mirelbok::encoder
