// The decoder's entry: the work area, the header's calls into the image target, and the one
// place where an abandoned decode lands.
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/colour_model.h"
#include "decoder/decoder.h"
#include "decoder/pixel_stream.h"
#include "platform/platform.h"
#include "image_target/image_target.h"

namespace mirelbok {

namespace {

void CloseFile(DecoderState& decoder) {
    if (decoder.file != HFILE_ERROR) _lclose(decoder.file);
    decoder.file = HFILE_ERROR;
}

}  // namespace

void AttachWorkArea(DecoderState& decoder, BYTE* workArea) {
    decoder.workArea = workArea;
    decoder.paletteArea = workArea + kPaletteAreaOffset;
    decoder.colourOrder16 = workArea + kColourOrder16Offset;
    decoder.pixelRing = workArea + kPixelRingOffset;
    decoder.inputBuffer = workArea + kInputBufferOffset;
    decoder.colourOrder256 = workArea + kColourOrder256Offset;
}

PiStatus ReadPiHeader(DecoderState& decoder, std::int16_t x, std::int16_t y,
                      std::int16_t transparent) {
    const std::size_t available = FirstFill(decoder);
    if (available == 0) {
        decoder.emptyData = true;
        return decoder.source.failed ? MIRELBOK_READ_FAILED : kPiOk;
    }
    PiStatus status = ParsePiHeader(decoder.inputBuffer, available, x, y, transparent, decoder.header);
    // A header cut short by a failed read is the read's failure, not the file's.
    if (status == kPiHeaderTruncated && decoder.source.failed) status = MIRELBOK_READ_FAILED;
    if (status == kPiOk) decoder.rowsToDeliver = decoder.header.height;
    return status;
}

PiStatus DecodePiPicture(DecoderState& decoder) {
    const PiHeader& header = decoder.header;
    const int planes = header.planes;
    const std::uint16_t height = header.doubleRows ? header.height * 2 : header.height;
    const PiStatus begun = BeginImage(decoder.target, header.x, header.y,
                                      static_cast<std::int16_t>(header.width),
                                      static_cast<std::int16_t>(height),
                                      static_cast<std::int16_t>(planes), header.transparent);
    if (begun != kPiOk) {
        CloseFile(decoder);
        return begun;
    }
    decoder.begun = true;

    // The palette moves as one block; the default one is built in full and only the
    // picture's 16 or 256 colours reach the target.
    if (header.defaultPalette)
        BuildDefaultPalette(decoder.paletteArea);
    else
        hmemcpy(decoder.paletteArea, decoder.inputBuffer + header.paletteStart, 3 << planes);
    SetTargetPalette(decoder.target, static_cast<std::int16_t>(1 << planes), decoder.paletteArea);
    InitColourOrder(decoder, planes);

    StartBitReader(decoder, header.pixelStart);
    try {
        DecodePixelStream(decoder);
    } catch (const PiDecodeAbandoned&) {
        // The end of the data: the file is closed already. Every source ends exactly where its
        // data does, so the group's rows that were finished came from it.
        DeliverFinishedRows(decoder);
    }
    FinishImage(decoder.target);
    return decoder.source.failed ? MIRELBOK_READ_FAILED : kPiOk;
}

namespace {

// From the first fill to the end, on a decoder whose source is ready.
PiStatus RunOnSource(DecoderState& decoder, std::int16_t x, std::int16_t y,
                     std::int16_t transparent) {
    const PiStatus status = ReadPiHeader(decoder, x, y, transparent);
    if (decoder.emptyData) {
        // Empty data, or a first read that failed: it ends before anything is begun.
        CloseFile(decoder);
        FinishImage(decoder.target);
        return status;
    }
    if (status != kPiOk) {
        CloseFile(decoder);
        return status;
    }
    return DecodePiPicture(decoder);
}

// DecodePiFile's course for any source: `path` names the file to open, or is null for a
// source of bytes or a read function.
HGLOBAL DecodeFrom(const char* path, const ByteSource& source, BITMAPINFOHEADER* targetHeader,
                   BYTE* targetBits, std::int16_t x, std::int16_t y, std::int16_t transparent,
                   PiDecodeReport& report) {
    report = PiDecodeReport{};
    DecoderState decoder{};
    decoder.file = HFILE_ERROR;
    PrepareImageTarget(decoder.target, targetHeader, targetBits);

    // Zero-filled, so that the ring holds colour 0 rather than what memory held before.
    HGLOBAL workBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kWorkAreaSize);
    BYTE* workArea = static_cast<BYTE*>(GlobalLock(workBlock));
    if (!workArea) {
        GlobalFree(workBlock);
        report.status = kPiNoWorkArea;
        return 0;
    }

    if (path) {
        report.status = RunPiDecoder(path, workArea, x, y, transparent, decoder);
    } else {
        AttachWorkArea(decoder, workArea);
        decoder.source = source;
        report.status = RunOnSource(decoder, x, y, transparent);
    }
    report.begun = decoder.begun;
    if (decoder.begun) {
        report.header = decoder.header;
        report.rowsDelivered = decoder.header.height - decoder.rowsToDeliver;
        report.complete = decoder.rowsToDeliver == 0 && !decoder.source.failed;
    }

    GlobalUnlock(workBlock);
    GlobalFree(workBlock);
    return decoder.target.createdBlock;
}

}  // namespace

PiStatus RunPiDecoder(const char* path, BYTE* workArea, std::int16_t x, std::int16_t y,
                      std::int16_t transparent, DecoderState& decoder) {
    AttachWorkArea(decoder, workArea);
    decoder.source = FileSource();
    decoder.file = _lopen(path, OF_READ);
    if (decoder.file == HFILE_ERROR) return kPiCannotOpen;
    return RunOnSource(decoder, x, y, transparent);
}

HGLOBAL DecodePiFile(const char* path, BITMAPINFOHEADER* targetHeader, BYTE* targetBits,
                     std::int16_t x, std::int16_t y, std::int16_t transparent) {
    PiDecodeReport report;
    return DecodeFrom(path, FileSource(), targetHeader, targetBits, x, y, transparent, report);
}

HGLOBAL DecodePiFile(const char* path, BITMAPINFOHEADER* targetHeader, BYTE* targetBits,
                     std::int16_t x, std::int16_t y, std::int16_t transparent,
                     PiDecodeReport& report) {
    return DecodeFrom(path, FileSource(), targetHeader, targetBits, x, y, transparent, report);
}

HGLOBAL DecodePiSource(const ByteSource& source, BITMAPINFOHEADER* targetHeader, BYTE* targetBits,
                       std::int16_t x, std::int16_t y, std::int16_t transparent,
                       PiDecodeReport& report) {
    if (source.kind == ByteSourceKind::kFile) {
        // The file source reads a handle that only a path gives.
        report = PiDecodeReport{};
        report.status = kPiCannotOpen;
        return 0;
    }
    return DecodeFrom(nullptr, source, targetHeader, targetBits, x, y, transparent, report);
}

}  // namespace mirelbok
