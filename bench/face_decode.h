// The library face's two decodes (include/mirelbok/pi.h) as a program that holds the PI file in
// memory uses them: probed once, the caller's pixels lent once, then decoded into again and again.
#pragma once

#include <cstddef>
#include <string>

#include "bench/whole_file.h"
#include "mirelbok/pi.h"

namespace mirelbok::bench {

// How much the read function hands over per call: what one read() of a file or a pipe gives.
inline constexpr std::size_t kFaceReadSize = 4096;

struct FaceDecode {
    Buffer file;                 // the whole PI file
    mirelbok_pi_info info{};
    Buffer pixels;               // width x height indices, top row first, no padding
    mirelbok_pi_image image{};   // INDEX8 over `pixels`; its palette is filled by each decode
    mirelbok_pi_report report{};
};

// Reads the file at `path`, probes it and makes the pixel buffer. False with `error` set when
// the file cannot be read or is no PI file the face takes.
bool PrepareFaceDecode(const std::string& path, FaceDecode& face, std::string& error);

// mirelbok_pi_decode of the bytes in memory into the lent pixels. False with `error` set
// unless the whole picture was decoded.
bool DecodeFromBytes(FaceDecode& face, std::string& error);

// mirelbok_pi_decoder_open, _decode and _close over the same bytes, handed over by a read
// function at most kFaceReadSize bytes a call. False with `error` set as above.
bool DecodeThroughReads(FaceDecode& face, std::string& error);

}  // namespace mirelbok::bench
