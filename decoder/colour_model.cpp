// Setting up the colour tables for a decode.
#include "decoder/colour_model.h"

namespace mirelbok {

void InitColourOrder(DecoderState& decoder, int planes) {
    if (planes == 4)
        Colours16::Init(decoder.colourOrder16);
    else
        Colours256::Init(decoder.colourOrder256);
}

}  // namespace mirelbok
