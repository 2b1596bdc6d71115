// `pitool info`: the header probed from the file's first bytes, printed field by field.
#include "tools/pitool/info.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mirelbok/pi.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/pi_input.h"
#include "tools/pitool/shift_jis.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// `digits` is a minimum width filled with zeros, not a limit: 5 with two digits gives "05", while
// 0x123 would still give "123".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Labels are padded to 13 columns, so that "transparent:", at 12 characters the longest in use,
// still has one space before its value. A label longer than 13 would push its value out of line,
// and one past 15 would be cut by the buffer.
void PrintField(std::string& out, const char* name, const std::string& value) {
    char label[16];
    std::snprintf(label, sizeof label, "%-13s", name);
    out += label;
    out += value;
    out += '\n';
}

std::string SizeText(const mirelbok_pi_info& info) {
    // The rows the file stores come first; the height a viewer shows is added only when doubling
    // makes the two differ in meaning.
    std::string text = std::to_string(info.width) + " x " + std::to_string(info.stored_height);
    if (info.doubled)
        text += " (shown as " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                ": every row doubled)";
    return text;
}

std::string AspectText(const mirelbok_pi_info& info) {
    return std::to_string(info.aspect[0]) + ", " + std::to_string(info.aspect[1]) +
           (info.doubled ? " (rows doubled)" : " (rows not doubled)");
}

std::string PaletteText(const mirelbok_pi_info& info) {
    if (info.default_palette) return "default (mode bit 7 set: no palette stored)";
    // The palette is the header's last part: the pixel stream begins right after it.
    const std::size_t bytes = 3 * std::size_t{info.colours};
    // Counted back from the header's end: with 16 colours and a header of 80 bytes, the palette is
    // 48 bytes at byte 32.
    return "stored (" + std::to_string(bytes) + " bytes at byte " +
           std::to_string(info.header_size - bytes) + ")";
}

// Comments may run to tens of kilobytes; a screenful says what the rest is like.
constexpr std::size_t kCommentShown = 2000;

// Writers end the comment with 0x1A, the end-of-text mark; it is not part of the text, so it is
// left out of the quotes and only counted.
std::string CommentText(const mirelbok_pi_info& info) {
    // Must come before the mark is looked for: with no comment, `comment_size - 1` would wrap
    // round and index far outside it.
    if (info.comment_size == 0) return "none";
    const bool marked = info.comment[info.comment_size - 1] == 0x1A;
    // A comment that is the mark alone leaves no text and prints as empty quotes, "1 byte with the
    // end mark 0x1A", which keeps it apart from "none".
    const std::size_t textBytes = info.comment_size - (marked ? 1 : 0);
    const std::size_t shown = std::min(textBytes, kCommentShown);
    // The size given is the stored one, mark included and before any cut. For 2501 bytes ending in
    // the mark, 2500 are text and 2000 are shown, and the line says all three things: 2501 bytes,
    // the end mark, the first 2000 shown.
    std::string text = "\"" + ShiftJisToPrintableUtf8(info.comment, shown) + "\" (" +
                       std::to_string(info.comment_size) +
                       (info.comment_size == 1 ? " byte" : " bytes");
    if (marked) text += " with the end mark 0x1A";
    if (shown < textBytes) text += ", the first " + std::to_string(shown) + " shown";
    return text + ")";
}

std::string DmyText(const mirelbok_pi_layout& layout) {
    if (!layout.has_dmy) return "none";
    return "c1 0x" + Hex(layout.dmy_c1, 2) + ", c2 0x" + Hex(layout.dmy_c2, 2) + ", " +
           std::to_string(layout.dmy_skip) + " bytes skipped";
}

// The four bytes readers pass over usually hold the writing program's tag.
std::string ReservedText(const mirelbok_pi_info& info) {
    std::string hex;
    std::string text;
    bool printable = true;
    for (std::uint8_t byte : info.tag) {
        if (!hex.empty()) hex += ' ';
        hex += Hex(byte, 2);
        // One byte outside 0x20 to 0x7E is enough to drop the quoted form, so control bytes never
        // reach the output raw: 41 42 43 20 is followed by ("ABC "), while 41 42 43 00 stays hex
        // alone.
        printable = printable && byte >= 0x20 && byte < 0x7F;
        text += static_cast<char>(byte);
    }
    return printable ? hex + " (\"" + text + "\")" : hex;
}

std::string BlockText(const mirelbok_pi_extension_block& block) {
    std::string text = "type " + std::to_string(block.type);
    switch (block.type) {
        case 1:
            text += " (position)";
            // The coordinates are read only from a complete block; a partial one gets its type's
            // name and then the closing remark below.
            if (block.complete)
                text += ": x " + std::to_string(block.x) + ", y " + std::to_string(block.y);
            break;
        case 2:
            text += " (transparent colour)";
            if (block.complete) {
                text += ": value " + std::to_string(block.value);
                // The value is still printed as stored, so this reads "value 65535 (means none)".
                if (block.value == 0xFFFF) text += " (means none)";
            }
            break;
        default:
            text += " (unknown: the type byte alone)";
            break;
    }
    if (!block.complete) text += ": partial, runs past the end of the area and is ignored";
    return text;
}

void PrintExtensions(std::string& out, const mirelbok_pi_layout& layout,
                     const std::vector<mirelbok_pi_extension_block>& blocks) {
    if (layout.extension_size == 0) {
        PrintField(out, "extensions:", "none");
        return;
    }
    PrintField(out, "extensions:", std::to_string(layout.extension_size) + " bytes at byte " +
                                  std::to_string(layout.extension_offset) + ", " +
                                  std::to_string(blocks.size()) +
                                  (blocks.size() == 1 ? " block" : " blocks"));
    for (const mirelbok_pi_extension_block& block : blocks) out += "  " + BlockText(block) + "\n";
}

// Room for the blocks of every header but a hostile one, which is read again with room for all.
constexpr std::size_t kBlocksLent = 64;

}  // namespace

std::int32_t DescribeHeader(const std::string& input, const std::uint8_t* bytes, std::size_t size,
                            std::string& out) {
    // Cleared first and filled only after the probe has succeeded, so a failure leaves no
    // half-written listing behind.
    out.clear();
    mirelbok_pi_info info;
    mirelbok_pi_layout layout;
    std::vector<mirelbok_pi_extension_block> blocks(kBlocksLent);
    std::int32_t status =
        mirelbok_pi_probe_layout(bytes, size, &info, &layout, blocks.data(), blocks.size());
    // `extension_count` tells how many blocks the header has, even when fewer fitted. With 100
    // blocks the first call has room for 64, and the second repeats the whole probe with room for
    // 100.
    if (status == MIRELBOK_OK && layout.extension_count > blocks.size()) {
        blocks.resize(layout.extension_count);
        status = mirelbok_pi_probe_layout(bytes, size, &info, &layout, blocks.data(), blocks.size());
    }
    // Covers both calls, as the second one replaces `status`.
    if (status != MIRELBOK_OK) return status;
    // Drops the unused room: with three blocks the vector shrinks from 64 to 3. PrintExtensions
    // counts and prints whatever the vector holds, so without this it would list 61 blocks that
    // are not there.
    blocks.resize(layout.extension_count);

    PrintField(out, "file:", input);
    PrintField(out, "size:", SizeText(info));
    PrintField(out, "planes:", std::to_string(info.planes) + " (" +
                                   std::to_string(info.colours) + " colours)");
    PrintField(out, "aspect:", AspectText(info));
    PrintField(out, "position:", "x " + std::to_string(info.x) + ", y " + std::to_string(info.y));
    PrintField(out, "transparent:",
               info.transparent == -1 ? "none" : std::to_string(info.transparent));
    PrintField(out, "mode:", "0x" + Hex(info.mode, 2));
    PrintField(out, "palette:", PaletteText(info));
    PrintField(out, "comment:", CommentText(info));
    PrintField(out, "DMY block:", DmyText(layout));
    PrintField(out, "reserved:", ReservedText(info));
    PrintExtensions(out, layout, blocks);
    PrintField(out, "pixel data:", "begins at byte " + std::to_string(info.header_size));
    return MIRELBOK_OK;
}

// `path` is what gets opened, `input` only the name used in the report. A file shorter than the
// limit is no failure here: `head` just ends up shorter, or empty, and the probe judges it.
bool ReadHeaderBytes(const std::string& path, const std::string& input,
                     std::vector<std::uint8_t>& head) {
    std::string reason;
    InputFile file;
    // The header always ends within the probe's bytes, so that much, read once, is all the
    // header may use.
    if (!OpenInput(path, file, reason) ||
        !ReadUpTo(file, MIRELBOK_PI_PROBE_BYTES, head, reason)) {
        ReportFailure(input, reason);
        return false;
    }
    return true;
}

std::string HeaderFailure(std::int32_t status, const std::vector<std::uint8_t>& head) {
    // An empty file has no first bytes to recognise it by, so it gets the status's sentence, as
    // does every status other than MIRELBOK_NOT_PI.
    return status == MIRELBOK_NOT_PI && !head.empty() ? NotPiReason(head)
                                                      : DescribeFaceStatus(status, head.size());
}

int DescribeInput(const std::string& path, std::string& text) {
    const std::string input = ShownInputName(path);
    std::vector<std::uint8_t> head;
    if (!ReadHeaderBytes(path, input, head)) return kExitFailure;
    // The same `head` serves the probe and, on failure, the explanation; standard input could not
    // be read a second time for it.
    const std::int32_t status = DescribeHeader(input, head.data(), head.size(), text);
    if (status != MIRELBOK_OK) {
        ReportFailure(input, HeaderFailure(status, head));
        return kExitFailure;
    }
    return kExitOk;
}

bool PrintInfo(const std::string& text) {
    // fputs may do no more than fill stdout's buffer, so the flush is what brings out an error
    // such as a full disk while it can still be reported. ferror also catches one left by an
    // earlier write.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportFailure("standard output", "cannot write the header's fields");
        return false;
    }
    return true;
}

int RunInfo(const std::string& input) {
    std::string text;
    const int status = DescribeInput(input, text);
    // The whole text is built before anything is printed, so a file that is refused puts nothing
    // on stdout.
    if (status != kExitOk) return status;
    return PrintInfo(text) ? kExitOk : kExitFailure;
}

}  // namespace mirelbok::pitool
