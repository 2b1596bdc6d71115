// `pitool info`: the header parsed out of the file's first fill, printed field by field.
#include "tools/pitool/info.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/pi_header.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/shift_jis.h"

namespace mirelbok::pitool {
namespace {

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

void PrintField(std::string& out, const char* name, const std::string& value) {
    char label[16];
    std::snprintf(label, sizeof label, "%-13s", name);
    out += label;
    out += value;
    out += '\n';
}

std::string SizeText(const PiHeader& header) {
    std::string text = std::to_string(header.width) + " x " + std::to_string(header.height);
    if (header.doubleRows)
        text += " (shown as " + std::to_string(header.width) + " x " +
                std::to_string(2 * header.height) + ": every row doubled)";
    return text;
}

std::string AspectText(const PiHeader& header) {
    return std::to_string(header.aspect[0]) + ", " + std::to_string(header.aspect[1]) +
           (header.doubleRows ? " (rows doubled)" : " (rows not doubled)");
}

std::string PaletteText(const PiHeader& header) {
    if (header.defaultPalette) return "default (mode bit 7 set: no palette stored)";
    const std::size_t bytes = 3u << header.planes;
    return "stored (" + std::to_string(bytes) + " bytes at byte " +
           std::to_string(header.paletteStart) + ")";
}

// Comments may run to tens of kilobytes; a screenful says what the rest is like.
constexpr std::size_t kCommentShown = 2000;

std::string CommentText(const std::vector<std::uint8_t>& file, const PiHeader& header) {
    if (header.textLength == 0) return "none";
    const std::size_t shown = std::min(header.textLength, kCommentShown);
    std::string text = "\"" + ShiftJisToPrintableUtf8(file.data() + header.textStart, shown) +
                       "\" (" + std::to_string(header.textLength) + " bytes";
    if (shown < header.textLength) text += ", the first " + std::to_string(shown) + " shown";
    return text + ")";
}

std::string DmyText(const PiHeader& header) {
    if (!header.hasDmy) return "none";
    return "c1 0x" + Hex(header.dmyC1, 2) + ", c2 0x" + Hex(header.dmyC2, 2) + ", " +
           std::to_string(header.dmySkip) + " bytes skipped";
}

// The four bytes readers pass over usually hold the writing program's tag.
std::string ReservedText(const PiHeader& header) {
    std::string hex;
    std::string text;
    bool printable = true;
    for (BYTE byte : header.reserved) {
        if (!hex.empty()) hex += ' ';
        hex += Hex(byte, 2);
        printable = printable && byte >= 0x20 && byte < 0x7F;
        text += static_cast<char>(byte);
    }
    return printable ? hex + " (\"" + text + "\")" : hex;
}

std::string BlockText(const PiExtensionBlock& block) {
    std::string text = "type " + std::to_string(block.type);
    switch (block.type) {
        case 1:
            text += " (position)";
            if (block.complete)
                text += ": x " + std::to_string(block.x) + ", y " + std::to_string(block.y);
            break;
        case 2:
            text += " (transparent colour)";
            if (block.complete) {
                text += ": value " + std::to_string(block.value);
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

void PrintExtensions(std::string& out, const std::vector<std::uint8_t>& file,
                     const PiHeader& header) {
    if (header.extensionLength == 0) {
        PrintField(out, "extensions:", "none");
        return;
    }
    std::vector<std::string> blocks;
    const std::size_t end = header.extensionStart + header.extensionLength;
    for (std::size_t at = header.extensionStart; at < end;) {
        PiExtensionBlock block{};
        const std::size_t next = ReadExtensionBlock(file.data(), at, end, block);
        blocks.push_back(BlockText(block));
        if (next <= at) break;  // a reader that cannot move on has shown all it can
        at = next;
    }
    PrintField(out, "extensions:", std::to_string(header.extensionLength) + " bytes at byte " +
                                  std::to_string(header.extensionStart) + ", " +
                                  std::to_string(blocks.size()) +
                                  (blocks.size() == 1 ? " block" : " blocks"));
    for (const std::string& block : blocks) out += "  " + block + "\n";
}

}  // namespace

PiStatus DescribePiHeader(const std::string& input, const std::vector<std::uint8_t>& file,
                          std::string& out) {
    out.clear();
    PiHeader header{};
    const PiStatus status = ParsePiHeader(file.data(), file.size(), -1, -1, -1, header);
    if (status != kPiOk) return status;

    PrintField(out, "file:", input);
    PrintField(out, "size:", SizeText(header));
    PrintField(out, "planes:", std::to_string(header.planes) + " (" +
                                   std::to_string(1 << header.planes) + " colours)");
    PrintField(out, "aspect:", AspectText(header));
    PrintField(out, "position:",
               "x " + std::to_string(header.x) + ", y " + std::to_string(header.y));
    PrintField(out, "transparent:",
               header.transparent == -1 ? "none" : std::to_string(header.transparent));
    PrintField(out, "mode:", "0x" + Hex(header.mode, 2));
    PrintField(out, "palette:", PaletteText(header));
    PrintField(out, "comment:", CommentText(file, header));
    PrintField(out, "DMY block:", DmyText(header));
    PrintField(out, "reserved:", ReservedText(header));
    PrintExtensions(out, file, header);
    PrintField(out, "pixel data:", "begins at byte " + std::to_string(header.pixelStart));
    return kPiOk;
}

int RunInfo(const std::string& input) {
    std::vector<std::uint8_t> file;
    std::string reason;
    // The decoder parses the header out of its first fill only, so that much is all the
    // header may use.
    if (!ReadFileHead(input, kInputBufferSize, file, reason)) {
        ReportFailure(input, reason);
        return kExitFailure;
    }
    if (file.empty()) {
        ReportFailure(input, "the file is empty");
        return kExitFailure;
    }

    std::string text;
    const PiStatus status = DescribePiHeader(input, file, text);
    if (status != kPiOk) {
        ReportFailure(input, DescribePiStatus(status));
        return kExitFailure;
    }
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportFailure("standard output", "cannot write the header's fields");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace mirelbok::pitool
