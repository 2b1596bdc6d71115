// Filling and refilling the input buffer from its source, and the end of the data.
#include "decoder/bit_reader.h"

#include <algorithm>

#include "platform/file_io.h"

namespace mirelbok {

namespace {

// Up to a whole buffer from bytes in memory or a read function: the bytes given, 0 at the end.
// A read function is asked until the buffer is full or it says the data has ended, so that
// how it cuts its data into pieces never changes what the decoder sees.
std::size_t FillExactly(ByteSource& source, BYTE* buffer) {
    if (source.kind == ByteSourceKind::kMemory) {
        const std::size_t count = std::min(kInputBufferSize, source.size - source.position);
        std::copy_n(source.bytes + source.position, count, buffer);
        source.position += count;
        return count;
    }
    std::size_t count = 0;
    while (count < kInputBufferSize && !source.ended) {
        const std::size_t room = kInputBufferSize - count;
        const std::size_t got = source.read(source.user, buffer + count, room);
        if (got > room) {
            // More than it was asked for: the bytes past the room may have been written
            // anywhere, so nothing of this read is trusted and the data ends here.
            source.failed = true;
            source.ended = true;
            break;
        }
        if (got == 0) source.ended = true;
        count += got;
    }
    source.position += count;
    return count;
}

}  // namespace

void EndOfData(DecoderState& decoder) {
    if (decoder.file != HFILE_ERROR) _lclose(decoder.file);
    decoder.file = HFILE_ERROR;
    throw PiDecodeAbandoned{};
}

bool RefillInput(DecoderState& decoder) {
    if (EndsExactly(decoder.source)) {
        const std::size_t count = FillExactly(decoder.source, decoder.inputBuffer);
        decoder.fillEnd = decoder.inputBuffer + count;
        if (count != 0) return true;
        decoder.dataEnded = true;
        return false;
    }
    UINT count = _lread(decoder.file, decoder.inputBuffer, static_cast<UINT>(kInputBufferSize));
    decoder.fillEnd = decoder.inputBuffer + kInputBufferSize;
    // A failed read (HFILE_ERROR, never a count asked for) ends the data as the file's end
    // does: taken as a count, it would serve the previous fill's bytes again on every failure.
    if (count != 0 && count != static_cast<UINT>(HFILE_ERROR)) return true;
    decoder.dataEnded = true;
    return false;
}

std::size_t FirstFill(DecoderState& decoder) {
    if (EndsExactly(decoder.source)) {
        const std::size_t count = FillExactly(decoder.source, decoder.inputBuffer);
        decoder.fillEnd = decoder.inputBuffer + count;
        return count;
    }
    decoder.fillEnd = decoder.inputBuffer + kInputBufferSize;
    UINT count = _lread(decoder.file, decoder.inputBuffer, static_cast<UINT>(kInputBufferSize));
    if (count == static_cast<UINT>(HFILE_ERROR)) return kInputBufferSize;
    return count;
}

void StartBitReader(DecoderState& decoder, std::size_t pixelStart) {
    if (!decoder.fillEnd) decoder.fillEnd = decoder.inputBuffer + kInputBufferSize;
    decoder.bits.window = 0;
    decoder.bits.count = 0;
    decoder.bits.fetch = decoder.inputBuffer + pixelStart;
    decoder.bits.end = decoder.fillEnd;
    decoder.bits.decoder = &decoder;
    // Only a source that ends exactly can stop right at the header's end; the file's fills
    // always reach past it.
    if (decoder.bits.fetch == decoder.bits.end && RefillInput(decoder)) {
        decoder.bits.fetch = decoder.inputBuffer;
        decoder.bits.end = decoder.fillEnd;
    }
}

}  // namespace mirelbok
