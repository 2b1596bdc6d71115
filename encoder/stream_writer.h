// Writes (or counts) the stream of a parse's steps as the decoder reads it: the fill pair's
// codes, copies with their position and length codes, colour runs with the colours' rank
// codes in the decoder's move-to-front lists and a bit after each pair but the picture's last.
#pragma once

#include <cstdint>

#include "encoder/bit_writer.h"
#include "encoder/colour_order.h"
#include "encoder/palette_order.h"
#include "encoder/position_codes.h"
#include "encoder/stream_window.h"

namespace mirelbok::encoder {

struct StreamCounts {
    std::uint64_t copies = 0;     // copies written
    std::uint64_t copyBits = 0;   // their position and length codes
    std::uint64_t runPairs = 0;   // pairs written by colour runs
    std::uint64_t rankBits = 0;   // the colour codes of those pairs
};

// Steps arrive in stream order, each while the window that holds its pixels is loaded. A
// copy is held back until the next step is known: when it is the last step a window settles,
// the next window may make it longer (an open copy), which is how a copy goes on across the
// edge of a window as it would in a parse of the whole picture.
class StreamWriter {
public:
    StreamWriter(const PositionCodes& codes, int planes, std::uint64_t pairs, BitWriter& bits,
                 ColourCodeTally* tally);

    void Begin(int fillA, int fillB);
    void Copy(int code, std::uint32_t length, const StreamWindow& window);
    // The held copy goes on over `length` more pairs.
    void Extend(std::uint32_t length);
    void RunStart(const StreamWindow& window);
    void RunMore(const StreamWindow& window);
    void RunEnd();
    // Writes the held copy; throws unless the steps covered every pair.
    void Finish();

    // The copy held back, which the next window may make longer.
    bool Open(OpenCopy& open) const {
        if (held_.code < 0) return false;
        open = OpenCopy{static_cast<int>(held_.offset), held_.length};
        return true;
    }

    const StreamCounts& counts() const { return counts_; }

private:
    struct HeldCopy {
        int code = -1;            // -1: none held
        std::int64_t offset = 0;  // where its source is, pixels back
        std::uint64_t length = 0;
    };

    void PutCopy(int code, std::uint64_t length);
    void PutHeld();
    void PutPair(const StreamWindow& window);
    void PutColour(unsigned context, unsigned colour);

    const PositionCodes& codes_;
    std::int64_t end_;  // pixels of all the stream's pairs
    BitWriter& bits_;
    ColourCodeTally* tally_;
    ColourOrder order_;
    std::int64_t at_ = 0;  // the next pixel a step covers
    int lastClass_ = -1;   // the offset class the last copy recorded; -1 after a run
    HeldCopy held_;
    StreamCounts counts_;
};

}  // namespace mirelbok::encoder
