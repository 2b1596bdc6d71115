// The pixel stream: pairs copied from five neighbouring places or read as colour runs, rebuilt
// in a six-row ring and delivered to the image target four rows at a time.
#pragma once

#include "decoder/decoder_state.h"

namespace mirelbok {

// Decodes from the bit reader's position until the picture is complete, and returns with the
// file closed. When the data ends first, the file is closed and the decode abandoned back to
// its entry with PiDecodeAbandoned.
void DecodePixelStream(DecoderState& decoder);

// After the data ended inside a group: delivers the group's rows that were decoded in full,
// for sources whose data is known to end exactly there.
void DeliverFinishedRows(DecoderState& decoder);

}  // namespace mirelbok
