// Filling and refilling the input buffer, and the end of the data.
#include "decoder/bit_reader.h"

#include "platform/file_io.h"

namespace mirelbok {

void EndOfData(DecoderState& decoder) {
    _lclose(decoder.file);
    decoder.file = HFILE_ERROR;
    throw PiDecodeAbandoned{};
}

bool RefillInput(DecoderState& decoder) {
    UINT count = _lread(decoder.file, decoder.inputBuffer, static_cast<UINT>(kInputBufferSize));
    // A failed read (HFILE_ERROR, never a count asked for) ends the data as the file's end
    // does: taken as a count, it would serve the previous fill's bytes again on every failure.
    if (count != 0 && count != static_cast<UINT>(HFILE_ERROR)) return true;
    decoder.dataEnded = true;
    return false;
}

std::size_t FirstFill(DecoderState& decoder) {
    UINT count = _lread(decoder.file, decoder.inputBuffer, static_cast<UINT>(kInputBufferSize));
    if (count == static_cast<UINT>(HFILE_ERROR)) return kInputBufferSize;
    return count;
}

void StartBitReader(DecoderState& decoder, std::size_t pixelStart) {
    decoder.bits.window = 0;
    decoder.bits.count = 0;
    decoder.bits.fetch = decoder.inputBuffer + pixelStart;
    decoder.bits.end = decoder.inputBuffer + kInputBufferSize;
    decoder.bits.decoder = &decoder;
}

}  // namespace mirelbok
