// The pixel stream as the decoder reads it: the decoder's choices (which place a code names,
// when a colour run starts, which rank a colour has) are modelled exactly, so that the stream
// gives back every pixel.
//
// The parse is a shortest path over pair positions (stream_window.h), solved a window at a
// time: the cheapest path to the window's end is settled up to the band's edge, and the next
// window starts from the node where that path crossed it, in its state, with the last copy
// still open, so that a copy or a colour run goes on over the edge as in a parse of the
// whole picture. With the lookahead, paths meet long before the edge: the files are the
// ones a single window gives, but for a byte now and then. Copy and code costs are exact; the
// cost of a run pair depends on the move-to-front tables, which depend on the parse itself,
// so runs are priced from the tables as an earlier parse left them and the parse is
// repeated, keeping the smallest stream. Between parses only the estimates are kept, a byte
// a pair; the streams are measured, and only the smallest is written.
#include "encoder/stream_encoder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "encoder/bit_writer.h"
#include "encoder/colour_order.h"
#include "encoder/position_codes.h"
#include "encoder/stream_window.h"
#include "encoder/stream_writer.h"

namespace mirelbok::encoder {
namespace {

int Passes(int effort) { return effort <= 0 ? 1 : effort == 1 ? 3 : 6; }

// The longest a window can be: band and lookahead together, or the whole picture.
std::uint32_t WindowPairs(std::uint64_t pairs, const StreamTuning& tuning) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pairs, std::uint64_t{tuning.bandPairs} + tuning.lookaheadPairs));
}

// Pairs read at a time for the first estimate.
constexpr std::size_t kEstimateChunk = std::size_t{1} << 15;

// The next parse's estimate: each pair priced, as the steps of this parse arrive, with the
// tables as those steps leave them there. The estimate it replaces, the one this parse read,
// is kept aside pair by pair, in case this parse turns out the best.
class NextEstimate {
public:
    NextEstimate(int planes, std::uint64_t realPairs, std::uint8_t* estimate, std::uint8_t* read)
        : order_(planes), realPairs_(realPairs), estimate_(estimate), read_(read) {}

    void Begin(int fillA, int fillB) {
        order_.Use(0, static_cast<unsigned>(fillA));
        order_.Use(static_cast<unsigned>(fillA), static_cast<unsigned>(fillB));
    }
    void Covered(std::uint32_t length, const StreamWindow& window) {
        for (std::uint32_t k = 0; k < length; ++k) Price(window, false);
    }
    void RunPair(const StreamWindow& window) { Price(window, true); }

private:
    void Price(const StreamWindow& window, bool use) {
        const std::uint64_t pair = next_++;
        if (pair >= realPairs_) return;
        const std::int64_t p = 2 * static_cast<std::int64_t>(pair);
        const unsigned context = window.Pixel(p - 1), a = window.Pixel(p), b = window.Pixel(p + 1);
        read_[pair] = estimate_[pair];
        estimate_[pair] = static_cast<std::uint8_t>(order_.PeekPairBits(context, a, b));
        if (use) {
            order_.Use(context, a);
            order_.Use(a, b);
        }
    }

    ColourOrder order_;
    std::uint64_t realPairs_;
    std::uint8_t* estimate_;
    std::uint8_t* read_;
    std::uint64_t next_ = 0;
};

class StreamEncoder {
public:
    StreamEncoder(const PixelSource& picture, int planes, const StreamTuning& tuning)
        : picture_(picture),
          planes_(planes),
          tuning_(tuning),
          codes_(picture.width),
          pairs_(picture.pairs()),
          realPairs_(picture.realPairs()),
          window_(picture, codes_, WindowPairs(pairs_, tuning)) {
        if (tuning.bandPairs == 0) throw std::logic_error("a band of no pairs");
    }

    StreamResult Encode(int effort, std::vector<std::uint8_t>* out, ColourCodeTally* tally) {
        const std::vector<std::pair<int, int>> fills = FillCandidates(effort);
        const int passes = Passes(effort);
        const bool oneParse = fills.size() == 1 && passes == 1;
        const std::size_t base = out ? out->size() : 0;
        // What each parse reads, what it leaves for the next, and the best parse's estimate.
        std::vector<std::uint8_t> estimate, read, bestEstimate;
        std::optional<ColourCodeTally> parseTally;
        if (tally) parseTally.emplace();
        StreamResult best;
        best.bits = std::numeric_limits<std::uint64_t>::max();
        bool bestWritten = false;
        for (std::size_t f = 0; f < fills.size(); ++f) {
            const auto [a, b] = fills[f];
            EstimateFromFullTables(a, b, estimate);
            for (int pass = 0; pass < passes; ++pass) {
                const bool lastOfFill = pass + 1 == passes;
                // The last parse is written as it goes when it can be the best: it then
                // needs at most the best stream's bytes, and is not parsed again.
                const bool speculate = out && !oneParse && lastOfFill && f + 1 == fills.size();
                BitWriter bits;
                if (speculate) {
                    const std::size_t limit = base + static_cast<std::size_t>((best.bits + 7) / 8);
                    out->reserve(limit);
                    bits = BitWriter(out, limit);
                }
                if (tally) parseTally->Clear();
                std::optional<NextEstimate> next;
                if (!lastOfFill) {
                    read.resize(realPairs_);
                    next.emplace(planes_, realPairs_, estimate.data(), read.data());
                }
                const StreamResult result = Run(a, b, estimate.data(), next ? &*next : nullptr, bits,
                                                tally ? &*parseTally : nullptr);
                if (result.bits < best.bits) {
                    best = result;
                    // The estimate this parse read: untouched after the last pass of a fill,
                    // kept aside by the next estimate after any other.
                    std::swap(lastOfFill ? estimate : read, bestEstimate);
                    if (tally) std::swap(*parseTally, *tally);
                    bestWritten = speculate && bits.written();
                } else if (speculate) {
                    out->resize(base);
                }
            }
        }
        if (out && !bestWritten) {
            // Parsed again exactly as before, so its stream is as long as measured.
            estimate = {};
            read = {};
            const std::size_t length = base + static_cast<std::size_t>((best.bits + 7) / 8);
            out->resize(base);
            out->reserve(length);
            BitWriter bits(out, length);
            const StreamResult again = Run(best.fillA, best.fillB, bestEstimate.data(), nullptr, bits, nullptr);
            if (again.bits != best.bits || !bits.written())
                throw std::logic_error("the best parse did not come out the same again");
        }
        return best;
    }

private:
    // The fill pair decides what the first rows can copy from. The first code must be a
    // copy, so the fill has to hold the picture's first pair somewhere a copy reaches it:
    // two rows up reads the fill pair itself, and at odd widths one row up reads it the
    // other way round, which may give the first rows a cheaper start.
    std::vector<std::pair<int, int>> FillCandidates(int effort) const {
        std::uint8_t first[2];
        ReadPixels(picture_, 0, 0, 0, 2, first);
        std::vector<std::pair<int, int>> fills{{first[0], first[1]}};
        if (effort >= 1 && picture_.width % 2 == 1 && first[0] != first[1])
            fills.emplace_back(first[1], first[0]);
        return fills;
    }

    // The first estimate: every pair priced as if all earlier pairs had been run pairs.
    void EstimateFromFullTables(int fillA, int fillB, std::vector<std::uint8_t>& estimate) const {
        ColourOrder order(planes_);
        order.Use(0, static_cast<unsigned>(fillA));
        order.Use(static_cast<unsigned>(fillA), static_cast<unsigned>(fillB));
        estimate.resize(realPairs_);
        std::vector<std::uint8_t> pixels(2 * kEstimateChunk + 1);
        for (std::uint64_t first = 0; first < realPairs_; first += kEstimateChunk) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kEstimateChunk, realPairs_ - first));
            // From the pixel before the chunk's first pair: the first pair's context.
            ReadPixels(picture_, fillA, fillB, 2 * static_cast<std::int64_t>(first) - 1,
                       2 * static_cast<std::int64_t>(first + count), pixels.data());
            for (std::size_t k = 0; k < count; ++k) {
                const unsigned context = pixels[2 * k], a = pixels[2 * k + 1], b = pixels[2 * k + 2];
                estimate[first + k] = static_cast<std::uint8_t>(order.PeekPairBits(context, a, b));
                order.Use(context, a);
                order.Use(a, b);
            }
        }
    }

    StreamResult Run(int fillA, int fillB, const std::uint8_t* estimate, NextEstimate* next, BitWriter& bits,
                     ColourCodeTally* tally) {
        StreamWriter writer(codes_, planes_, pairs_, bits, tally);
        writer.Begin(fillA, fillB);
        if (next) next->Begin(fillA, fillB);
        const std::uint64_t reach = std::uint64_t{tuning_.bandPairs} + tuning_.lookaheadPairs;
        std::uint64_t first = 0;
        int state = 0;
        OpenCopy open{};
        bool isOpen = false;
        for (;;) {
            const bool last = pairs_ - first <= reach;
            window_.Load(first, last ? pairs_ : first + reach, fillA, fillB);
            window_.Solve(state, estimate, realPairs_, isOpen ? &open : nullptr);
            const std::vector<Step>& path = window_.PathToEnd();
            const std::size_t settled = last ? path.size() : Settled(path);
            for (std::size_t k = 0; k < settled; ++k) {
                const Step& step = path[k];
                first += step.length;
                if (step.kind < kRunStart || step.kind == kExtend) {
                    if (step.kind == kExtend) writer.Extend(step.length);
                    else writer.Copy(step.kind, step.length, window_);
                    if (next) next->Covered(step.length, window_);
                } else if (step.kind == kRunEnd) {
                    writer.RunEnd();
                } else {
                    if (step.kind == kRunStart) writer.RunStart(window_);
                    else writer.RunMore(window_);
                    if (next) next->RunPair(window_);
                }
            }
            if (last) break;
            state = path[settled - 1].state;
            isOpen = writer.Open(open);
        }
        writer.Finish();
        StreamResult result;
        result.bits = bits.bits();
        result.fillA = fillA;
        result.fillB = fillB;
        result.copies = writer.counts().copies;
        result.copyBits = writer.counts().copyBits;
        result.runPairs = writer.counts().runPairs;
        result.rankBits = writer.counts().rankBits;
        return result;
    }

    // How many of the path's steps to keep: those that end within the band, and the step
    // across the band's edge too when they cover less than half of it (a copy from near the
    // window's start over the edge), so that every window moves on by half a band at least.
    std::size_t Settled(const std::vector<Step>& path) const {
        std::uint64_t at = 0;
        std::size_t settled = 0;
        for (; settled < path.size(); ++settled) {
            if (at + path[settled].length > tuning_.bandPairs) break;
            at += path[settled].length;
        }
        if (2 * at < tuning_.bandPairs || at == 0) ++settled;
        return settled;
    }

    const PixelSource& picture_;
    int planes_;
    StreamTuning tuning_;
    PositionCodes codes_;
    std::uint64_t pairs_;
    std::uint64_t realPairs_;
    StreamWindow window_;
};

}  // namespace

StreamResult EncodePixelStream(const PixelSource& picture, int planes, int effort,
                               std::vector<std::uint8_t>* out, ColourCodeTally* tally,
                               const StreamTuning& tuning) {
    StreamEncoder encoder(picture, planes, tuning);
    return encoder.Encode(effort, out, tally);
}

std::uint64_t PixelStreamBytesBound(int width, int height, int planes) {
    PixelSource shape;
    shape.width = width;
    shape.height = height;
    // A run pair: two rank codes and the bit after it; a run of one pair adds the position
    // code that starts it. A copy costs at most 4 bits a pair. The fill pair's codes first.
    const std::uint64_t longestRank = planes == 4 ? 6 : 14;
    const std::uint64_t bits = 2 * longestRank + shape.pairs() * (2 * longestRank + 1 + 3);
    return (bits + 7) / 8;
}

std::uint64_t PixelStreamWorkBytes(int width, int height, int planes, int effort, const StreamTuning& tuning) {
    (void)planes;
    PixelSource shape;
    shape.width = width;
    shape.height = height;
    // The estimate read, the next one and the best parse's; a single parse needs no next.
    const std::uint64_t estimates = shape.realPairs() * (Passes(effort) > 1 ? 3 : 2);
    // The writer's and the next estimate's lists, or the first estimate's with its chunk.
    const std::uint64_t tables = 2 * ColourOrder::kMaxBytes + 2 * kEstimateChunk + 1;
    const std::uint64_t window = StreamWindow::Bytes(width, WindowPairs(shape.pairs(), tuning));
    const std::uint64_t small = 4096;  // the fill candidates and the like
    return estimates + tables + window + ColourCodeTally::kMaxBytes + small;
}

}  // namespace mirelbok::encoder
