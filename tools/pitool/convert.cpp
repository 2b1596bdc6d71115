// `pitool convert`: decode through DecodePiFile, encode, then write the file in one step.
#include "tools/pitool/convert.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

#include "decoder/decoder.h"
#include "platform/global_memory.h"
#include "tools/pitool/atomic_file.h"
#include "tools/pitool/bmp_writer.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/png_writer.h"

namespace mirelbok::pitool {
namespace {

enum class OutputFormat { Unknown, Png, Bmp };

// By the file name's extension; a name that is only ".png" is a hidden file without one.
OutputFormat FormatOf(const std::string& path) {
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

// The decoded picture's block, released on every way out.
struct DecodedPicture {
    HGLOBAL block = 0;
    BITMAPINFOHEADER* dib = nullptr;

    ~DecodedPicture() {
        if (dib) GlobalUnlock(block);
        GlobalFree(block);
    }
};

// Why DecodePiFile gave no picture, in the user's words.
std::string WhyNoPicture(const PiDecodeReport& report) {
    if (report.status == kPiOk && !report.begun) return "the file is empty";
    return DescribePiStatus(report.status);
}

}  // namespace

int RunConvert(const std::string& input, const std::string& output) {
    const OutputFormat format = FormatOf(output);
    if (format == OutputFormat::Unknown) {
        ReportFailure(output, "unknown output format (the name must end in .png or .bmp)");
        return kExitUsage;
    }

    std::string reason;
    if (!CheckReadable(input, reason)) {
        ReportFailure(input, reason);
        return kExitFailure;
    }

    try {
        DecodedPicture picture;
        picture.block = DecodePiFile(input.c_str(), nullptr, nullptr, -1, -1, -1);
        const PiDecodeReport report = LastPiDecodeReport();
        if (picture.block == 0) {
            ReportFailure(input, WhyNoPicture(report));
            return kExitFailure;
        }
        picture.dib = static_cast<BITMAPINFOHEADER*>(GlobalLock(picture.block));
        if (!picture.dib) {
            ReportFailure(input, "the decoded picture cannot be read back");
            return kExitFailure;
        }

        std::vector<std::uint8_t> bytes;
        if (format == OutputFormat::Bmp) {
            bytes = BmpFileBytes(picture.dib, GlobalSize(picture.block));
        } else if (!EncodeDibAsPng(picture.dib, bytes, reason)) {
            ReportFailure(input, reason);
            return kExitFailure;
        }

        if (!WriteFileAtomically(output, bytes, reason)) {
            ReportFailure(output, reason);
            return kExitFailure;
        }

        if (!report.complete) {
            ReportWarning(input, "the picture data ends early: " +
                                     std::to_string(report.rowsDelivered) + " of " +
                                     std::to_string(report.header.height) +
                                     " rows were decoded and the rest are colour 0; the "
                                     "picture was written to " + output + " anyway");
        }
        return kExitOk;
    } catch (const std::bad_alloc&) {
        ReportFailure(input, "not enough memory to convert the picture");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
