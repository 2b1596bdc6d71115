// Reading GIF files through giflib's read function: giflib takes bytes from the open file as it
// asks for them, so that only the picture being made, never the file, is in memory.
#include "tools/pitool/gif_input.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "tools/pitool/encode_memory.h"

namespace mirelbok::pitool {
namespace {

// The stream giflib reads: the open file, and whether the data ended before it was asked for.
struct GifStream {
    InputFile* file;
    bool ended = false;
};

// giflib asks for exactly `length` bytes and takes fewer as a failed read.
int ReadGifBytes(GifFileType* gif, GifByteType* into, int length) {
    auto& stream = *static_cast<GifStream*>(gif->UserData);
    const std::size_t want = length > 0 ? static_cast<std::size_t>(length) : 0;
    const std::size_t got = ReadFully(*stream.file, into, want);
    if (got < want && stream.file->readError == 0) stream.ended = true;
    return static_cast<int>(got);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// Where the interlaced passes put their rows: every 8th row from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// The frame row that the `stored`-th row of the file is, for interlaced and plain frames.
int FrameRow(int stored, int height, bool interlaced) {
    if (!interlaced) return stored;
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = (height - kPassStart[pass] + kPassStep[pass] - 1) / kPassStep[pass];
        if (stored < rows) return kPassStart[pass] + stored * kPassStep[pass];
        stored -= rows;
    }
    return height;  // past the frame: not asked for
}

class GifReading {
public:
    GifReading(InputFile& file, std::string& reason) : stream_{&file}, reason_(reason) {}

    bool Read(const ShapeCheck& check, SourcePicture& picture) {
        int error = 0;
        gif_.reset(DGifOpen(&stream_, ReadGifBytes, &error));
        if (!gif_) return Refuse(error);
        GifFileType* gif = gif_.get();
        int transparent = NO_TRANSPARENT_COLOR;
        if (!FindFirstFrame(transparent)) return false;

        const GifImageDesc& frame = gif->Image;
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours) {
            reason_ = "the GIF file has no colour table for its picture, so it is not encoded";
            return false;
        }
        // The screen grows to hold a first frame that reaches past it, as viewers show it.
        const std::uint64_t width = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(gif->SWidth), std::uint64_t(frame.Left) + frame.Width);
        const std::uint64_t height = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(gif->SHeight), std::uint64_t(frame.Top) + frame.Height);
        PictureShape shape;
        shape.width = width;
        shape.height = height;
        shape.indexed = true;
        shape.indexBits = colours->BitsPerPixel;
        shape.readerBytes = kGifReaderBytes;
        if (!check(shape, reason_)) return false;

        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.indexed = true;
        for (int i = 0; i < colours->ColorCount; ++i) {
            picture.palette.push_back(colours->Colors[i].Red);
            picture.palette.push_back(colours->Colors[i].Green);
            picture.palette.push_back(colours->Colors[i].Blue);
        }
        // The screen's background colour indexes its global table, which is the picture's
        // table unless the frame brings its own; then the index is kept as it is all the same.
        const int background =
            gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount
                ? gif->SBackGroundColor
                : 0;
        picture.indices.assign(width * height, static_cast<std::uint8_t>(background));
        if (!ReadRows(picture)) return false;
        // A transparent colour outside the table names no colour the picture shows.
        if (transparent != NO_TRANSPARENT_COLOR && transparent < colours->ColorCount)
            picture.transparent = static_cast<std::uint16_t>(transparent);

        // The frame's code size may let its pixels index past its table; the memory the encode
        // takes for more colours is checked again before it starts.
        const std::uint8_t highest =
            *std::max_element(picture.indices.begin(), picture.indices.end());
        if (highest >> colours->BitsPerPixel != 0) {
            shape.indexBits = 8;
            if (!check(shape, reason_)) return false;
        }
        return true;
    }

private:
    // Reads the blocks up to the first frame's descriptor, keeping the transparent colour of
    // the last graphic control block before it.
    bool FindFirstFrame(int& transparent) {
        GifFileType* gif = gif_.get();
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif, &record) != GIF_OK) return Refuse(gif->Error);
            switch (record) {
                case IMAGE_DESC_RECORD_TYPE:
                    return DGifGetImageDesc(gif) == GIF_OK || Refuse(gif->Error);
                case EXTENSION_RECORD_TYPE: {
                    int code = 0;
                    GifByteType* block = nullptr;
                    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Refuse(gif->Error);
                    GraphicsControlBlock control{};
                    if (code == GRAPHICS_EXT_FUNC_CODE && block &&
                        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                        transparent = control.TransparentColor;
                    while (block)
                        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Refuse(gif->Error);
                    break;
                }
                case TERMINATE_RECORD_TYPE:
                    reason_ = "the GIF file holds no picture";
                    return false;
                default:
                    return Refuse(D_GIF_ERR_WRONG_RECORD);
            }
        }
    }

    // The frame's rows, in the order the file holds them, each into its place on the screen.
    bool ReadRows(SourcePicture& picture) {
        GifFileType* gif = gif_.get();
        const GifImageDesc& frame = gif->Image;
        const std::size_t width = static_cast<std::size_t>(picture.width);
        for (int stored = 0; stored < frame.Height; ++stored) {
            const int row = FrameRow(stored, frame.Height, frame.Interlace);
            std::uint8_t* into = &picture.indices[(std::size_t(frame.Top) + row) * width + frame.Left];
            if (DGifGetLine(gif, into, frame.Width) == GIF_OK) continue;
            // After the last row giflib reads on to the end of the frame's data; a file that
            // ends there has given every pixel.
            if (stored + 1 == frame.Height && stream_.ended && stream_.file->readError == 0)
                return true;
            Refuse(gif->Error);
            if (stream_.ended && stream_.file->readError == 0 && !frame.Interlace)
                reason_ = "the GIF file ends before its picture does (after " +
                          std::to_string(stored) + " of " + std::to_string(frame.Height) +
                          " rows), so it is not encoded";
            return false;
        }
        return true;
    }

    bool Refuse(int error) {
        if (stream_.file->readError != 0) {
            reason_ = ReadFailure(*stream_.file);
        } else if (stream_.ended) {
            reason_ = "the GIF file ends before its picture does, so it is not encoded";
        } else if (error == D_GIF_ERR_NOT_ENOUGH_MEM) {
            throw std::bad_alloc();
        } else {
            const char* words = GifErrorString(error);
            reason_ = std::string("not a GIF file that can be read: ") +
                      (words ? words : "giflib gives no reason");
        }
        return false;
    }

    GifStream stream_;
    std::string& reason_;
    std::unique_ptr<GifFileType, GifCloser> gif_;
};

}  // namespace

bool ReadGifInput(InputFile& file, const ShapeCheck& check, SourcePicture& picture,
                  std::string& reason) {
    GifReading reading(file, reason);
    return reading.Read(check, picture);
}

}  // namespace mirelbok::pitool
