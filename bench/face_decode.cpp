// The face's decodes from bytes and through a read function, on a file read in beforehand.
#include "bench/face_decode.h"

#include <algorithm>
#include <cstring>

namespace mirelbok::bench {
namespace {

// Runs the library face on one PI file held in memory, either in a single call or in pieces.
// PrepareFaceDecode must succeed first: it loads the bytes and points the image at the pixel
// buffer, and both decodes then write through that same image and report, so each replaces the
// result before it. Both end in Finished and so accept or refuse by the same test. MemoryReads is
// the cursor for decoding in pieces; it borrows the bytes and starts at zero for each decode.
struct MemoryReads {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
};

std::size_t ReadPiece(void* user, std::uint8_t* into, std::size_t max) {
    auto* reads = static_cast<MemoryReads*>(user);
    // The bytes left are one of the limits, so `at` never passes `size`: a 10000-byte file asked
    // for in large pieces gives 4096, 4096, 1808 and then 0.
    const std::size_t count = std::min({max, kFaceReadSize, reads->size - reads->at});
    std::memcpy(into, reads->bytes + reads->at, count);
    reads->at += count;
    return count;
}

bool Finished(int32_t status, const mirelbok_pi_report& report, std::string& error) {
    if (status != MIRELBOK_OK) {
        error = std::string("the face cannot decode the PI file: ") + mirelbok_status_string(status);
        return false;
    }
    // An OK status alone does not count as success; the report must also say that the picture is
    // complete.
    if (!report.complete) {
        error = "the PI file's picture data ends early";
        return false;
    }
    return true;
}

}  // namespace

bool PrepareFaceDecode(const std::string& path, FaceDecode& face, std::string& error) {
    if (!ReadWholeFile(path, face.file, error)) return false;
    const int32_t status = mirelbok_pi_probe(face.file.data.get(), face.file.size, &face.info);
    if (status != MIRELBOK_OK) {
        error = std::string("the face cannot read the PI header: ") + mirelbok_status_string(status);
        return false;
    }
    const std::size_t stride = face.info.width;
    face.pixels = Buffer::Uninitialised(stride * face.info.height);
    face.image = mirelbok_pi_image{};
    face.image.format = MIRELBOK_FORMAT_INDEX8;
    face.image.pixels = face.pixels.data.get();
    face.image.stride = stride;
    face.image.size = face.pixels.size;
    return true;
}

bool DecodeFromBytes(FaceDecode& face, std::string& error) {
    const int32_t status =
        mirelbok_pi_decode(face.file.data.get(), face.file.size, nullptr, &face.image, &face.report);
    return Finished(status, face.report, error);
}

bool DecodeThroughReads(FaceDecode& face, std::string& error) {
    MemoryReads reads{face.file.data.get(), face.file.size, 0};
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    int32_t status = mirelbok_pi_decoder_open(ReadPiece, &reads, &decoder, &info);
    if (status == MIRELBOK_OK) {
        status = mirelbok_pi_decoder_decode(decoder, nullptr, &face.image, &face.report);
        mirelbok_pi_decoder_close(decoder);
    } else {
        // No decode ran, so the report is overwritten here; otherwise it would still hold the
        // previous decode's result.
        face.report = mirelbok_pi_report{status, 0, 0, 0};
    }
    return Finished(status, face.report, error);
}

}  // namespace mirelbok::bench
