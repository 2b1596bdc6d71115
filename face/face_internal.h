// What the face's source files share: the decoder's results as face statuses, and the header
// as the face reports it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decoder_state.h"
#include "decoder/pi_header.h"
#include "mirelbok/pi.h"

// A decoder opened on a read function: the header read, the picture not yet.
struct mirelbok_pi_decoder {
    mirelbok::DecoderState state;
    mirelbok::BYTE* workArea;
    std::uint8_t* comment;  // the header's comment, kept: the input buffer moves on
    bool used;
};

namespace mirelbok {

// The engine's status as the face reports it. `available`: the bytes the header was parsed
// from, which tells a header cut short from one too long to read.
int32_t FaceStatus(PiStatus status, std::size_t available);

// Parses the header at the start of `bytes` with the file's own position and transparent
// colour.
int32_t ParseHeaderForFace(const std::uint8_t* bytes, std::size_t size, PiHeader& header);

// The comment's text as UTF-8, as ShiftJisToUtf8 writes it, without the end-of-text mark
// 0x1A that writers put last.
std::size_t CommentToUtf8(const std::uint8_t* comment, std::size_t size, char* out,
                          std::size_t capacity);

// The info of a parsed header; the comment points into `bytes`.
void FillInfo(const PiHeader& header, const std::uint8_t* bytes, mirelbok_pi_info& info);

}  // namespace mirelbok
