// The pixel stream as the decoder reads it, written back to front: the decoder's choices
// (which place a code names, when a colour run starts, which rank a colour has) are
// modelled here exactly, so that the stream gives back every pixel.
//
// The parse is a shortest path over pair positions. Its state is what decides the meaning
// of the next position code: the offset the last copy recorded (a code naming the same
// offset starts a colour run), none after a run, or inside a run (a bit then says whether
// the run goes on). Copy and code costs are exact; the cost of a run pair depends on the
// move-to-front tables, which depend on the parse itself, so runs are priced from the tables
// as an earlier parse left them and the parse is repeated, keeping the smallest stream.
#include "encoder/stream_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>

#include "encoder/rank_code.h"

namespace mirelbok::encoder {
namespace {

// Bits as 64-bit numbers: the largest picture's stream may pass 2^32 bits.
using Cost = std::uint64_t;
constexpr Cost kInfinite = std::numeric_limits<Cost>::max() / 4;

class BitWriter {
public:
    void Put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1u);
    }
    void PutBit(unsigned bit) {
        current_ = static_cast<std::uint8_t>((current_ << 1) | bit);
        ++bits_;
        if (++used_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    std::uint64_t bits() const { return bits_; }
    std::vector<std::uint8_t> Finish() {
        if (used_ != 0) bytes_.push_back(static_cast<std::uint8_t>(current_ << (8 - used_)));
        used_ = 0;
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
    std::uint64_t bits_ = 0;
};

// Bits of a copy of `pairs` pairs: n ones, a 0 and n bits, with 2^n <= pairs.
inline std::uint32_t LengthBits(std::uint32_t pairs) {
    return 2 * static_cast<std::uint32_t>(std::bit_width(pairs) - 1) + 1;
}

void PutLength(BitWriter& writer, std::uint32_t pairs) {
    const int n = std::bit_width(pairs) - 1;
    for (int i = 0; i < n; ++i) writer.PutBit(1);
    writer.PutBit(0);
    writer.Put(pairs - (std::uint32_t{1} << n), n);
}

// The move-to-front lists, with each colour's place kept beside them so that a rank is
// found without a search.
class ColourOrder {
public:
    explicit ColourOrder(int planes)
        : n_(1u << planes), maxOnes_(planes == 4 ? 2 : 6), row_(n_ * n_), place_(n_ * n_) {
        for (unsigned r = 0; r < n_; ++r)
            for (unsigned k = 0; k < n_; ++k) {
                const unsigned colour = (r + n_ - k) % n_;
                row_[r * n_ + k] = static_cast<std::uint8_t>(colour);
                place_[r * n_ + colour] = static_cast<std::uint8_t>(k);
            }
        for (unsigned rank = 0; rank < n_; ++rank) rankBits_[rank] = RankCodeBits(rank, planes);
    }

    unsigned Rank(unsigned context, unsigned colour) const { return place_[context * n_ + colour]; }
    unsigned RankBits(unsigned rank) const { return rankBits_[rank]; }

    // The rank of `colour` in the context's list, which then moves it to the front.
    unsigned Use(unsigned context, unsigned colour) {
        const unsigned rank = Rank(context, colour);
        std::uint8_t* row = &row_[context * n_];
        std::uint8_t* place = &place_[context * n_];
        for (unsigned k = rank; k > 0; --k) {
            row[k] = row[k - 1];
            place[row[k]] = static_cast<std::uint8_t>(k);
        }
        row[0] = static_cast<std::uint8_t>(colour);
        place[colour] = 0;
        return rank;
    }

    // Bits of the pair (a, b) after `context`, leaving the lists as they are.
    unsigned PeekPairBits(unsigned context, unsigned a, unsigned b) const {
        const unsigned first = Rank(context, a);
        unsigned second;
        if (a != context) {
            second = Rank(a, b);
        } else if (b == a) {
            second = 0;
        } else {
            // Both codes are read in the same list, the second after a moved to the front.
            const unsigned at = Rank(a, b);
            second = at < first ? at + 1 : at;
        }
        return rankBits_[first] + rankBits_[second];
    }

    void PutRank(BitWriter& writer, unsigned rank) const {
        if (rank < 2) {
            writer.PutBit(1);
            writer.PutBit(rank);
            return;
        }
        const unsigned n = std::bit_width(rank) - 1;
        const unsigned ones = n - 1;
        writer.PutBit(0);
        for (unsigned i = 0; i < ones; ++i) writer.PutBit(1);
        if (ones < maxOnes_) writer.PutBit(0);
        writer.Put(rank - (1u << n), static_cast<int>(n));
    }

private:
    unsigned n_;
    unsigned maxOnes_;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> place_;
    std::array<unsigned, 256> rankBits_{};
};

struct PositionCode {
    std::uint32_t bits;
    int length;
    int offset;   // what the decoder records
    int cls = 0;  // index of the offset among the distinct ones of this width
};

struct Op {
    int code;             // 0 to 4: a copy with that position code; -1: a colour run
    std::uint32_t pairs;
};

struct Step {
    std::uint32_t length;  // pairs the step covers
    std::uint8_t from;     // state before it
    std::uint8_t kind;     // kCopy + code, kRunStart, kRunMore, kRunEnd
};
constexpr std::uint8_t kRunStart = 5;
constexpr std::uint8_t kRunMore = 6;
constexpr std::uint8_t kRunEnd = 7;

class StreamEncoder {
public:
    StreamEncoder(const std::uint8_t* rows, int width, int height, int planes)
        : w_(width), planes_(planes) {
        const std::size_t groups = (static_cast<std::size_t>(height) + 3) / 4;
        realPixels_ = static_cast<std::size_t>(width) * height;
        const std::size_t totalPixels = groups * 4 * width;
        pairs_ = totalPixels / 2;
        realPairs_ = (realPixels_ + 1) / 2;
        store_.assign(2 * width + totalPixels, 0);
        seq_ = store_.data() + 2 * width;
        std::copy(rows, rows + realPixels_, seq_);
        // Rows below the picture repeat the row above: whatever the parse writes there is
        // never delivered, and a copy from one row up reaches through them.
        for (std::size_t p = realPixels_; p < totalPixels; ++p) seq_[p] = seq_[p - width];

        // Position codes in the decoder's order. At width 2, one row up and one to the right
        // is one pixel back, where the pair's second source pixel is the one its first pixel
        // replaces, a ring pixel of an earlier group: not used.
        const PositionCode all[5] = {{0b00, 2, -4}, {0b01, 2, -w_}, {0b10, 2, -2 * w_},
                                     {0b110, 3, -w_ + 1}, {0b111, 3, -w_ - 1}};
        for (int k = 0; k < 5; ++k) {
            usable_[k] = !(k == 3 && w_ == 2);
            codes_[k] = all[k];
            int cls = -1;
            for (int c = 0; c < classes_; ++c)
                if (classOffset_[c] == all[k].offset) cls = c;
            if (!usable_[k]) continue;
            if (cls < 0) {
                cls = classes_++;
                classOffset_[cls] = all[k].offset;
                trigger_[cls] = k;
            } else if (all[k].length < codes_[trigger_[cls]].length) {
                trigger_[cls] = k;
            }
            codes_[k].cls = cls;
        }
        states_ = classes_ + 2;
        distances_ = {-2, -4, -w_, -2 * w_, -w_ + 1, -w_ - 1};
        match_.resize(distances_.size());
    }

    StreamResult Encode(int effort, bool keepCodes) {
        std::vector<std::pair<int, int>> fills = FillCandidates(effort);
        const int passes = effort <= 0 ? 1 : effort == 1 ? 3 : 6;
        StreamResult best;
        best.bits = std::numeric_limits<std::uint64_t>::max();
        for (auto [a, b] : fills) {
            SetFill(a, b);
            EstimateFromFullTables();
            for (int pass = 0; pass < passes; ++pass) {
                const std::vector<Op> ops = Parse();
                StreamResult result = Emit(ops, keepCodes);
                if (result.bits < best.bits) best = std::move(result);
                if (pass + 1 < passes) EstimateAlong(ops);
            }
        }
        return best;
    }

private:
    // The fill pair decides what the first rows can copy from. The first code must be a
    // copy, so the fill has to hold the picture's first pair somewhere a copy reaches it:
    // two rows up reads the fill pair itself, and at odd widths one row up reads it the
    // other way round, which may give the first rows a cheaper start.
    std::vector<std::pair<int, int>> FillCandidates(int effort) const {
        std::vector<std::pair<int, int>> fills{{seq_[0], seq_[1]}};
        if (effort >= 1 && w_ % 2 == 1 && seq_[0] != seq_[1]) fills.emplace_back(seq_[1], seq_[0]);
        return fills;
    }

    void SetFill(int a, int b) {
        fillA_ = a;
        fillB_ = b;
        for (int j = 0; j < 2 * w_; ++j)
            store_[j] = static_cast<std::uint8_t>(j % 2 == 0 ? a : b);
        // Pairs that match at each distance, counted forward; pixels below the picture match
        // anything, since they are never delivered.
        for (std::size_t d = 0; d < distances_.size(); ++d) {
            const std::ptrdiff_t s = distances_[d];
            std::vector<std::uint32_t>& m = match_[d];
            m.assign(pairs_ + 1, 0);
            if (s == -1) continue;
            for (std::size_t i = pairs_; i-- > 0;) {
                const std::size_t p = 2 * i;
                const bool first = p >= realPixels_ || seq_[p] == seq_[p + s];
                const bool second = p + 1 >= realPixels_ || seq_[p + 1] == seq_[p + 1 + s];
                m[i] = first && second ? m[i + 1] + 1 : 0;
            }
        }
    }

    std::size_t DistanceIndex(int s) const {
        return static_cast<std::size_t>(std::find(distances_.begin(), distances_.end(), s) -
                                        distances_.begin());
    }

    std::uint32_t MatchAt(int code, std::size_t i) const {
        int s = codes_[code].offset;
        if (code == 0 && seq_[2 * static_cast<std::ptrdiff_t>(i) - 2] ==
                             seq_[2 * static_cast<std::ptrdiff_t>(i) - 1])
            s = -2;
        return match_[DistanceIndex(s)][i];
    }

    ColourOrder FreshTablesAfterFill() const {
        ColourOrder order(planes_);
        const unsigned a = order.Use(0, static_cast<unsigned>(fillA_));
        order.Use(static_cast<unsigned>(fillA_), static_cast<unsigned>(fillB_));
        (void)a;
        return order;
    }

    // First estimate: every pair priced as if all earlier pairs had been run pairs.
    void EstimateFromFullTables() {
        ColourOrder order = FreshTablesAfterFill();
        pairBits_.assign(pairs_, 0);
        for (std::size_t i = 0; i < realPairs_; ++i) {
            const unsigned context = seq_[2 * static_cast<std::ptrdiff_t>(i) - 1];
            const unsigned a = seq_[2 * i], b = seq_[2 * i + 1];
            pairBits_[i] = order.PeekPairBits(context, a, b);
            order.Use(context, a);
            order.Use(a, b);
        }
    }

    // Later estimates: each pair priced with the tables as the parse `ops` leaves them there.
    void EstimateAlong(const std::vector<Op>& ops) {
        ColourOrder order = FreshTablesAfterFill();
        std::size_t i = 0;
        auto price = [&](std::size_t pair, bool use) {
            if (pair >= realPairs_) return;
            const unsigned context = seq_[2 * static_cast<std::ptrdiff_t>(pair) - 1];
            const unsigned a = seq_[2 * pair], b = seq_[2 * pair + 1];
            pairBits_[pair] = order.PeekPairBits(context, a, b);
            if (use) {
                order.Use(context, a);
                order.Use(a, b);
            }
        };
        for (const Op& op : ops) {
            for (std::uint32_t k = 0; k < op.pairs; ++k) price(i + k, op.code < 0);
            i += op.pairs;
        }
    }

    std::vector<Op> Parse() {
        const std::size_t S = static_cast<std::size_t>(states_);
        const std::size_t run = S - 1;
        cost_.assign((pairs_ + 1) * S, kInfinite);
        steps_.assign((pairs_ + 1) * S, Step{0, 0, 0});
        cost_[0] = 0;
        auto relax = [&](std::size_t to, std::size_t state, Cost c, Step step) {
            const std::size_t at = to * S + state;
            if (c < cost_[at]) {
                cost_[at] = c;
                steps_[at] = step;
            }
        };
        for (std::size_t i = 0; i < pairs_; ++i) {
            Cost* here = &cost_[i * S];
            if (here[run] + 1 < here[0]) {
                here[0] = here[run] + 1;
                steps_[i * S] = Step{0, static_cast<std::uint8_t>(run), kRunEnd};
            }
            if (i < realPairs_) {
                const Cost pair = pairBits_[i];
                if (here[run] < kInfinite)
                    relax(i + 1, run, here[run] + 1 + pair,
                          Step{1, static_cast<std::uint8_t>(run), kRunMore});
                for (int c = 0; c < classes_; ++c)
                    if (here[1 + c] < kInfinite)
                        relax(i + 1, run,
                              here[1 + c] + static_cast<Cost>(codes_[trigger_[c]].length) + pair,
                              Step{1, static_cast<std::uint8_t>(1 + c), kRunStart});
            }
            // The cheapest state a copy can come from, and the cheapest of the others, for
            // the copy whose offset equals the first one's (it would start a run there).
            std::size_t best = 0, second = S;
            for (std::size_t s = 1; s < run; ++s)
                if (here[s] < here[best]) best = s;
            for (std::size_t s = 0; s < run; ++s)
                if (s != best && (second == S || here[s] < here[second])) second = s;
            for (int k = 0; k < 5; ++k) {
                if (!usable_[k]) continue;
                const std::size_t to = 1 + static_cast<std::size_t>(codes_[k].cls);
                const std::size_t from = best == to ? second : best;
                if (from == S || here[from] >= kInfinite) continue;
                const std::uint32_t longest = MatchAt(k, i);
                if (longest == 0) continue;
                const Cost base = here[from] + static_cast<Cost>(codes_[k].length);
                const auto step = [&](std::uint32_t length) {
                    relax(i + length, to, base + LengthBits(length),
                          Step{length, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(k)});
                };
                // Every short length, then the longest of each length class: a shorter copy
                // of the same class costs the same and only ends earlier.
                const std::uint32_t shortLimit = std::min<std::uint32_t>(longest, 8);
                for (std::uint32_t length = 1; length <= shortLimit; ++length) step(length);
                for (std::uint32_t length = 15; length < longest; length = 2 * length + 1) step(length);
                if (longest > 8) step(longest);
            }
        }

        std::size_t state = 0;
        const Cost* last = &cost_[pairs_ * S];
        for (std::size_t s = 1; s < S; ++s)
            if (last[s] < last[state]) state = s;
        if (last[state] >= kInfinite) throw std::logic_error("no parse reaches the last group");
        std::vector<Op> reversed;
        std::size_t at = pairs_;
        std::uint32_t runPairs = 0;
        while (at > 0 || state != 0) {
            const Step step = steps_[at * S + state];
            if (step.kind < 5) {
                reversed.push_back(Op{step.kind, step.length});
            } else if (step.kind == kRunEnd) {
                // nothing covered: the run's pairs follow in the walk
            } else {
                ++runPairs;
                if (step.kind == kRunStart) {
                    reversed.push_back(Op{-1, runPairs});
                    runPairs = 0;
                }
            }
            at -= step.length;
            state = step.from;
        }
        return {reversed.rbegin(), reversed.rend()};
    }

    StreamResult Emit(const std::vector<Op>& ops, bool keepCodes) const {
        BitWriter writer;
        ColourOrder order(planes_);
        StreamResult result;
        auto putColour = [&](unsigned context, unsigned colour) {
            order.PutRank(writer, order.Use(context, colour));
            if (keepCodes)
                result.codes.push_back({static_cast<std::uint8_t>(context),
                                        static_cast<std::uint8_t>(colour)});
        };
        putColour(0, static_cast<unsigned>(fillA_));
        putColour(static_cast<unsigned>(fillA_), static_cast<unsigned>(fillB_));
        std::size_t p = 0;
        const std::size_t end = 2 * pairs_;
        int lastClass = -1;
        std::uint64_t copies = 0, copyBits = 0, runPairs = 0, rankBits = 0;
        for (const Op& op : ops) {
            if (op.code >= 0) {
                const PositionCode& code = codes_[op.code];
                const std::uint64_t before = writer.bits();
                writer.Put(code.bits, code.length);
                PutLength(writer, op.pairs);
                ++copies;
                copyBits += writer.bits() - before;
                p += 2 * std::size_t{op.pairs};
                lastClass = code.cls;
                continue;
            }
            if (lastClass < 0) throw std::logic_error("a colour run without a copy before it");
            const PositionCode& code = codes_[trigger_[lastClass]];
            writer.Put(code.bits, code.length);
            for (std::uint32_t k = 0; k < op.pairs; ++k) {
                const unsigned context = seq_[static_cast<std::ptrdiff_t>(p) - 1];
                const unsigned a = seq_[p], b = seq_[p + 1];
                const std::uint64_t before = writer.bits();
                putColour(context, a);
                putColour(a, b);
                rankBits += writer.bits() - before;
                ++runPairs;
                p += 2;
                if (p == end) break;  // the picture is complete: no bit is read after it
                writer.PutBit(k + 1 < op.pairs ? 1 : 0);
            }
            lastClass = -1;
        }
        if (p != end) throw std::logic_error("the parse does not cover the last group");
        result.bits = writer.bits();
        result.bytes = writer.Finish();
        result.fillA = fillA_;
        result.fillB = fillB_;
        result.copies = copies;
        result.copyBits = copyBits;
        result.runPairs = runPairs;
        result.rankBits = rankBits;
        return result;
    }

    int w_;
    int planes_;
    std::size_t realPixels_ = 0;
    std::size_t pairs_ = 0;
    std::size_t realPairs_ = 0;
    std::vector<std::uint8_t> store_;
    std::uint8_t* seq_ = nullptr;
    PositionCode codes_[5]{};
    bool usable_[5]{};
    int classes_ = 0;
    int classOffset_[5]{};
    int trigger_[5]{};
    int states_ = 0;
    std::vector<int> distances_;
    std::vector<std::vector<std::uint32_t>> match_;
    std::vector<std::uint32_t> pairBits_;
    std::vector<Cost> cost_;
    std::vector<Step> steps_;
    int fillA_ = 0;
    int fillB_ = 0;
};

}  // namespace

StreamResult EncodePixelStream(const std::uint8_t* rows, int width, int height, int planes,
                               int effort, bool keepCodes) {
    StreamEncoder encoder(rows, width, height, planes);
    return encoder.Encode(effort, keepCodes);
}

}  // namespace mirelbok::encoder
