// The stream's bits from the parse's steps.
#include "encoder/stream_writer.h"

#include <bit>
#include <stdexcept>

namespace mirelbok::encoder {

StreamWriter::StreamWriter(const PositionCodes& codes, int planes, std::uint64_t pairs, BitWriter& bits,
                           ColourCodeTally* tally)
    : codes_(codes),
      end_(2 * static_cast<std::int64_t>(pairs)),
      bits_(bits),
      tally_(tally),
      order_(planes) {}

// The second fill colour is coded in the context of the first, as within a pair, and at_ stays 0
// because the fill pair is not part of the picture.
void StreamWriter::Begin(int fillA, int fillB) {
    PutColour(0, static_cast<unsigned>(fillA));
    PutColour(static_cast<unsigned>(fillA), static_cast<unsigned>(fillB));
}

void StreamWriter::Copy(int code, std::uint32_t length, const StreamWindow& window) {
    // The copy held so far goes out first, which keeps stream order. The new one's offset is found
    // from the two pixels before at_, so this must happen before at_ moves on.
    PutHeld();
    held_ = HeldCopy{code, codes_.SourceOffset(code, window.Pixel(at_ - 2), window.Pixel(at_ - 1)), length};
    at_ += 2 * static_cast<std::int64_t>(length);
}

void StreamWriter::Extend(std::uint32_t length) {
    if (held_.code < 0) throw std::logic_error("no copy to go on with");
    held_.length += length;
    at_ += 2 * static_cast<std::int64_t>(length);
}

void StreamWriter::PutHeld() {
    if (held_.code < 0) return;
    PutCopy(held_.code, held_.length);
    held_ = HeldCopy{};
}

void StreamWriter::PutCopy(int code, std::uint64_t length) {
    const PositionCode& position = codes_.code[code];
    const std::uint64_t before = bits_.bits();
    bits_.Put(position.bits, position.length);
    // The length code: n ones, a 0 and n bits, with 2^n <= length (below 2^27: a stream
    // has at most 2^26 pairs).
    const int n = std::bit_width(length) - 1;
    // For 5 pairs n is 2: 110 goes out in three bits, then 5 - 4 = 1 as 01. A single pair has n =
    // 0 and takes just the 0.
    bits_.Put(((std::uint32_t{1} << n) - 1) << 1, n + 1);
    bits_.Put(static_cast<std::uint32_t>(length - (std::uint64_t{1} << n)), n);
    ++counts_.copies;
    counts_.copyBits += bits_.bits() - before;
    lastClass_ = position.cls;
}

void StreamWriter::RunStart(const StreamWindow& window) {
    // Writing the held copy sets lastClass_, which picks the trigger: a code of the class just
    // recorded starts a run instead of another copy.
    PutHeld();
    if (lastClass_ < 0) throw std::logic_error("a colour run without a copy before it");
    const PositionCode& trigger = codes_.code[codes_.trigger[lastClass_]];
    bits_.Put(trigger.bits, trigger.length);
    PutPair(window);
}

void StreamWriter::RunMore(const StreamWindow& window) {
    bits_.PutBit(1);
    PutPair(window);
}

void StreamWriter::RunEnd() {
    bits_.PutBit(0);
    // With no class recorded, a copy must come before the next run.
    lastClass_ = -1;
}

void StreamWriter::PutPair(const StreamWindow& window) {
    const unsigned context = window.Pixel(at_ - 1);
    const unsigned a = window.Pixel(at_), b = window.Pixel(at_ + 1);
    const std::uint64_t before = bits_.bits();
    PutColour(context, a);
    PutColour(a, b);
    counts_.rankBits += bits_.bits() - before;
    ++counts_.runPairs;
    at_ += 2;
}

void StreamWriter::PutColour(unsigned context, unsigned colour) {
    order_.PutRank(bits_, order_.Use(context, colour));
    // The fill colours are tallied here too, though rankBits leaves them out.
    if (tally_) tally_->Add(context, colour);
}

void StreamWriter::Finish() {
    PutHeld();
    // at_ already includes the held copy's pairs, extensions too.
    if (at_ != end_) throw std::logic_error("the parse does not cover the last group");
    bits_.Finish();
}

}  // namespace mirelbok::encoder
