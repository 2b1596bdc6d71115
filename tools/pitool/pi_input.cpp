// Decoding PI inputs through the library face's read function, from the open file.
#include "tools/pitool/pi_input.h"

#include <cstring>
#include <memory>

#include "tools/pitool/file_kind.h"
#include "tools/pitool/messages.h"

namespace mirelbok::pitool {
namespace {

// The comment points into the bytes or the decoder it was read from; the picture keeps a
// copy that lives as long as it does.
void KeepComment(DecodedPi& picture) {
    mirelbok_pi_info& info = picture.info;
    picture.comment.assign(info.comment, info.comment + info.comment_size);
    info.comment = picture.comment.data();
}

// One byte a pixel, each row as wide as the picture: the layout every writer of pitool takes.
mirelbok_pi_image ImageFor(DecodedPi& picture) {
    const mirelbok_pi_info& info = picture.info;
    picture.pixels.assign(std::size_t{info.width} * info.height, 0);
    mirelbok_pi_image image{};
    image.format = MIRELBOK_FORMAT_INDEX8;
    image.pixels = picture.pixels.data();
    image.stride = info.width;
    image.size = picture.pixels.size();
    return image;
}

bool Decoded(DecodedPi& picture, const mirelbok_pi_image& image, std::int32_t status,
             std::uint64_t fileBytes, std::string& reason) {
    if (status != MIRELBOK_OK) {
        reason = DescribeFaceStatus(status, fileBytes);
        return false;
    }
    std::memcpy(picture.palette, image.palette, sizeof picture.palette);
    return true;
}

// The file's read function, keeping what it hands out when asked to.
struct KeepingReader {
    InputFile* file;
    std::vector<std::uint8_t>* kept;  // null: nothing kept
};

std::size_t ReadKeeping(void* user, std::uint8_t* into, std::size_t max) {
    auto& reader = *static_cast<KeepingReader*>(user);
    const std::size_t got = ReadInput(reader.file, into, max);
    if (reader.kept) reader.kept->insert(reader.kept->end(), into, into + got);
    return got;
}

}  // namespace

std::string NotPiReason(std::span<const std::uint8_t> head) {
    const FileKind kind = FileKindOf(head);
    if (kind == FileKind::kUnknown) return mirelbok_status_string(MIRELBOK_NOT_PI);
    std::string reason = NotAKindReason(head, "a PI file", "");
    if (kind == FileKind::kPng || kind == FileKind::kGif || kind == FileKind::kBmp)
        reason += " (pitool encode makes a PI file of it)";
    return reason;
}

bool DecodePiInput(InputFile& file, DecodedPi& picture, std::string& reason,
                   const PiHeaderCheck& check, bool keepBytes) {
    KeepingReader reader{&file, keepBytes ? &picture.file : nullptr};
    // The first bytes, kept for a message that names what the file is when it is no PI file.
    std::vector<std::uint8_t> head;
    if (file.bytesRead == 0 && !LookAhead(file, kFileKindBytes, head, reason)) return false;
    if (head.empty()) head = file.ahead;
    mirelbok_pi_decoder* opened = nullptr;
    const std::int32_t status =
        mirelbok_pi_decoder_open(ReadKeeping, &reader, &opened, &picture.info);
    const std::unique_ptr<mirelbok_pi_decoder, decltype(&mirelbok_pi_decoder_close)> decoder(
        opened, &mirelbok_pi_decoder_close);
    // A failed read looks like the end of the data to the face; the user hears why it failed.
    if (file.readError != 0) {
        reason = ReadFailure(file);
        return false;
    }
    if (status == MIRELBOK_NOT_PI && !head.empty()) {
        reason = NotPiReason(head);
        return false;
    }
    if (status != MIRELBOK_OK) {
        reason = DescribeFaceStatus(status, file.bytesRead);
        return false;
    }
    KeepComment(picture);
    if (check && !check(picture.info, reason)) return false;
    mirelbok_pi_image image = ImageFor(picture);
    const std::int32_t decoded =
        mirelbok_pi_decoder_decode(decoder.get(), nullptr, &image, &picture.report);
    if (file.readError != 0) {
        reason = ReadFailure(file);
        return false;
    }
    return Decoded(picture, image, decoded, file.bytesRead, reason);
}

}  // namespace mirelbok::pitool
