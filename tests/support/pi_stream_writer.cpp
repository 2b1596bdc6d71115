// Builds PI files bit by bit. The stream writer keeps the pixel sequence, the last offset
// and the colour tables exactly as a reading decoder would, so that the pictures it reports
// are what a decoder must deliver for the bits it wrote.
#include "tests/support/pi_stream_writer.h"

#include <algorithm>
#include <stdexcept>

namespace mirelbok::testing {

void BitWriter::Bit(int bit) {
    // Opening a zero byte at every multiple of 8 gives back() a target and leaves unused low bits
    // 0: 11 bits take 2 bytes.
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bitCount_ % 8));
    ++bitCount_;
}

void BitWriter::Bits(std::uint64_t value, unsigned count) {
    // Shifting a 64-bit value by 64 or more is undefined, so higher places are written as zeros
    // first. A count of 66 writes two zeros, then shifts by 63 down to 0.
    for (; count > 64; --count) Bit(0);
    for (unsigned i = count; i > 0; --i) Bit(static_cast<int>((value >> (i - 1)) & 1u));
}

void WritePositionCode(BitWriter& out, PositionCode code) {
    switch (code) {
        case PositionCode::FourBack:
            out.Bits(0b00, 2);
            break;
        case PositionCode::Up:
            out.Bits(0b01, 2);
            break;
        case PositionCode::TwoUp:
            out.Bits(0b10, 2);
            break;
        case PositionCode::UpRight:
            out.Bits(0b110, 3);
            break;
        case PositionCode::UpLeft:
            out.Bits(0b111, 3);
            break;
    }
}

void WriteLengthCode(BitWriter& out, std::uint64_t pairs) {
    if (pairs == 0) throw std::invalid_argument("a length code names at least one pair");
    // n ends as the place of the highest set bit; the bound of 63 keeps the shift defined. For 6
    // pairs n is 2 and the rest is 6 - 4 = 2, which gives 110 and then 10.
    unsigned n = 0;
    while (n < 63 && (pairs >> (n + 1)) != 0) ++n;
    WriteLengthCodeRaw(out, n, pairs - (std::uint64_t{1} << n));
}

void WriteLengthCodeRaw(BitWriter& out, unsigned ones, std::uint64_t value) {
    for (unsigned i = 0; i < ones; ++i) out.Bit(1);
    out.Bit(0);
    out.Bits(value, ones);
}

void WriteRankCode(BitWriter& out, int rank, int planes) {
    const int colours = planes == 8 ? 256 : 16;
    if (rank < 0 || rank >= colours) throw std::invalid_argument("rank outside the table");
    if (rank < 2) {
        out.Bit(1);
        out.Bit(rank);
        return;
    }
    unsigned n = 1;  // the rank lies in 2^n .. 2^(n+1) - 1
    while ((rank >> (n + 1)) != 0) ++n;
    const unsigned ones = n - 1;
    const unsigned maxOnes = planes == 8 ? 6 : 2;
    out.Bit(0);
    for (unsigned i = 0; i < ones; ++i) out.Bit(1);
    // The longest run of ones needs no closing 0, as no longer one exists. With 16 colours, rank 5
    // has n = 2 and gives 0, 1, 0, 01, while rank 13 has n = 3 and gives 0, 11, 101.
    if (ones < maxOnes) out.Bit(0);
    out.Bits(static_cast<std::uint64_t>(rank - (1 << n)), n);
}

ColourOrderMirror::ColourOrderMirror(int planes) {
    const int colours = planes == 8 ? 256 : 16;
    rows_.resize(colours);
    for (int r = 0; r < colours; ++r) {
        rows_[r].resize(colours);
        // Row r starts with r and counts down, wrapping below 0. The added `colours` is needed
        // because % keeps the sign: in row 3 of 16 colours, place 4 gives -1 and so 15.
        for (int k = 0; k < colours; ++k)
            rows_[r][k] = static_cast<std::uint8_t>(((r - k) % colours + colours) % colours);
    }
}

int ColourOrderMirror::TakeRank(int context, int colour) {
    const int colours = static_cast<int>(rows_.size());
    if (context < 0 || context >= colours || colour < 0 || colour >= colours)
        throw std::invalid_argument("colour outside the table");
    std::vector<std::uint8_t>& row = rows_[context];
    // A row holds every colour once and moves keep it so, hence a colour that passed the check is
    // found and found + 1 is a valid end.
    const auto found = std::find(row.begin(), row.end(), static_cast<std::uint8_t>(colour));
    std::rotate(row.begin(), found, found + 1);
    // The rotation moves values, not the iterator, so found still marks the old place, which is
    // the rank.
    return static_cast<int>(found - row.begin());
}

void WriteColourPair(BitWriter& out, ColourOrderMirror& mirror, int previous, int first, int second,
                     int planes) {
    // The first colour is ranked in the row of the pixel before it, the second in the row of the
    // first. When first equals previous both use one row, and the second rank must see the first
    // move.
    WriteRankCode(out, mirror.TakeRank(previous, first), planes);
    WriteRankCode(out, mirror.TakeRank(first, second), planes);
}

namespace {

void PutWord(Bytes& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

void AppendPositionBlock(Bytes& extension, int x, int y) {
    extension.push_back(1);
    PutWord(extension, x);
    PutWord(extension, y);
}

void AppendTransparentBlock(Bytes& extension, int value) {
    extension.push_back(2);
    // Two bytes that a reader passes over; not zero, so that reading them as the value shows.
    extension.push_back(0x5A);
    extension.push_back(0xC3);
    PutWord(extension, value);
}

std::vector<std::uint8_t> TestPalette(int planes) {
    const int colours = 1 << planes;
    std::vector<std::uint8_t> palette;
    palette.reserve(3 * colours);
    for (int i = 0; i < colours; ++i) {
        palette.push_back(static_cast<std::uint8_t>(i));
        palette.push_back(static_cast<std::uint8_t>(i * 7 + 50));
        palette.push_back(static_cast<std::uint8_t>(255 - i * 3));
    }
    return palette;
}

PiHeaderFields PiHeaderOfSize(int width, int height, int planes) {
    PiHeaderFields fields;
    fields.width = width;
    fields.height = height;
    fields.planes = planes;
    return fields;
}

Bytes WritePiHeader(const PiHeaderFields& fields) {
    Bytes out = {'P', 'i'};
    if (fields.dmy) {
        const auto [c1, c2] = *fields.dmy;
        out.insert(out.end(), {'D', 'M', 'Y', c1, c2});
        // For c1 = 0x21 and c2 = 0x30, big is 8496 - 8224 = 272 and n is 1 * 128 + 16 = 144, so
        // 146 zero bytes follow.
        const unsigned big = (c1 * 256u + c2 + 65536u - 8224u) % 65536u;
        const unsigned n = (big / 256u) * 128u + big % 128u;
        out.insert(out.end(), n + 2, 0);
    }
    out.insert(out.end(), fields.text.begin(), fields.text.end());
    out.push_back(0);
    out.push_back(fields.mode);
    out.push_back(fields.aspect[0]);
    out.push_back(fields.aspect[1]);
    // An override changes this byte alone; the test palette below still takes its length from
    // fields.planes.
    out.push_back(static_cast<std::uint8_t>(fields.planeCountByte != -1 ? fields.planeCountByte
                                                                        : fields.planes));
    out.insert(out.end(), fields.reserved, fields.reserved + 4);
    PutWord(out, static_cast<int>(fields.extension.size()));
    out.insert(out.end(), fields.extension.begin(), fields.extension.end());
    PutWord(out, fields.width);
    PutWord(out, fields.height);
    if ((fields.mode & 0x80) == 0) {
        const std::vector<std::uint8_t> palette =
            fields.palette.empty() ? TestPalette(fields.planes) : fields.palette;
        out.insert(out.end(), palette.begin(), palette.end());
    }
    return out;
}

PiStreamWriter::PiStreamWriter(int width, int planes)
    : width_(width), planes_(planes), mirror_(planes) {
    // At width 1 the offset -width_ + 1 would be 0, which lastOffset_ uses for no last copy.
    if (width < 2) throw std::invalid_argument("the stream writer needs a width of 2 or more");
}

// Distances count pixels in the row-by-row sequence. Different codes can share one: FourBack
// equals Up at width 4 and TwoUp at width 2. The checks in Copy, CopyRaw and Run therefore compare
// offsets, not codes.
int PiStreamWriter::Offset(PositionCode code) const {
    switch (code) {
        case PositionCode::FourBack:
            return -4;
        case PositionCode::Up:
            return -width_;
        case PositionCode::TwoUp:
            return -2 * width_;
        case PositionCode::UpRight:
            return -width_ + 1;
        case PositionCode::UpLeft:
            return -width_ - 1;
    }
    return 0;
}

std::uint8_t PiStreamWriter::At(std::size_t index) const {
    if (index < sequence_.size()) return sequence_[index];
    // Only the pair's own first place is read ahead (width 2, distance -1): the ring still
    // holds what the group before left there, or 0 in the first group.
    const std::size_t w = static_cast<std::size_t>(width_);
    // At width 2 the two fill rows and the first group take 12 places, so index 12 reads place 4,
    // one group of 4 * 2 pixels earlier.
    if (index == sequence_.size() && index >= 6 * w) return sequence_[index - 4 * w];
    if (index == sequence_.size()) return 0;
    throw std::logic_error("a copy reads beyond the write position");
}

void PiStreamWriter::Append(std::uint8_t first, std::uint8_t second) {
    sequence_.push_back(first);
    sequence_.push_back(second);
    pixels_.push_back(first);
    pixels_.push_back(second);
}

void PiStreamWriter::Fill(int a, int b) {
    if (filled_) throw std::logic_error("the fill pair comes once, first");
    WriteColourPair(out_, mirror_, 0, a, b, planes_);
    // width_ pairs make two rows, enough for the farthest offset to stay inside sequence_. They
    // enter neither pixels_ nor pairBitEnds_, which describe picture pixels.
    for (int i = 0; i < width_; ++i) {
        sequence_.push_back(static_cast<std::uint8_t>(a));
        sequence_.push_back(static_cast<std::uint8_t>(b));
    }
    filled_ = true;
    lastOffset_ = 0;
}

void PiStreamWriter::CopyPairs(PositionCode code, std::uint64_t pairs) {
    const int offset = Offset(code);
    const std::size_t size = sequence_.size();
    int distance = offset;
    // The choice is made once, from the pixels before the copy, and holds for all its pairs.
    if (code == PositionCode::FourBack && sequence_[size - 1] == sequence_[size - 2]) distance = -2;
    // The named offset is kept, not the shortened distance: after a two-back copy, FourBack still
    // names the last offset.
    lastOffset_ = offset;
    // The negative distance wraps as an unsigned number and the sum wraps back: size 8 and
    // distance -4 give 4.
    std::size_t source = size + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(distance));
    sequence_.reserve(size + 2 * pairs);
    pixels_.reserve(pixels_.size() + 2 * pairs);
    for (std::uint64_t i = 0; i < pairs; ++i, source += 2) {
        // Both pixels are read before either is added. Adding pair by pair lets a copy longer than
        // its distance repeat its own output.
        const std::uint8_t first = At(source);
        const std::uint8_t second = At(source + 1);
        Append(first, second);
        pairBitEnds_.push_back(out_.BitCount());
    }
}

void PiStreamWriter::Copy(PositionCode code, std::uint64_t pairs) {
    if (!filled_) throw std::logic_error("the fill pair comes first");
    if (Offset(code) == lastOffset_)
        throw std::logic_error("a position code naming the last offset starts a colour run");
    // Both codes must be out before CopyPairs, which records the current bit count for every pair
    // it adds.
    WritePositionCode(out_, code);
    WriteLengthCode(out_, pairs);
    CopyPairs(code, pairs);
}

void PiStreamWriter::CopyRaw(PositionCode code, unsigned ones, std::uint64_t value) {
    if (!filled_) throw std::logic_error("the fill pair comes first");
    if (Offset(code) == lastOffset_)
        throw std::logic_error("a position code naming the last offset starts a colour run");
    WritePositionCode(out_, code);
    WriteLengthCodeRaw(out_, ones, value);
    std::uint64_t pairs = 1;
    // The length is 2^ones plus the low value bits, modulo 2^32. Three ones with value 9 give 8 +
    // 1 = 9 pairs; 32 ones with value 0 give none. From 64 ones on no mask is built, as that shift
    // would be undefined.
    if (ones > 0) {
        const std::uint64_t v = ones >= 64 ? value : value & ((std::uint64_t{1} << ones) - 1);
        const std::uint64_t top = ones < 32 ? std::uint64_t{1} << ones : 0;
        pairs = (top + v) & 0xFFFFFFFFu;
    }
    // Even with 0 pairs this sets lastOffset_, so the next operation is checked against the null
    // copy.
    CopyPairs(code, pairs);
}

void PiStreamWriter::Run(PositionCode code, const std::vector<std::pair<int, int>>& pairs) {
    if (!filled_) throw std::logic_error("the fill pair comes first");
    if (Offset(code) != lastOffset_)
        throw std::logic_error("a colour run needs the position code of the last copy");
    if (pairs.empty()) throw std::invalid_argument("a colour run has at least one pair");
    WritePositionCode(out_, code);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto [first, second] = pairs[i];
        // back() is the last fill or picture pixel. Append must come after this, so that the next
        // pair is ranked in the row of this pair's second colour.
        WriteColourPair(out_, mirror_, sequence_.back(), first, second, planes_);
        Append(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
        // Taken before the bit that tells whether another pair follows, so that bit falls into the
        // next pair's count.
        pairBitEnds_.push_back(out_.BitCount());
        out_.Bit(i + 1 < pairs.size() ? 1 : 0);
    }
    // With the offset cleared a second run cannot follow directly; a copy must come between.
    lastOffset_ = 0;
}

std::size_t PiStreamWriter::BitsForPixels(std::size_t count) const {
    if (count == 0) return 0;
    // Rounds up to whole pairs: counts 5 and 6 both give pair 2. A count of 0 would wrap here,
    // hence the early return.
    const std::size_t pair = (count + 1) / 2 - 1;
    if (pair >= pairBitEnds_.size()) throw std::out_of_range("fewer pixels written");
    return pairBitEnds_[pair];
}

std::vector<std::pair<int, int>> PairsOfRank(const PiStreamWriter& writer, int rank,
                                             std::size_t count) {
    // A copy, so that looking ahead leaves the writer's own tables as they were.
    ColourOrderMirror mirror = writer.mirror();
    int previous = writer.LastPixel();
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The rank indexes the row unchecked, so it must be 0 or more and below the number of
        // colours. Taking the colour next moves the table as the real run will.
        const int first = mirror.Row(previous)[rank];
        mirror.TakeRank(previous, first);
        const int second = mirror.Row(first)[rank];
        mirror.TakeRank(first, second);
        pairs.emplace_back(first, second);
        previous = second;
    }
    return pairs;
}

Bytes JoinFile(const Bytes& header, const PiStreamWriter& writer) {
    Bytes file = header;
    const Bytes& stream = writer.bits().bytes();
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

Bytes WritePiFile(const PiHeaderFields& fields, const std::vector<std::uint8_t>& pixels) {
    const std::size_t w = static_cast<std::size_t>(fields.width);
    const std::size_t h = static_cast<std::size_t>(fields.height);
    if (pixels.size() != w * h) throw std::invalid_argument("pixels are not width x height");
    // The decoder reads whole groups of four rows, and one group even for no rows at all.
    const std::size_t groups = std::max<std::size_t>(1, (h + 3) / 4);
    std::vector<std::uint8_t> padded = pixels;
    // Whole groups of four rows hold an even number of pixels at odd widths too, so the pair loop
    // below does not read past the end.
    padded.resize(groups * 4 * w, 0);

    PiStreamWriter writer(fields.width, fields.planes);
    writer.Fill(padded[0], padded[1]);
    // This gives the picture its first pair and makes TwoUp the last offset, without which the run
    // would be refused.
    writer.Copy(PositionCode::TwoUp, 1);  // two rows up is the fill pair itself
    std::vector<std::pair<int, int>> run;
    run.reserve(padded.size() / 2 - 1);
    for (std::size_t i = 2; i < padded.size(); i += 2) run.emplace_back(padded[i], padded[i + 1]);
    writer.Run(PositionCode::TwoUp, run);
    return JoinFile(WritePiHeader(fields), writer);
}

}  // namespace mirelbok::testing
