// A new numbering of a picture's colours that makes the colour codes of its stream short.
#pragma once

#include <cstdint>
#include <vector>

namespace mirelbok::encoder {

// One colour code of a stream: the colour and the context whose list it was found in.
struct ColourCode {
    std::uint8_t context;
    std::uint8_t colour;
};

// Each list starts counting down from its own context colour, so a colour first met after
// `context` costs less the closer it sits below it. Given the codes a stream wrote, in
// order, returns for every index of 2^planes its new index (a permutation), chosen so that
// those codes would cost fewer bits. `pixels` counts each colour's pixels; `palette` (red,
// green, blue per index) seeds the search with an order by lightness. Higher `effort`
// searches longer.
//
// The colours in use get the lowest indices and the commonest of them index 0 when it
// can, which costs the stream nothing (only differences of indices count) and keeps the
// numbering friendly to formats that store used entries only or favour index 0.
std::vector<std::uint8_t> ChooseColourOrder(const std::vector<ColourCode>& codes,
                                            const std::vector<std::uint64_t>& pixels,
                                            const std::vector<std::uint8_t>& palette,
                                            int planes, int effort);

// The bits that the first use of each colour in each list costs when colour i is
// numbered `newIndex[i]`: the only part of the codes' cost that the numbering changes.
std::uint64_t FirstUseBits(const std::vector<ColourCode>& codes,
                           const std::vector<std::uint8_t>& newIndex, int planes);

}  // namespace mirelbok::encoder
