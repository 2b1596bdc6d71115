// Choosing the output format by name or --format, encoding a decoded picture or a packed DIB
// in it, and handing the bytes to a file or standard output.
#include "tools/pitool/picture_output.h"

#include <algorithm>
#include <cctype>

#include "tools/pitool/atomic_file.h"
#include "tools/pitool/bmp_writer.h"
#include "tools/pitool/decoded_dib.h"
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
            std::vector<std::uint8_t> dib = PackedDibOf(picture);
            bytes = BmpFileBytes(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.size());
            return true;
        }
        case OutputFormat::Png:
            return EncodeIndexedPng(picture.info.width, picture.info.height,
                                    picture.pixels.data(), picture.palette,
                                    picture.info.colours, bytes, reason);
        case OutputFormat::Unknown:
            break;
    }
    reason = kUnknownFormatReason;
    return false;
}

bool EncodePicture(OutputFormat format, BITMAPINFOHEADER* dib, std::size_t dibSize,
                   std::vector<std::uint8_t>& bytes, std::string& reason) {
    switch (format) {
        case OutputFormat::Bmp:
            bytes = BmpFileBytes(dib, dibSize);
            return true;
        case OutputFormat::Png:
            return EncodeDibAsPng(dib, bytes, reason);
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
