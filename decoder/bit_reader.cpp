// Filling and refilling the input buffer from its source, and the end of the data.
#include "decoder/bit_reader.h"

#include <algorithm>

#include "platform/file_io.h"

namespace mirelbok {

namespace {

// Up to a whole buffer from the source: the bytes given, 0 at the end. The file and a read
// function are asked until the buffer is full or the data has ended, so that how their data
// comes in pieces never changes what the decoder sees. A failed read ends the data with the
// bytes before it, since nothing it wrote can be trusted.
std::size_t FillExactly(DecoderState& decoder) {
    ByteSource& source = decoder.source;
    BYTE* const buffer = decoder.inputBuffer;
    if (source.kind == ByteSourceKind::kMemory) {
        const std::size_t count = std::min(kInputBufferSize, source.size - source.position);
        std::copy_n(source.bytes + source.position, count, buffer);
        source.position += count;
        return count;
    }
    std::size_t count = 0;
    while (count < kInputBufferSize && !source.ended) {
        const std::size_t room = kInputBufferSize - count;
        std::size_t got;
        if (source.kind == ByteSourceKind::kFile) {
            const UINT read = _lread(decoder.file, buffer + count, static_cast<UINT>(room));
            got = read == static_cast<UINT>(HFILE_ERROR) ? room + 1 : read;
        } else {
            got = source.read(source.user, buffer + count, room);
        }
        if (got > room) {
            // A failed read, or more than was asked for: the bytes past the room may have been
            // written anywhere, so nothing of this read is trusted and the data ends here.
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
    const std::size_t count = FillExactly(decoder);
    decoder.fillEnd = decoder.inputBuffer + count;
    if (count != 0) return true;
    decoder.dataEnded = true;
    return false;
}

std::size_t FirstFill(DecoderState& decoder) {
    const std::size_t count = FillExactly(decoder);
    decoder.fillEnd = decoder.inputBuffer + count;
    return count;
}

void StartBitReader(DecoderState& decoder, std::size_t pixelStart) {
    if (!decoder.fillEnd) decoder.fillEnd = decoder.inputBuffer + kInputBufferSize;
    decoder.bits.window = 0;
    decoder.bits.count = 0;
    decoder.bits.fetch = decoder.inputBuffer + pixelStart;
    decoder.bits.end = decoder.fillEnd;
    decoder.bits.decoder = &decoder;
    // The first fill may stop right at the header's end: the next one follows at once.
    if (decoder.bits.fetch == decoder.bits.end && RefillInput(decoder)) {
        decoder.bits.fetch = decoder.inputBuffer;
        decoder.bits.end = decoder.fillEnd;
    }
}

}  // namespace mirelbok
