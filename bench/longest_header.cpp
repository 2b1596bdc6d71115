// The longest header a PI file can have, found by encoding: the header's length without a
// comment, then a comment that takes the rest of the first fill.
#include "bench/longest_header.h"


#include "decoder/pi_header.h"
#include "mirelbok/pi.h"

namespace mirelbok::bench {
namespace {

// Finds the comment length that fills the header by measuring instead of assuming the size of the
// other fields. MakeLongestCommentFile encodes once without a comment and probes that file, and
// the bytes left up to this limit become the length given to CommentOf. Encode must then refuse
// one byte more and accept exactly that length, and a second probe confirms the header size. The
// short comment skips all of this and is encoded once.
constexpr std::size_t kLongestHeader = MIRELBOK_PI_PROBE_BYTES - 1;
// The length of a one-line comment such as a title and an author's name.
constexpr std::size_t kShortComment = 24;

// Takes the encoder's one block of output.
int32_t Encode(const std::vector<std::uint8_t>& comment, std::vector<std::uint8_t>& file,
               std::string& error) {
    std::uint8_t palette[768];
    BuildDefaultPalette(palette);
    const std::uint8_t pixels[4] = {0, 0, 0, 0};
    const mirelbok_pi_picture picture{2, 2, 8, pixels, 2, palette};
    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.default_palette = 1;
    // No comment is passed as a null pointer with size 0, since data() of an empty vector need not
    // be null.
    options.comment = comment.empty() ? nullptr : comment.data();
    options.comment_size = comment.size();
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    char message[200] = "";
    const int32_t status = mirelbok_pi_encode_to_memory(&picture, &options, &bytes, &size, message,
                                                        sizeof message);
    if (status == MIRELBOK_OK) file.assign(bytes, bytes + size);
    else error = std::string("the encoder refuses the file: ") + message;
    // The block is released on both paths, after its bytes were copied to `file`; on failure
    // `file` keeps what it held.
    mirelbok_free(bytes);
    return status;
}

std::vector<std::uint8_t> CommentOf(CommentText text, std::size_t length) {
    // "日本語" in Shift-JIS.
    static const std::uint8_t kKanji[] = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA};
    static const char kAscii[] = "A comment as long as a PI header can hold. ";
    std::vector<std::uint8_t> comment;
    while (comment.size() < length) {
        // Kanji go in as whole pairs, so the offset into the table stays even and no character is
        // split. A length of 7 gives three pairs, then one ASCII byte, because a single byte is
        // left.
        if (text == CommentText::kShiftJis && length - comment.size() >= 2) {
            const std::size_t at = comment.size() % sizeof kKanji;
            comment.insert(comment.end(), kKanji + at, kKanji + at + 2);
        } else {
            comment.push_back(static_cast<std::uint8_t>(kAscii[comment.size() % (sizeof kAscii - 1)]));
        }
    }
    return comment;
}

}  // namespace

bool MakeLongestCommentFile(CommentText text, std::vector<std::uint8_t>& file, std::string& error) {
    if (text == CommentText::kShort) return Encode(CommentOf(text, kShortComment), file, error) == MIRELBOK_OK;
    if (Encode({}, file, error) != MIRELBOK_OK) return false;
    mirelbok_pi_info info;
    // The size test also protects the unsigned subtraction below from wrapping, and leaves room
    // for at least one byte of comment.
    if (mirelbok_pi_probe(file.data(), file.size(), &info) != MIRELBOK_OK || info.header_size >= kLongestHeader) {
        error = "the face cannot probe the file without a comment";
        return false;
    }
    const std::size_t length = kLongestHeader - info.header_size;
    std::vector<std::uint8_t> longer;
    std::string refused;
    // This refusal is the expected outcome, so its message and output go to locals and leave
    // `error` and `file` untouched.
    if (Encode(CommentOf(text, length + 1), longer, refused) != MIRELBOK_ENCODE_REFUSED) {
        error = "the encoder takes a comment longer than a header can hold";
        return false;
    }
    if (Encode(CommentOf(text, length), file, error) != MIRELBOK_OK) return false;
    if (mirelbok_pi_probe(file.data(), file.size(), &info) != MIRELBOK_OK || info.header_size != kLongestHeader) {
        error = "the file with the longest comment does not probe to a header of " +
                std::to_string(kLongestHeader) + " bytes";
        return false;
    }
    return true;
}

}  // namespace mirelbok::bench
