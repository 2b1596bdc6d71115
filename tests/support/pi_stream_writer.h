// Builds PI files bit by bit for tests and sample pictures: headers, rank codes, position and
// length codes, and whole pictures, so that each test can make the exact file it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelbok::testing {

using Bytes = std::vector<std::uint8_t>;

// Bits in file order: the first bit written is the most significant bit of the first byte.
class BitWriter {
public:
    void Bit(int bit);
    // The low `count` bits of `value`, most significant first; count may exceed 32
    // (the bits above 64 are written as 0).
    void Bits(std::uint64_t value, unsigned count);
    std::size_t BitCount() const { return bitCount_; }
    // The bytes so far; a last partial byte is padded with 0 bits.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t bitCount_ = 0;
};

// The five copy places, by their codes.
enum class PositionCode {
    FourBack,   // 0 0: -4, or two back when the last two pixels are equal
    Up,         // 0 1: -w
    TwoUp,      // 1 0: -2w
    UpRight,    // 1 1 0: -w + 1
    UpLeft,     // 1 1 1: -w - 1
};

void WritePositionCode(BitWriter& out, PositionCode code);

// The shortest code for `pairs` (1 or more).
void WriteLengthCode(BitWriter& out, std::uint64_t pairs);
// Any code: `ones` leading 1 bits (0 for the one-bit code of 1 pair), their closing 0 and
// `ones` value bits; for unusual lengths such as overlong or null copies.
void WriteLengthCodeRaw(BitWriter& out, unsigned ones, std::uint64_t value);

// The rank code for `rank` in the 16-colour (planes 4) or 256-colour (planes 8) form.
void WriteRankCode(BitWriter& out, int rank, int planes);

// A copy of the move-to-front colour tables, kept in step with the decoder's, so that a
// writer can turn colours into ranks.
class ColourOrderMirror {
public:
    explicit ColourOrderMirror(int planes);
    // The rank of `colour` in the row of `context`; moves it to the front, as reading does.
    int TakeRank(int context, int colour);
    const std::vector<std::uint8_t>& Row(int context) const { return rows_[context]; }

private:
    std::vector<std::vector<std::uint8_t>> rows_;
};

// Writes one colour pair (two rank codes) as ReadColourPair reads it.
void WriteColourPair(BitWriter& out, ColourOrderMirror& mirror, int previous, int first,
                     int second, int planes);

struct PiHeaderFields {
    int width = 8;
    int height = 4;
    int planes = 4;
    std::uint8_t mode = 0;                   // bit 7: no palette stored
    std::uint8_t aspect[2] = {0, 0};         // 2, 1 doubles every row
    std::vector<std::uint8_t> palette;       // 3 * 2^planes bytes, red green blue; empty:
                                             // a fixed test palette when mode bit 7 is clear
    std::string text;                        // the comment, written before its zero byte
    std::optional<std::pair<std::uint8_t, std::uint8_t>> dmy;  // c1, c2 of a "DMY" block
    std::uint8_t reserved[4] = {0, 0, 0, 0};
    Bytes extension;                         // the raw extension area
    int planeCountByte = -1;                 // when not -1, written instead of `planes`
};

// The fields of a `width` x `height` picture of `planes` planes, everything else as
// PiHeaderFields has it: no comment, no extension blocks, the test palette.
PiHeaderFields PiHeaderOfSize(int width, int height, int planes = 4);

// Extension blocks for PiHeaderFields::extension.
void AppendPositionBlock(Bytes& extension, int x, int y);
void AppendTransparentBlock(Bytes& extension, int value);

// The header up to and including the palette: the pixel stream follows it.
Bytes WritePiHeader(const PiHeaderFields& fields);

// The palette that PiHeaderFields uses when its own is empty: distinct colours per index.
std::vector<std::uint8_t> TestPalette(int planes);

// A writer of pixel streams as a sequence of operations, tracking writePos, the ring and
// the colour tables as the decoder does, so that runs can be given as colours.
class PiStreamWriter {
public:
    PiStreamWriter(int width, int planes);
    void Fill(int a, int b);                              // the first pair
    void Copy(PositionCode code, std::uint64_t pairs);    // must not name the last offset
    // A colour run: the pairs' colours, the position code naming the last copy's place.
    void Run(PositionCode code, const std::vector<std::pair<int, int>>& pairs);
    // A copy whose length code is written raw (WriteLengthCodeRaw); it writes as many pairs
    // as the decoder's 32-bit length says, 0 for the null copies of overlong codes.
    void CopyRaw(PositionCode code, unsigned ones, std::uint64_t value);
    BitWriter& bits() { return out_; }
    const BitWriter& bits() const { return out_; }
    // The pixel sequence written so far, fill rows excluded, top row first.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    int width() const { return width_; }
    int OffsetOf(PositionCode code) const { return Offset(code); }
    // The offset of the last copy; 0 at the start and after a colour run.
    int LastOffset() const { return lastOffset_; }
    const ColourOrderMirror& mirror() const { return mirror_; }
    // The pixel just before the write position (the last fill pixel before any pair).
    int LastPixel() const { return sequence_.empty() ? 0 : sequence_.back(); }
    // How many stream bits a decoder has taken when the pair holding picture pixel
    // `count` - 1 is in its ring: after the length code of a copy, after the second colour
    // code of a run pair. 0 for a count of 0.
    std::size_t BitsForPixels(std::size_t count) const;

private:
    int Offset(PositionCode code) const;
    void CopyPairs(PositionCode code, std::uint64_t pairs);
    void Append(std::uint8_t first, std::uint8_t second);
    std::uint8_t At(std::size_t index) const;
    int width_;
    int planes_;
    ColourOrderMirror mirror_;
    BitWriter out_;
    std::vector<std::uint8_t> sequence_;  // the fill rows, then the picture's pixels
    std::vector<std::uint8_t> pixels_;
    std::vector<std::size_t> pairBitEnds_;  // per picture pair: the bits read once it is in
    int lastOffset_ = 0;
    bool filled_ = false;
};

// The pairs that a PiStreamWriter run of `count` pairs from its current state gives when
// every colour code is the given rank: for streams made of chosen codes (all ones, zeros).
std::vector<std::pair<int, int>> PairsOfRank(const PiStreamWriter& writer, int rank,
                                             std::size_t count);

// The header and the stream of `writer` as one file.
Bytes JoinFile(const Bytes& header, const PiStreamWriter& writer);

// A whole file for `pixels` (width * height colour indices, top row first): the header,
// then a fill pair, one copy and a single colour run to the end of the last group of four
// rows (rows below the picture are colour 0). Every picture of width 2 or more can be
// written this way.
Bytes WritePiFile(const PiHeaderFields& fields, const std::vector<std::uint8_t>& pixels);

}  // namespace mirelbok::testing
