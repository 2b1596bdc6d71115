// The palette order: the first-use cost it minimises against the decoder's own lists, and
// the numberings it chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "encoder/palette_order.h"

namespace mirelbok::testing {
namespace {

using encoder::ColourCode;

// Bits of a rank code, read off the code tables line by line: ranks 0 and 1 take two
// bits, then each line of the table doubles the ranks it holds.
unsigned TableBits(unsigned rank, int planes) {
    const unsigned sixteen[] = {2, 2, 3, 3, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6};
    if (planes == 4) return sixteen[rank];
    if (rank < 2) return 2;
    if (rank < 4) return 3;
    if (rank < 8) return 5;
    if (rank < 16) return 7;
    if (rank < 32) return 9;
    if (rank < 64) return 11;
    if (rank < 128) return 13;
    return 14;
}

// The decoder's move-to-front lists, kept as plain lists: the bits of every code of `codes`
// with colour i numbered newIndex[i].
std::uint64_t ListBits(const std::vector<ColourCode>& codes, const std::vector<std::uint8_t>& newIndex,
                       int planes) {
    const unsigned n = 1u << planes;
    std::vector<std::vector<unsigned>> rows(n);
    for (unsigned r = 0; r < n; ++r)
        for (unsigned k = 0; k < n; ++k) rows[r].push_back((r + n - k) % n);
    std::uint64_t bits = 0;
    for (const ColourCode& code : codes) {
        std::vector<unsigned>& row = rows[newIndex[code.context]];
        const auto at = std::find(row.begin(), row.end(), newIndex[code.colour]);
        bits += TableBits(static_cast<unsigned>(at - row.begin()), planes);
        std::rotate(row.begin(), at, at + 1);
    }
    return bits;
}

std::vector<std::uint8_t> Identity(int planes) {
    std::vector<std::uint8_t> numbering(1u << planes);
    std::iota(numbering.begin(), numbering.end(), 0);
    return numbering;
}

// Codes as a picture's colour runs give them: mostly between near colours of a scrambled
// scale, seldom any colour.
std::vector<ColourCode> ScaleCodes(int planes, int colours, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> scale(1u << planes);
    std::iota(scale.begin(), scale.end(), 0);
    std::shuffle(scale.begin(), scale.begin() + colours, random);
    std::vector<ColourCode> codes;
    int step = 0;
    for (int i = 0; i < count; ++i) {
        const int next = random() % 64 == 0 ? static_cast<int>(random() % colours)
                                           : std::clamp(step + static_cast<int>(random() % 5) - 2, 0, colours - 1);
        codes.push_back({scale[step], scale[next]});
        step = next;
    }
    return codes;
}

std::vector<std::uint64_t> PixelCounts(const std::vector<ColourCode>& codes, int planes) {
    std::vector<std::uint64_t> counts(1u << planes, 0);
    for (const ColourCode& code : codes) ++counts[code.colour];
    return counts;
}

// The first uses are the only part of the cost that a numbering changes: under any
// numbering the lists' bits less the first-use bits stay the same.
TEST(PaletteOrder, FirstUseBitsAreWhatTheNumberingChanges) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE(planes);
        const std::vector<ColourCode> codes = ScaleCodes(planes, 1 << planes, 3000, 5);
        std::vector<std::uint8_t> numbering = Identity(planes);
        const std::uint64_t rest =
            ListBits(codes, numbering, planes) - encoder::FirstUseBits(codes, numbering, planes);
        std::mt19937 random(9);
        for (int trial = 0; trial < 6; ++trial) {
            std::shuffle(numbering.begin(), numbering.end(), random);
            const std::uint64_t first = encoder::FirstUseBits(codes, numbering, planes);
            EXPECT_EQ(ListBits(codes, numbering, planes) - first, rest) << "trial " << trial;
        }
    }
}

// Hand-worked: 16 colours, the context 3. Colour 6 starts at rank 13 (six bits); then 2 at
// rank 1, moved back by the 6 in front of it, is rank 2 (three bits); a second 6 is no
// first use.
TEST(PaletteOrder, FirstUseBitsOfAFewCodes) {
    const std::vector<ColourCode> codes{{3, 6}, {3, 2}, {3, 6}};
    EXPECT_EQ(encoder::FirstUseBits(codes, Identity(4), 4), 6u + 3u);
}

struct OrderCase {
    const char* name;
    int planes;
    int colours;    // drawn from
    int mostShare;  // percent of the given numbering's first-use bits the choice may cost
};

TEST(PaletteOrder, ChoosesACheaperNumberingOfTheColoursInUse) {
    const OrderCase cases[] = {
        // Sixteen colours' codes are short whatever the numbering, so less is won there.
        {"16 of 16", 4, 16, 97}, {"9 of 16", 4, 9, 97}, {"256 of 256", 8, 256, 90},
        {"100 of 256", 8, 100, 90},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ColourCode> codes = ScaleCodes(c.planes, c.colours, 8 * c.colours, 3);
        const std::vector<std::uint64_t> counts = PixelCounts(codes, c.planes);
        std::vector<std::uint8_t> palette(3u << c.planes);
        std::iota(palette.begin(), palette.end(), 0);
        for (int effort = 0; effort <= 2; ++effort) {
            SCOPED_TRACE(effort);
            const std::vector<std::uint8_t> chosen =
                encoder::ChooseColourOrder(encoder::TallyOf(codes), counts, palette, c.planes, effort);
            ASSERT_EQ(chosen.size(), 1u << c.planes);
            std::vector<std::uint8_t> sorted = chosen;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, Identity(c.planes)) << "not a permutation";
            const auto commonest = std::max_element(counts.begin(), counts.end()) - counts.begin();
            EXPECT_EQ(chosen[commonest], 0);
            const auto inUse = static_cast<std::size_t>(
                std::count_if(counts.begin(), counts.end(), [](std::uint64_t n) { return n > 0; }));
            for (std::size_t i = 0; i < counts.size(); ++i)
                EXPECT_EQ(chosen[i] < inUse, counts[i] > 0) << "colour " << i;
            // The scale was scrambled, so a good numbering must do clearly better.
            EXPECT_LT(encoder::FirstUseBits(codes, chosen, c.planes) * 100,
                      encoder::FirstUseBits(codes, Identity(c.planes), c.planes) * c.mostShare);
        }
    }
}

// A numbering that is already the best the search finds is kept as it is.
TEST(PaletteOrder, KeepsTheGivenNumberingWhenNothingIsCheaper) {
    // Every colour first met just below its context: ranks 1, the cheapest there are.
    std::vector<ColourCode> codes;
    for (unsigned c = 15; c > 0; --c) codes.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c - 1)});
    std::vector<std::uint64_t> counts(16, 1);
    counts[0] = 5;
    const std::vector<std::uint8_t> chosen =
        encoder::ChooseColourOrder(encoder::TallyOf(codes), counts, std::vector<std::uint8_t>(48, 0), 4, 2);
    EXPECT_EQ(chosen, Identity(4));
}

}  // namespace
}  // namespace mirelbok::testing
