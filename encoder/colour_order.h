// The decoder's move-to-front lists of colours, one per context colour, and the rank codes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/rank_code.h"

namespace mirelbok::encoder {

class ColourOrder {
public:
    explicit ColourOrder(int planes) : n_(1u << planes), row_(n_ * n_) {
        for (unsigned r = 0; r < n_; ++r)
            for (unsigned k = 0; k < n_; ++k) row_[r * n_ + k] = static_cast<std::uint8_t>((r + n_ - k) % n_);
        // 1 and the rank for ranks 0 and 1; otherwise 0, a one for each bit of the field
        // beyond the first, a closing 0 unless the ones are at their limit, and the field.
        const unsigned maxOnes = planes == 4 ? 2 : 6;
        for (unsigned rank = 0; rank < n_; ++rank) {
            rankBits_[rank] = static_cast<std::uint8_t>(RankCodeBits(rank, planes));
            if (rank < 2) {
                rankCode_[rank] = 0b10u | rank;
                continue;
            }
            const unsigned field = static_cast<unsigned>(std::bit_width(rank)) - 1;
            const unsigned ones = field - 1;
            const unsigned stop = ones < maxOnes ? 1 : 0;
            rankCode_[rank] = (((1u << ones) - 1) << (stop + field)) | (rank - (1u << field));
        }
    }

    // Bytes a ColourOrder of 256 colours holds on the heap.
    static constexpr std::size_t kMaxBytes = 256 * 256;

    // A search of the list: a list is at most 256 bytes, which memchr scans faster than a
    // table of places could be kept up to date when colours move far.
    unsigned Rank(unsigned context, unsigned colour) const {
        const std::uint8_t* row = &row_[context * n_];
        return static_cast<unsigned>(static_cast<const std::uint8_t*>(std::memchr(row, static_cast<int>(colour), n_)) - row);
    }
    unsigned RankBits(unsigned rank) const { return rankBits_[rank]; }

    // The rank of `colour` in the context's list, which then moves it to the front.
    unsigned Use(unsigned context, unsigned colour) {
        const unsigned rank = Rank(context, colour);
        std::uint8_t* row = &row_[context * n_];
        std::memmove(row + 1, row, rank);  // the colours in front of it move back by one
        row[0] = static_cast<std::uint8_t>(colour);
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
        writer.Put(rankCode_[rank], rankBits_[rank]);
    }

private:
    unsigned n_;
    std::vector<std::uint8_t> row_;  // per context, its colours in rank order
    std::array<std::uint8_t, 256> rankBits_{};
    std::array<std::uint32_t, 256> rankCode_{};
};

}  // namespace mirelbok::encoder
