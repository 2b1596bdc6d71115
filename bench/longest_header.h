// PI files whose header is as long as the format allows, made by the face's encoder: what
// mirelbok_pi_probe meets at its worst (a comment that fills the first fill to its last byte).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::bench {

enum class CommentText {
    kShort,     // a comment of a few words, as most files have (no padding of the header)
    kAscii,     // one byte a character
    kShiftJis,  // kanji, two bytes a character (and one ASCII letter when the length is odd)
};

// A 2 x 2 picture with the default palette (the shortest rest of a header) and a comment of
// `text` as long as the header can hold: the header then ends at byte
// MIRELBOK_PI_PROBE_BYTES - 1, and a comment one byte longer is refused (kShort: the few
// words alone). False with `error` set when the encoder does not make exactly that.
bool MakeLongestCommentFile(CommentText text, std::vector<std::uint8_t>& file, std::string& error);

}  // namespace mirelbok::bench
