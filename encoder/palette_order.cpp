// The palette order: a numbering of the colours under which the colours that follow one
// another sit close below one another, found by local search from a few starting orders.
//
// Only a colour's first use in a list depends on the numbering: from then on its rank is
// the number of other colours used in that list since, whatever the numbers. A colour that
// has not yet been used in the list of context r stands at (r - c) mod N, moved back by one
// for each colour used before it that started further back. The search prices each first
// use by (r - c) mod N alone, which is cheap to update when two colours trade numbers, and
// the candidates it ends with are then compared by their full first-use cost.
#include "encoder/palette_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

#include "encoder/rank_code.h"

namespace mirelbok::encoder {
namespace {

class OrderSearch {
public:
    OrderSearch(const ColourCodeTally& codes, int planes)
        : n_(1u << planes), links_(n_), follows_(n_ * n_, 0) {
        // Bits of a first use by the difference of the numbers, seen from the context
        // (context minus colour) and from the colour (colour minus context).
        for (unsigned t = 0; t < n_; ++t) {
            bitsFromContext_[t] = static_cast<std::uint8_t>(RankCodeBits(t, planes));
            bitsFromColour_[t] = static_cast<std::uint8_t>(RankCodeBits((n_ - t) & (n_ - 1), planes));
        }
        for (const ColourCode& code : codes.firstUses()) {
            const unsigned r = code.context, c = code.colour;
            if (r == c) continue;  // a list's own colour starts in front under any numbering
            follows_[r * n_ + c] = codes.Count(r, c);
            links_[r].push_back({static_cast<std::uint8_t>(c), true});
            links_[c].push_back({static_cast<std::uint8_t>(r), false});
        }
    }

    unsigned colours() const { return n_; }
    std::uint64_t Follows(unsigned r, unsigned c) const { return follows_[r * n_ + c]; }

    // Trades numbers between the `movable` colours while that lowers the priced cost; `at`
    // is the number of each colour.
    void Improve(std::vector<unsigned>& at, const std::vector<unsigned>& movable, int sweeps) const {
        for (int sweep = 0; sweep < sweeps; ++sweep) {
            bool changed = false;
            for (std::size_t i = 0; i < movable.size(); ++i)
                for (std::size_t j = i + 1; j < movable.size(); ++j)
                    if (SwapGain(at, movable[i], movable[j]) > 0) {
                        std::swap(at[movable[i]], at[movable[j]]);
                        changed = true;
                    }
            if (!changed) break;
        }
    }

private:
    // A first use that joins a colour to `other`, in either role.
    struct Link {
        std::uint8_t other;
        bool asContext;  // the colour is the context, `other` the colour found
    };

    // Bits of the first uses of x's links when x is numbered `number` instead; the link
    // to `skip` is left out.
    int LinksBits(const std::vector<unsigned>& at, unsigned x, unsigned number, unsigned skip) const {
        int bits = 0;
        for (const Link& link : links_[x]) {
            if (link.other == skip) continue;
            const unsigned t = (number - at[link.other]) & (n_ - 1);
            bits += link.asContext ? bitsFromContext_[t] : bitsFromColour_[t];
        }
        return bits;
    }

    int SwapGain(const std::vector<unsigned>& at, unsigned x, unsigned y) const {
        // The links between x and y only change direction: their difference changes sign.
        int between = 0;
        for (const Link& link : links_[x]) {
            if (link.other != y) continue;
            const unsigned t = (at[x] - at[y]) & (n_ - 1);
            const unsigned flipped = (n_ - t) & (n_ - 1);
            between += link.asContext ? bitsFromContext_[t] - bitsFromContext_[flipped]
                                      : bitsFromColour_[t] - bitsFromColour_[flipped];
        }
        return between + LinksBits(at, x, at[x], y) - LinksBits(at, x, at[y], y) +
               LinksBits(at, y, at[y], x) - LinksBits(at, y, at[x], x);
    }

    unsigned n_;
    std::array<std::uint8_t, 256> bitsFromContext_{};
    std::array<std::uint8_t, 256> bitsFromColour_{};
    std::vector<std::vector<Link>> links_;  // per colour: its first uses with other colours
    std::vector<std::uint64_t> follows_;    // codes of each colour after each context
};

// Numbers for the colours in use, in the order given read round from `first`, from 0 up;
// the others follow.
std::vector<unsigned> Numbered(const std::vector<unsigned>& order, unsigned first, unsigned n) {
    std::vector<unsigned> at(n, n);
    const auto start = std::find(order.begin(), order.end(), first);
    unsigned next = 0;
    for (auto c = start; c != order.end(); ++c) at[*c] = next++;
    for (auto c = order.begin(); c != start; ++c) at[*c] = next++;
    for (unsigned c = 0; c < n; ++c)
        if (at[c] == n) at[c] = next++;
    return at;
}

// The colours in use from the top number down, each below the one it most often follows.
std::vector<unsigned> ChainOrder(const OrderSearch& search, const std::vector<unsigned>& inUse,
                                 const std::vector<std::uint64_t>& pixels, unsigned first) {
    std::vector<unsigned> chain;
    std::vector<bool> placed(search.colours(), false);
    unsigned last = inUse.front(), before = last;
    for (unsigned c : inUse)
        if (pixels[c] > pixels[last]) last = before = c;
    for (;;) {
        chain.push_back(last);
        placed[last] = true;
        unsigned pick = search.colours();
        std::uint64_t pickScore = 0;
        for (unsigned c : inUse) {
            if (placed[c]) continue;
            const std::uint64_t score = 4ull * search.Follows(last, c) +
                                        2ull * search.Follows(before, c) + search.Follows(c, last);
            if (pick == search.colours() || score > pickScore ||
                (score == pickScore && pixels[c] > pixels[pick])) {
                pick = c;
                pickScore = score;
            }
        }
        if (pick == search.colours()) break;
        before = last;
        last = pick;
    }
    std::reverse(chain.begin(), chain.end());
    return Numbered(chain, first, search.colours());
}

// The colours in use by lightness, darkest first.
std::vector<unsigned> LightnessOrder(const std::vector<unsigned>& inUse,
                                     const std::vector<std::uint8_t>& palette, unsigned first,
                                     unsigned n) {
    auto light = [&](unsigned c) {
        if (3 * c + 2 >= palette.size()) return 0u;
        return 299u * palette[3 * c] + 587u * palette[3 * c + 1] + 114u * palette[3 * c + 2];
    };
    std::vector<unsigned> order = inUse;
    std::stable_sort(order.begin(), order.end(),
                     [&](unsigned a, unsigned b) { return light(a) < light(b); });
    return Numbered(order, first, n);
}

}  // namespace

std::uint64_t FirstUseBits(const std::vector<ColourCode>& codes,
                           const std::vector<std::uint8_t>& newIndex, int planes) {
    const unsigned n = 1u << planes;
    // Per list, the starting places (r - c) mod N of the colours used in it so far.
    std::vector<std::array<std::uint64_t, 4>> used(n, std::array<std::uint64_t, 4>{});
    std::uint64_t total = 0;
    for (const ColourCode& code : codes) {
        const unsigned r = newIndex[code.context];
        const unsigned d = (r + n - newIndex[code.colour]) & (n - 1);
        std::array<std::uint64_t, 4>& mask = used[r];
        const std::uint64_t bit = std::uint64_t{1} << (d & 63);
        if (mask[d >> 6] & bit) continue;
        unsigned behind = static_cast<unsigned>(std::popcount(mask[d >> 6] & ~(bit | (bit - 1))));
        for (unsigned word = (d >> 6) + 1; word < 4; ++word)
            behind += static_cast<unsigned>(std::popcount(mask[word]));
        total += RankCodeBits(d + behind, planes);
        mask[d >> 6] |= bit;
    }
    return total;
}

ColourCodeTally TallyOf(const std::vector<ColourCode>& codes) {
    ColourCodeTally tally;
    for (const ColourCode& code : codes) tally.Add(code.context, code.colour);
    return tally;
}

std::vector<std::uint8_t> ChooseColourOrder(const ColourCodeTally& codes,
                                            const std::vector<std::uint64_t>& pixels,
                                            const std::vector<std::uint8_t>& palette,
                                            int planes, int effort) {
    const OrderSearch search(codes, planes);
    const unsigned n = search.colours();
    std::vector<unsigned> inUse;
    for (unsigned c = 0; c < n; ++c)
        if (pixels[c] > 0) inUse.push_back(c);
    if (inUse.empty()) {
        std::vector<std::uint8_t> same(n);
        std::iota(same.begin(), same.end(), 0);
        return same;
    }

    // The commonest colour is numbered 0. When every number is in use that costs nothing
    // (the numbers are turned round at the end); otherwise it stays out of the search.
    unsigned commonest = inUse.front();
    for (unsigned c : inUse)
        if (pixels[c] > pixels[commonest]) commonest = c;
    std::vector<unsigned> movable = inUse;
    if (inUse.size() < n) movable.erase(std::find(movable.begin(), movable.end(), commonest));

    // The given order, which a quantizer tends to leave with similar colours together, is
    // as good a start as the others; the harder search tries them all, for longer.
    std::vector<std::vector<unsigned>> starts{Numbered(inUse, commonest, n)};
    if (effort >= 2) {
        starts.push_back(LightnessOrder(inUse, palette, commonest, n));
        starts.push_back(ChainOrder(search, inUse, pixels, commonest));
    }
    const int sweeps = effort <= 0 ? 1 : effort == 1 ? 2 : 4;
    std::vector<std::uint8_t> best;
    std::uint64_t bestBits = 0;
    for (std::vector<unsigned>& at : starts) {
        search.Improve(at, movable, sweeps);
        const unsigned shift = at[commonest];
        for (unsigned& number : at) number = (number + n - shift) & (n - 1);
        std::vector<std::uint8_t> candidate(at.begin(), at.end());
        const std::uint64_t bits = FirstUseBits(codes.firstUses(), candidate, planes);
        if (best.empty() || bits < bestBits) {
            bestBits = bits;
            best = std::move(candidate);
        }
    }
    return best;
}

}  // namespace mirelbok::encoder
