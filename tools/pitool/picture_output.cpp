// Choosing the output format by name or --format, encoding a decoded picture or an indexed
// canvas in it, and handing the bytes to a file or standard output.
#include "tools/pitool/picture_output.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <numeric>

#include "tools/pitool/atomic_file.h"
#include "tools/pitool/bmp_writer.h"
#include "tools/pitool/png_metadata.h"
#include "tools/pitool/png_writer.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {

const char* const kUnknownFormatReason =
    "unknown output format (the name must end in .png or .bmp, or --format png or --format "
    "bmp must be given)";

OutputFormat OutputFormatOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto endsWith = [&name](const char* suffix) {
        const std::string ending(suffix);
        if (name.size() <= ending.size()) return false;
        return std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        });
    };
    if (endsWith(".png")) return OutputFormat::Png;
    if (endsWith(".bmp")) return OutputFormat::Bmp;
    return OutputFormat::Unknown;
}

PngNotes PngNotesOf(const DecodedPi& picture) {
    const mirelbok_pi_info& info = picture.info;
    PngNotes notes;
    // Pixels equal to the low 8 bits of the stored value are the transparent ones; a value
    // past the picture's colours names a colour no pixel has, and the PNG gets no tRNS.
    if (info.transparent >= 0 && static_cast<std::uint32_t>(info.transparent & 0xFF) < info.colours)
        notes.transparentIndex = info.transparent & 0xFF;
    if (info.comment_utf8_size != 0) {
        std::string text(info.comment_utf8_size + 1, '\0');
        text.resize(mirelbok_pi_comment_utf8(&info, text.data(), text.size()));
        notes.comment = std::move(text);
    }
    // The pair is the pixel's height to its width: 2, 1 doubles the rows. Doubled rows already
    // show the shape, and a pair with a zero says nothing.
    const unsigned tall = info.aspect[0];
    const unsigned wide = info.aspect[1];
    if (!info.doubled && tall != 0 && wide != 0 && tall != wide) {
        const unsigned common = std::gcd(tall, wide);
        notes.pixelsPerUnitX = tall / common;
        notes.pixelsPerUnitY = wide / common;
    }
    notes.hasOffset = info.x != 0 || info.y != 0;
    notes.x = info.x;
    notes.y = info.y;
    // What the standard chunks cannot say, for the PLTE that EncodeIndexedPng will write.
    const std::size_t pixels = picture.pixels.size();
    if (pixels != 0) {
        const std::uint8_t highest = HighestIndex(picture.pixels.data(), pixels);
        notes.highestIndex = highest;  // the encoder's own look for it is spared
        const PngDepth depth = ChoosePngDepth(highest, notes.transparentIndex, info.colours);
        notes.piHeader = PiHeaderText(info, notes.comment, depth.paletteEntries);
    }
    return notes;
}

bool ChooseOutputFormat(const std::string& output, const std::string& named,
                        OutputFormat& format, std::string& reason) {
    if (named == "png") format = OutputFormat::Png;
    else if (named == "bmp") format = OutputFormat::Bmp;
    else if (IsStandardStream(output)) format = OutputFormat::Unknown;
    else format = OutputFormatOf(output);
    if (format != OutputFormat::Unknown) return true;
    reason = IsStandardStream(output)
                 ? "no format for a picture written here: add --format png or --format bmp"
                 : kUnknownFormatReason;
    return false;
}

bool EncodePicture(OutputFormat format, const DecodedPi& picture,
                   std::vector<std::uint8_t>& bytes, std::string& reason) {
    switch (format) {
        case OutputFormat::Bmp: {
            // The face's packed DIB of the same bytes, as the viewer's decoder makes it, with
            // the file's position and transparent value where that record keeps them.
            if (picture.file.empty()) {
                reason = "the picture's bytes were not kept for its BMP form";
                return false;
            }
            std::uint8_t* dib = nullptr;
            std::size_t dibSize = 0;
            const std::int32_t status = mirelbok_pi_decode_dib(
                picture.file.data(), picture.file.size(), nullptr, &dib, &dibSize, nullptr);
            const std::unique_ptr<std::uint8_t, decltype(&mirelbok_free)> held(dib, &mirelbok_free);
            if (status != MIRELBOK_OK) {
                reason = mirelbok_status_string(status);
                return false;
            }
            bytes = BmpFileBytes(dib, dibSize);
            return true;
        }
        case OutputFormat::Png:
            return EncodeIndexedPng(picture.info.width, picture.info.height,
                                    picture.pixels.data(), picture.palette,
                                    picture.info.colours, PngNotesOf(picture), bytes, reason);
        case OutputFormat::Unknown:
            break;
    }
    reason = kUnknownFormatReason;
    return false;
}

bool EncodeIndexedPicture(OutputFormat format, std::uint32_t width, std::uint32_t height,
                          const std::uint8_t* rows, const std::uint8_t* palette,
                          std::uint32_t colours, std::vector<std::uint8_t>& bytes,
                          std::string& reason) {
    switch (format) {
        case OutputFormat::Bmp:
            bytes = IndexedBmpFile(width, height, rows, palette, colours);
            return true;
        case OutputFormat::Png:
            return EncodeIndexedPng(width, height, rows, palette, colours, PngNotes{}, bytes,
                                    reason);
        case OutputFormat::Unknown:
            break;
    }
    reason = kUnknownFormatReason;
    return false;
}

bool WriteWholeOutput(const std::string& path, std::span<const std::uint8_t> bytes,
                      std::string& reason) {
    if (IsStandardStream(path)) return WriteStandardOutput(bytes, reason);
    return WriteFileAtomically(path, bytes, reason);
}

}  // namespace mirelbok::pitool
