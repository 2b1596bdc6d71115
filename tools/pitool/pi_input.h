// A PI input decoded through the library face as it is read: its header, its top-down colour
// indices and colours, and how far its data went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "mirelbok/pi.h"
#include "tools/pitool/input_file.h"

namespace mirelbok::pitool {

struct DecodedPi {
    mirelbok_pi_info info{};            // the header, from the same read as the pixels; its
                                        // comment points into `comment` below
    std::vector<std::uint8_t> comment;  // the comment as stored (Shift-JIS)
    std::vector<std::uint8_t> pixels;   // info.width x info.height indices, top row first
    mirelbok_pi_report report{};        // complete, or how many rows the data really held
    std::uint8_t palette[768]{};        // red, green, blue of each index; past the colours 0
    std::vector<std::uint8_t> file;     // the bytes the decode read, when asked to keep them

    DecodedPi() = default;
    DecodedPi(const DecodedPi&) = delete;
    DecodedPi& operator=(const DecodedPi&) = delete;
};

// Asked with the header before the picture's memory is taken: false, with `reason` set,
// refuses the picture.
using PiHeaderCheck = std::function<bool(const mirelbok_pi_info& info, std::string& reason)>;

// Decodes the open `file` as it is read. False with `reason` set, in the words a user sees,
// when it holds no picture, `check` (when given) refuses its header, or a read fails. A
// picture whose data ends early is decoded as far as the data goes, colour 0 below, with
// report.complete 0. With `keepBytes`, picture.file keeps every byte the decode read, for a
// second decode from memory by the face (its packed DIB).
bool DecodePiInput(InputFile& file, DecodedPi& picture, std::string& reason,
                   const PiHeaderCheck& check = nullptr, bool keepBytes = false);

// Why a file that does not start with "Pi" (its first bytes `head`, not empty) is no PI
// input, naming what it is when its first bytes tell, and how to make it one.
std::string NotPiReason(std::span<const std::uint8_t> head);

}  // namespace mirelbok::pitool
