// A new numbering of a picture's colours that makes the colour codes of its stream short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelbok::encoder {

// One colour code of a stream: the colour and the context whose list it was found in.
struct ColourCode {
    std::uint8_t context;
    std::uint8_t colour;
};

// The colour codes of a stream as far as a numbering can change their cost: how often each
// colour was found after each context, and each (context, colour) in the order it was first
// met. A numbering changes only the cost of first uses, so this holds all that the search
// needs in fixed room, however long the stream.
class ColourCodeTally {
public:
    ColourCodeTally() : counts_(256 * 256, 0) { firstUses_.reserve(256 * 256); }

    void Add(unsigned context, unsigned colour) {
        if (counts_[context * 256 + colour]++ == 0)
            firstUses_.push_back({static_cast<std::uint8_t>(context), static_cast<std::uint8_t>(colour)});
    }
    void Clear() {
        std::fill(counts_.begin(), counts_.end(), 0);
        firstUses_.clear();
    }
    std::uint64_t Count(unsigned context, unsigned colour) const { return counts_[context * 256 + colour]; }
    const std::vector<ColourCode>& firstUses() const { return firstUses_; }

    // The heap bytes a tally takes at most.
    static constexpr std::size_t kMaxBytes = 256 * 256 * (sizeof(std::uint64_t) + sizeof(ColourCode));

private:
    std::vector<std::uint64_t> counts_;
    std::vector<ColourCode> firstUses_;
};

// The tally of `codes`, in order.
ColourCodeTally TallyOf(const std::vector<ColourCode>& codes);

// Each list starts counting down from its own context colour, so a colour first met after
// `context` costs less the closer it sits below it. Given the tally of the codes a stream
// wrote, returns for every index of 2^planes its new index (a permutation), chosen so that
// those codes would cost fewer bits. `pixels` counts each colour's pixels; `palette` (red,
// green, blue per index) seeds the search with an order by lightness. Higher `effort`
// searches longer.
//
// The colours in use get the lowest indices and the commonest of them index 0 when it
// can, which costs the stream nothing (only differences of indices count) and keeps the
// numbering friendly to formats that store used entries only or favour index 0.
std::vector<std::uint8_t> ChooseColourOrder(const ColourCodeTally& codes,
                                            const std::vector<std::uint64_t>& pixels,
                                            const std::vector<std::uint8_t>& palette,
                                            int planes, int effort);

// The bits that the first use of each colour in each list costs when colour i is
// numbered `newIndex[i]`: the only part of the codes' cost that the numbering changes. The
// codes may be a whole stream's or only its first uses (a tally's): later uses cost nothing here.
std::uint64_t FirstUseBits(const std::vector<ColourCode>& codes,
                           const std::vector<std::uint8_t>& newIndex, int planes);

}  // namespace mirelbok::encoder
