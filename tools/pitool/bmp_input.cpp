// Reading BMP files with the BMP reader of bmp/, from the open file through ReadBmpSource, and
// turning its packed DIB into the picture pitool encodes.
#include "tools/pitool/bmp_input.h"

#include <cstring>

#include "tools/pitool/bmp_reader_face.h"
#include "tools/pitool/encode_memory.h"
#include "tools/pitool/held_block.h"
#include "tools/pitool/messages.h"

namespace mirelbok::pitool {
namespace {

// What the reader's header check works with: pitool's own check, and why it refused.
struct HeaderCheck {
    const ShapeCheck* check;
    std::string reason;
};

bool CheckBmpHeader(void* user, const BmpHeaderInfo& header) {
    auto& checking = *static_cast<HeaderCheck*>(user);
    // Run-length data holds far fewer bytes than the rows it stands for; it is not unpacked.
    if (header.compression == BI_RLE4 || header.compression == BI_RLE8) {
        checking.reason = "run-length compressed BMP files cannot be encoded; save the picture "
                          "uncompressed first";
        return false;
    }
    PictureShape shape;
    shape.width = static_cast<std::uint64_t>(header.width);
    shape.height = static_cast<std::uint64_t>(header.height);
    shape.indexed = header.bitCount <= 8;
    shape.indexBits = header.bitCount <= 8 ? header.bitCount : 8;
    shape.readerBytes = BmpReaderBytes(header.rowBytes);
    return (*checking.check)(shape, checking.reason);
}

std::string DescribeBmpFailure(const BmpSourceReport& report) {
    switch (report.failure) {
        case BmpFailure::kNone:
        case BmpFailure::kRefused:
            break;
        case BmpFailure::kNotBmp:
        case BmpFailure::kCutShort:
            return "the BMP file ends inside its headers or colour table";
        case BmpFailure::kUnknownHeader:
            return "not a BMP file that can be read: its info header is of no known size";
        case BmpFailure::kUnsupported:
            return "not a BMP file that can be read: its planes, bits per pixel, compression or "
                   "colour masks are of a kind that cannot be read";
        case BmpFailure::kTooLarge:
            return "the BMP picture is " + std::to_string(report.header.width) + " x " +
                   std::to_string(report.header.height) +
                   "; BMP pictures of more than 16384 columns or 32767 rows, or of more than 1 GiB of "
                   "rows, cannot be read";
        case BmpFailure::kDamaged:
            return "the BMP file is damaged: its size, row offset or colour table contradicts "
                   "its header";
        case BmpFailure::kNoMemory:
            return "not enough memory for the BMP picture";
        case BmpFailure::kNoRows:
            return "the BMP file ends where its rows begin";
    }
    return "not a BMP file that can be read";
}

// The packed DIB's bottom-up rows, as indices or as red, green, blue, top row first.
void TakeRows(const BITMAPINFOHEADER* header, SourcePicture& picture) {
    const int width = header->biWidth;
    const int height = header->biHeight;
    const unsigned bits = header->biBitCount;
    const std::size_t stride = DibStride(static_cast<DWORD>(width), bits);
    const BYTE* rows = DibPixels(const_cast<BITMAPINFOHEADER*>(header));
    auto row = [&](int y) { return rows + stride * static_cast<std::size_t>(height - 1 - y); };
    picture.width = width;
    picture.height = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bits <= 8) {
        picture.indexed = true;
        const RGBQUAD* table = DibColourTable(const_cast<BITMAPINFOHEADER*>(header));
        for (DWORD i = 0; i < DibColourCount(*header); ++i) {
            picture.palette.push_back(table[i].rgbRed);
            picture.palette.push_back(table[i].rgbGreen);
            picture.palette.push_back(table[i].rgbBlue);
        }
        picture.indices.resize(pixels);
        std::uint8_t* out = picture.indices.data();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned shift = 8 - bits - bit % 8;
                *out++ = static_cast<std::uint8_t>((row(y)[bit / 8] >> shift) & ((1u << bits) - 1));
            }
        return;
    }
    // Masks: the three after the header for bit fields, else 5-5-5 or 8-8-8.
    DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (header->biCompression == BI_BITFIELDS)
        std::memcpy(masks, reinterpret_cast<const BYTE*>(header) + kDibHeaderSize, sizeof masks);
    picture.rgb.resize(3 * pixels);
    std::uint8_t* out = picture.rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD value = 0;
            const BYTE* at = row(y) + static_cast<std::size_t>(x) * (bits / 8);
            for (unsigned b = 0; b < bits / 8; ++b) value |= DWORD{at[b]} << (8 * b);
            for (DWORD mask : masks) *out++ = ChannelLevel(value, ColourFieldOf(mask));
        }
}

}  // namespace

bool ReadBmpInput(InputFile& file, const ShapeCheck& check, SourcePicture& picture,
                  std::uint32_t& missingRows, std::string& reason) {
    HeaderCheck checking{&check, {}};
    BmpSourceReport report;
    HeldBlock held(ReadBmpSource(ReadInput, &file, CheckBmpHeader, &checking, &report));
    if (file.readError != 0) {
        reason = ReadFailure(file);
        return false;
    }
    if (held.block == 0) {
        // A size the reader refuses may also be one a PI file cannot hold: that is the reason
        // a user can act on.
        if (report.failure == BmpFailure::kTooLarge) {
            reason = PictureSizeProblem(static_cast<std::uint64_t>(report.header.width),
                                        static_cast<std::uint64_t>(report.header.height));
            if (!reason.empty()) return false;
        }
        reason = report.failure == BmpFailure::kRefused ? checking.reason
                                                         : DescribeBmpFailure(report);
        return false;
    }
    if (!held.header) {
        reason = "the BMP picture cannot be read back";
        return false;
    }
    // The reader gives bottom-up rows of the header's size, without run-length data, which the
    // header check refused.
    TakeRows(held.header, picture);
    const std::size_t stride = DibStride(static_cast<DWORD>(picture.width), held.header->biBitCount);
    missingRows = static_cast<std::uint32_t>((report.missingRowBytes + stride - 1) / stride);
    return true;
}

}  // namespace mirelbok::pitool
