// Choosing the output format by name, and encoding a packed DIB in it.
#include "tools/pitool/picture_output.h"

#include <algorithm>
#include <cctype>

#include "tools/pitool/bmp_writer.h"
#include "tools/pitool/png_writer.h"

namespace mirelbok::pitool {

const char* const kUnknownFormatReason =
    "unknown output format (the name must end in .png or .bmp)";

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

}  // namespace mirelbok::pitool
