// The face's encodes: the caller's indices and colours written as a PI file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "encoder/pi_encoder.h"
#include "shift_jis/shift_jis.h"
#include "mirelbok/pi.h"
#include "image_target/image_target.h"

namespace mirelbok {
namespace {

// Turns a picture and options given as C structs into the bytes of a PI file, handed over through
// a write function or in an allocated block. Both entry points go through Encode, which has
// Translate check the input and copy it, passes the copies to EncodePi and turns exceptions into
// statuses. A failure sends its status and text through Refuse to PutMessage, which cuts the text
// to capacity - 1 bytes, ends it with a zero and does nothing without a buffer.
void PutMessage(char* message, std::size_t capacity, const std::string& text) {
    if (!message || capacity == 0) return;
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

// Hands back the status it was given, so a failing check can write its message and leave in one
// return statement.
int32_t Refuse(char* message, std::size_t capacity, int32_t status, const std::string& text) {
    PutMessage(message, capacity, text);
    return status;
}

// The picture and options as the encoder takes them; a status other than MIRELBOK_OK, with
// the message written, when they are not what the face accepts.
int32_t Translate(const mirelbok_pi_picture* picture, const mirelbok_pi_encode_options* given,
                  PiPicture& out, PiEncodeOptions& options, char* message, std::size_t capacity) {
    // Comes first because every check below reads through the picture.
    if (!picture || !picture->pixels || !picture->palette)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT, "the picture, its pixels and its palette are needed");
    // The plane count is later used as a shift to size the palette copy, so nothing but 4 and 8
    // may pass.
    if (picture->planes != 4 && picture->planes != 8)
        return Refuse(message, capacity, MIRELBOK_ENCODE_REFUSED, "the plane count must be 4 or 8");
    // These limits also make the casts to int below lossless and cap the index copy at 4096 x
    // 32767 = 134213632 bytes.
    if (picture->width < 2 || picture->width > 4096 || picture->height < 1 || picture->height > 32767)
        return Refuse(message, capacity, MIRELBOK_ENCODE_REFUSED,
                      "the picture is " + std::to_string(picture->width) + " x " +
                          std::to_string(picture->height) +
                          "; a PI file holds 2 to 4096 pixels per row and 1 to 32767 rows");
    // A stride equal to the width is accepted: the rows then lie back to back.
    if (picture->stride < picture->width)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT, "the stride is shorter than a row");
    // The rows' extent, (height - 1) x stride + width, checked before any row is read: at a
    // stride near the largest size the last rows' addresses would wrap around to anywhere.
    if (CallerPixelsBytes(picture->width, picture->height, picture->stride, 1) == 0)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT,
                      "the rows at this stride reach past the end of memory");

    // The defaults stand in only for a null pointer. A caller's own struct is taken as it is, so
    // one filled with zeros asks for transparent colour 0 and effort 0.
    mirelbok_pi_encode_options defaults;
    mirelbok_pi_encode_defaults(&defaults);
    const mirelbok_pi_encode_options& in = given ? *given : defaults;
    // Indices past the picture's colours are refused by the encoder, with the count in its words.
    if (in.transparent < -1 || in.transparent > 0xFFFE)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT, "the transparent colour must be -1 (none) or an index");
    if (in.effort < 0 || in.effort > 2)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT, "the effort must be 0, 1 or 2");
    // Both forms end up in options.comment, so only one can be taken.
    if (in.comment && in.comment_utf8)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT, "give the comment as Shift-JIS or as UTF-8, not both");
    // The reverse is accepted: comment bytes with a size of 0 give an empty comment.
    if (!in.comment && in.comment_size != 0)
        return Refuse(message, capacity, MIRELBOK_INVALID_ARGUMENT, "a comment size without comment bytes");

    out.width = static_cast<int>(picture->width);
    out.height = static_cast<int>(picture->height);
    out.planes = static_cast<int>(picture->planes);
    // One operand is widened first so that the product is computed in size_t.
    out.pixels.resize(std::size_t{picture->width} * picture->height);
    // Packs the rows and drops the padding between them: at width 3 and stride 8, row 2 is read
    // from byte 16 and lands at byte 6.
    for (std::uint32_t row = 0; row < picture->height; ++row)
        std::memcpy(out.pixels.data() + std::size_t{row} * picture->width,
                    picture->pixels + std::size_t{row} * picture->stride, picture->width);
    // Three bytes per colour: the caller's palette must hold 48 bytes for 4 planes and 768 for 8.
    out.palette.assign(picture->palette, picture->palette + 3 * (std::size_t{1} << picture->planes));

    if (in.has_position) {
        options.x = in.x;
        options.y = in.y;
    }
    // For -1 the option keeps its initial value; the range check above makes the cast exact.
    if (in.transparent >= 0) options.transparent = static_cast<std::uint16_t>(in.transparent);
    options.aspect = {in.aspect[0], in.aspect[1]};
    options.halveRows = in.halve != 0;
    if (in.comment) options.comment.assign(in.comment, in.comment + in.comment_size);
    // This form has no size field, so the text must be zero-terminated.
    if (in.comment_utf8) {
        std::uint32_t bad = 0;
        if (!Utf8ToShiftJis(in.comment_utf8, std::strlen(in.comment_utf8), options.comment, bad)) {
            char character[16];
            // At least four hexadecimal digits, more when needed: 0xE9 gives U+00E9, 0x1F600 gives
            // U+1F600. Eight digits at most still fit the 16 bytes.
            std::snprintf(character, sizeof character, "U+%04X", static_cast<unsigned>(bad));
            return Refuse(message, capacity, MIRELBOK_ENCODE_REFUSED,
                          std::string("the comment holds ") + character +
                              ", which Shift-JIS cannot store");
        }
    }
    options.defaultPalette = in.default_palette != 0;
    options.renumber = in.renumber != 0;
    options.effort = in.effort;
    if (in.has_tag) std::memcpy(options.tag.data(), in.tag, 4);
    return MIRELBOK_OK;
}

int32_t Encode(const mirelbok_pi_picture* picture, const mirelbok_pi_encode_options* given,
               std::vector<std::uint8_t>& file, char* message, std::size_t capacity) {
    // Clears what an earlier call left, so the message is empty after a success.
    PutMessage(message, capacity, "");
    // Exceptions from the copying and the encoder are caught here, since callers behind the C
    // interface cannot handle them.
    try {
        PiPicture input;
        PiEncodeOptions options;
        const int32_t status = Translate(picture, given, input, options, message, capacity);
        // Translate has already written the message, so only the status is passed on.
        if (status != MIRELBOK_OK) return status;
        std::string error;
        if (!EncodePi(input, options, file, error))
            return Refuse(message, capacity, MIRELBOK_ENCODE_REFUSED, error);
        return MIRELBOK_OK;
    } catch (const std::bad_alloc&) {
        return Refuse(message, capacity, MIRELBOK_NO_MEMORY, "not enough memory to encode the picture");
    } catch (...) {
        return Refuse(message, capacity, MIRELBOK_ENCODE_REFUSED, "the encoder failed");
    }
}

}  // namespace
}  // namespace mirelbok

using namespace mirelbok;

extern "C" {

uint64_t mirelbok_pi_encode_memory_bound(uint32_t width, uint32_t height, uint32_t planes,
                                         int32_t effort) {
    // The encoder's own bound clamps the small sides and the effort; the large ones are
    // clamped here, where they still fit its int parameters and the bound only grows.
    const auto side = [](uint32_t value) {
        return static_cast<int>(std::min<uint32_t>(value, uint32_t{1} << 30));
    };
    // For 640 x 400 the copies come to 256000 + 768 = 256768 bytes. With both sides clamped to
    // 2^30 the product is at most 2^60, well inside 64 bits.
    const int w = side(width);
    const int h = side(height);
    // Translate's copies of the indices and of up to 256 colours.
    const uint64_t copies = uint64_t{static_cast<uint32_t>(std::max(w, 2))} *
                                static_cast<uint32_t>(std::max(h, 1)) + 768;
    // Any plane count other than 4 is reckoned as 8.
    return copies + PiEncodeMemoryBound(w, h, planes == 4 ? 4 : 8, effort);
}

void mirelbok_pi_encode_defaults(mirelbok_pi_encode_options* options) {
    if (!options) return;
    *options = mirelbok_pi_encode_options{};
    // Zero would name colour 0 as transparent, so "none" has to be set explicitly.
    options->transparent = -1;
    options->effort = 1;
}

// The whole file is built in memory before `write` is called, once, with all of it. A refused
// picture therefore never reaches the write function, which reports failure by returning anything
// but 0.
int32_t mirelbok_pi_encode(const mirelbok_pi_picture* picture,
                           const mirelbok_pi_encode_options* options, mirelbok_write_fn write,
                           void* user, char* message, size_t message_capacity) {
    if (!write) return Refuse(message, message_capacity, MIRELBOK_INVALID_ARGUMENT, "a write function is needed");
    std::vector<std::uint8_t> file;
    const int32_t status = Encode(picture, options, file, message, message_capacity);
    if (status != MIRELBOK_OK) return status;
    if (write(user, file.data(), file.size()) != 0)
        return Refuse(message, message_capacity, MIRELBOK_WRITE_FAILED, "the write function reported a failure");
    return MIRELBOK_OK;
}

// On success the caller owns the block and releases it with mirelbok_free.
int32_t mirelbok_pi_encode_to_memory(const mirelbok_pi_picture* picture,
                                     const mirelbok_pi_encode_options* options, uint8_t** file,
                                     size_t* file_size, char* message, size_t message_capacity) {
    // Both outputs are reset before anything can fail, so after any failure those given read null
    // and 0.
    if (file) *file = nullptr;
    if (file_size) *file_size = 0;
    if (!file || !file_size)
        return Refuse(message, message_capacity, MIRELBOK_INVALID_ARGUMENT, "somewhere to put the file is needed");
    std::vector<std::uint8_t> bytes;
    const int32_t status = Encode(picture, options, bytes, message, message_capacity);
    if (status != MIRELBOK_OK) return status;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!block) return Refuse(message, message_capacity, MIRELBOK_NO_MEMORY, "not enough memory for the file");
    std::memcpy(block, bytes.data(), bytes.size());
    *file = block;
    *file_size = bytes.size();
    return MIRELBOK_OK;
}

// Pairs with the malloc above, so the block goes back to the same C runtime that allocated it.
// Null is allowed.
void mirelbok_free(void* block) { std::free(block); }

}  // extern "C"
