// Setting up the colour tables for a decode.
#include "decoder/colour_model.h"

namespace mirelbok {

namespace {

void InitTable(BYTE* table, unsigned colours) {
    for (unsigned row = 0; row < colours; ++row) {
        BYTE* entry = table + row * colours;
        for (unsigned k = 0; k < colours; ++k) entry[k] = static_cast<BYTE>((row - k) & (colours - 1));
    }
}

}  // namespace

void InitColourOrder(DecoderState& decoder, int planes) {
    if (planes == 4)
        InitTable(decoder.colourOrder16, 16);
    else
        InitTable(decoder.colourOrder256, 256);
}

}  // namespace mirelbok
