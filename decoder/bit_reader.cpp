// Filling and refilling the input buffer, and the end of the data.
#include "decoder/bit_reader.h"

#include "platform/file_io.h"

namespace mirelbok {

namespace {

[[noreturn]] void EndOfData(DecoderState& decoder) {
    _lclose(decoder.file);
    decoder.file = HFILE_ERROR;
    throw PiDecodeAbandoned{};
}

}  // namespace

const BYTE* RefillInput(DecoderState& decoder) {
    if (decoder.dataEnded) EndOfData(decoder);
    UINT count = _lread(decoder.file, decoder.inputBuffer, static_cast<UINT>(kInputBufferSize));
    // A failed read (HFILE_ERROR, never a count asked for) ends the data as the file's end
    // does: taken as a count, it would serve the previous fill's bytes again on every failure.
    if (count != 0 && count != static_cast<UINT>(HFILE_ERROR)) return decoder.inputBuffer;
    // Nothing more: the held byte's remaining bits are still served. The next take reads the
    // buffer's last byte, which only brings the reader back here, where the data ends before
    // any bit of it is returned.
    decoder.dataEnded = true;
    return decoder.inputBuffer + kInputBufferSize - 1;
}

std::size_t FirstFill(DecoderState& decoder) {
    UINT count = _lread(decoder.file, decoder.inputBuffer, static_cast<UINT>(kInputBufferSize));
    if (count == static_cast<UINT>(HFILE_ERROR)) return kInputBufferSize;
    return count;
}

void StartBitReader(DecoderState& decoder, std::size_t pixelStart) {
    decoder.bits.current = 0;
    decoder.bits.unread = 0;
    decoder.bits.fetch = decoder.inputBuffer + pixelStart;
    decoder.bits.end = decoder.inputBuffer + kInputBufferSize;
    decoder.bits.decoder = &decoder;
}

}  // namespace mirelbok
