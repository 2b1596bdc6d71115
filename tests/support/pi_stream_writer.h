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

struct PiHeaderSpec {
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

// Extension blocks for PiHeaderSpec::extension.
void AppendPositionBlock(Bytes& extension, int x, int y);
void AppendTransparentBlock(Bytes& extension, int value);

// The header up to and including the palette: the pixel stream follows it.
Bytes WritePiHeader(const PiHeaderSpec& spec);

// The palette that PiHeaderSpec uses when its own is empty: distinct colours per index.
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
    BitWriter& bits() { return out_; }
    // The pixel sequence written so far, fill rows excluded, top row first.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    int Offset(PositionCode code) const;
    int width_;
    int planes_;
    ColourOrderMirror mirror_;
    BitWriter out_;
    std::vector<std::uint8_t> sequence_;  // the fill rows, then the picture's pixels
    std::vector<std::uint8_t> pixels_;
    int lastOffset_ = 0;
};

// A whole file for `pixels` (width * height colour indices, top row first): the header,
// then a fill pair, one copy and a single colour run to the end of the last group of four
// rows (rows below the picture are colour 0). Every picture of width 2 or more can be
// written this way.
Bytes WritePiFile(const PiHeaderSpec& spec, const std::vector<std::uint8_t>& pixels);

}  // namespace mirelbok::testing
