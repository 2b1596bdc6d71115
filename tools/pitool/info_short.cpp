// The one-line form of a header, and the reading both short forms share: only the probe's
// bytes of a file are read, once.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pitool/info.h"
#include "tools/pitool/info_styles.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/shift_jis.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// Enough of a comment to tell pictures apart in a listing.
constexpr std::size_t kCommentCharacters = 40;

// The first `count` characters of UTF-8 `text`, and whether there were more.
std::string FirstCharacters(const std::string& text, std::size_t count, bool& cut) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // a continuation
        if (characters++ == count) {
            cut = true;
            return text.substr(0, at);
        }
    }
    cut = false;
    return text;
}

}  // namespace

std::string ShortInfoLine(const std::string& name, const mirelbok_pi_info& info) {
    std::string line = name + ": " + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + ", " + std::to_string(info.colours) +
                       " colours, " + (info.doubled ? "doubled" : "not doubled") + ", at " +
                       std::to_string(info.x) + ", " + std::to_string(info.y) + ", transparent " +
                       (info.transparent < 0 ? std::string("none") : std::to_string(info.transparent));
    std::size_t bytes = info.comment_size;
    if (bytes != 0 && info.comment[bytes - 1] == 0x1A) --bytes;  // the end mark is no text
    if (bytes == 0) return line + ", no comment\n";
    bool cut = false;
    // Escaped as the full form shows it, so that a comment's line breaks stay on the line.
    const std::string shown =
        FirstCharacters(ShiftJisToPrintableUtf8(info.comment, bytes), kCommentCharacters, cut);
    return line + ", \"" + shown + (cut ? "\"...\n" : "\"\n");
}

int DescribeInputIn(InfoStyle style, const std::string& path, std::string& text) {
    const std::string input = ShownInputName(path);
    std::vector<std::uint8_t> head;
    if (!ReadHeaderBytes(path, input, head)) return kExitFailure;
    mirelbok_pi_info info;
    const std::int32_t status = mirelbok_pi_probe(head.data(), head.size(), &info);
    if (status != MIRELBOK_OK) {
        ReportFailure(input, HeaderFailure(status, head));
        return kExitFailure;
    }
    text = style == InfoStyle::Json ? JsonInfoLine(input, info) : ShortInfoLine(input, info);
    return kExitOk;
}

}  // namespace mirelbok::pitool
