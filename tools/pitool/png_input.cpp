// Reading PNG files through libspng's stream interface: the read function takes bytes from the
// open file as libspng asks for them, so that only the rows, never the file, are in memory.
#include "tools/pitool/png_input.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "tools/pitool/encode_memory.h"
#include "tools/pitool/png_metadata.h"

namespace mirelbok::pitool {
namespace {

// Where each pass of an interlaced picture (Adam7) puts its pixels along a row; a picture that
// is not interlaced has one pass, the first column on.
constexpr std::uint32_t kPassStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};

// What a PI file holds, and so the most pitool asks libspng to accept.
constexpr std::uint32_t kMaxWidth = 4096;
constexpr std::uint32_t kMaxRows = 32767;

// The chunks of the bytes libspng reads, followed as they pass however it cuts its reads, to
// count the chunks libspng takes once and says nothing of when they come twice.
struct ChunkWatch {
    std::uint64_t at = 0;            // bytes seen
    std::uint64_t nextChunk = 8;     // where the next chunk's length begins, past the signature
    std::uint8_t header[8]{};        // the length and type of the chunk being begun
    int offsets = 0;                 // oFFs chunks seen
    int shapes = 0;                  // pHYs chunks seen

    void See(const std::uint8_t* bytes, std::size_t size) {
        const std::uint64_t end = at + size;
        while (at < end) {
            if (at < nextChunk) {
                at = std::min(end, nextChunk);
                continue;
            }
            const std::uint64_t inHeader = at - nextChunk;
            header[inHeader] = bytes[size - (end - at)];
            ++at;
            if (inHeader != 7) continue;
            const std::uint64_t length = std::uint64_t{header[0]} << 24 |
                                         std::uint64_t{header[1]} << 16 |
                                         std::uint64_t{header[2]} << 8 | header[3];
            if (std::equal(header + 4, header + 8, "oFFs")) ++offsets;
            if (std::equal(header + 4, header + 8, "pHYs")) ++shapes;
            nextChunk += 8 + length + 4;
        }
    }
};

// The stream libspng reads: the open file, and whether the data ended before it was asked for.
struct PngStream {
    InputFile* file;
    bool ended = false;
    ChunkWatch chunks;
};

// libspng asks for exactly `length` bytes each time and takes nothing less.
int ReadPngBytes(spng_ctx*, void* user, void* into, std::size_t length) {
    auto& stream = *static_cast<PngStream*>(user);
    if (ReadFully(*stream.file, static_cast<std::uint8_t*>(into), length) == length) {
        stream.chunks.See(static_cast<const std::uint8_t*>(into), length);
        return 0;
    }
    if (stream.file->readError != 0) return SPNG_IO_ERROR;
    stream.ended = true;
    return SPNG_IO_EOF;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Indices packed `depth` bits each, high bits first, spread to one byte each.
void UnpackIndices(const std::uint8_t* packed, unsigned depth, std::uint32_t width,
                   std::uint8_t* indices) {
    if (depth == 8) {
        std::copy(packed, packed + width, indices);
        return;
    }
    const unsigned mask = (1u << depth) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t bit = std::size_t{x} * depth;
        const unsigned shift = 8 - depth - bit % 8;
        indices[x] = static_cast<std::uint8_t>((packed[bit / 8] >> shift) & mask);
    }
}

#ifdef MIRELBOK_FUZZING_PNG_CHECKSUMS_IGNORED
constexpr int kContextFlags = SPNG_CTX_IGNORE_ADLER32;
#else
constexpr int kContextFlags = 0;
#endif

class PngReading {
public:
    PngReading(InputFile& file, const PngAlphaChoice& alpha, std::string& reason)
        : stream_{&file, false, {}}, flatten_(alpha.flatten), threshold_(alpha.threshold), reason_(reason),
          context_(spng_ctx_new(kContextFlags), &spng_ctx_free) {
        if (!context_) throw std::bad_alloc();
    }

    bool Read(const ShapeCheck& check, SourcePicture& picture) {
        spng_ctx* context = context_.get();
#ifdef MIRELBOK_FUZZING_PNG_CHECKSUMS_IGNORED
        spng_set_crc_action(context, SPNG_CRC_USE, SPNG_CRC_USE);
#endif
        if (!Ok(spng_set_png_stream(context, ReadPngBytes, &stream_)) ||
            !Ok(spng_set_image_limits(context, kMaxWidth, kMaxRows)) ||
            !Ok(spng_set_chunk_limits(context, kPngChunkLimit, kPngChunkCacheLimit)))
            return false;

        spng_ihdr ihdr{};
        const int header = spng_get_ihdr(context, &ihdr);
        if (header == SPNG_EUSER_WIDTH || header == SPNG_EUSER_HEIGHT) {
            // libspng refuses a size past the limits without telling it. The header it refused
            // is the file's first chunk, whose width and height are bytes 16 to 23, and those
            // were looked at ahead.
            const std::vector<std::uint8_t>& head = stream_.file->ahead;
            if (head.size() < 24) return Refuse(header);
            ihdr.width = BigEndian32(&head[16]);
            ihdr.height = BigEndian32(&head[20]);
        } else if (!Ok(header)) {
            return false;
        }

        const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
        interlaced_ = ihdr.interlace_method != SPNG_INTERLACE_NONE;
        // Pictures of other colour types may have transparent pixels from an alpha channel or
        // from tRNS, which libspng has read by now: the chunks before the pixels are read with
        // the header, and tRNS must come before them.
        spng_trns trns{};
        const bool alpha = !indexed && header == 0 &&
                           (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                            ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                            spng_get_trns(context, &trns) == 0);
        PictureShape shape;
        shape.width = ihdr.width;
        shape.height = ihdr.height;
        shape.indexed = indexed;
        shape.indexBits = indexed ? ihdr.bit_depth : 8;
        shape.alpha = alpha && !flatten_;
        shape.readerBytes = PngReaderBytes(ihdr.width, ihdr.height, shape.indexBits, interlaced_);
        if (!check(shape, reason_)) return false;
        // A size past libspng's limits is past what a PI file holds, which the check refuses.
        if (header != 0) return Refuse(header);

        picture.width = static_cast<int>(ihdr.width);
        picture.height = static_cast<int>(ihdr.height);
        picture.indexed = indexed;
        const bool read = indexed ? ReadIndexed(ihdr, picture) && TakeIndexedAlpha(picture)
                                  : alpha ? ReadColoursWithAlpha(picture) : ReadColours(picture);
        if (read) TakeHeaderFields(ihdr, picture);
        return read;
    }

private:
    // The palette, then the rows unpacked into one index a byte. Interlaced rows arrive pass by
    // pass, each pass filling in pixels of rows it has visited before, so they are kept packed
    // for the whole picture and unpacked at the end; 8-bit indices are their own packed form.
    bool ReadIndexed(const spng_ihdr& ihdr, SourcePicture& picture) {
        spng_ctx* context = context_.get();
        spng_plte plte{};
        if (!Ok(spng_get_plte(context, &plte))) return false;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            picture.palette.push_back(plte.entries[i].red);
            picture.palette.push_back(plte.entries[i].green);
            picture.palette.push_back(plte.entries[i].blue);
        }
        if (!Ok(spng_decode_image(context, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)))
            return false;
        const unsigned depth = ihdr.bit_depth;
        const std::size_t width = ihdr.width;
        const std::size_t stride = (width * depth + 7) / 8;
        picture.indices.assign(width * ihdr.height, 0);
        if (interlaced_ && depth != 8) {
            std::vector<std::uint8_t> packed(stride * ihdr.height);
            if (!DecodeRows(packed.data(), stride, ihdr.height)) return false;
            for (std::size_t y = 0; y < ihdr.height; ++y)
                UnpackIndices(&packed[y * stride], depth, ihdr.width, &picture.indices[y * width]);
            return true;
        }
        if (depth == 8) return DecodeRows(picture.indices.data(), width, ihdr.height);
        std::vector<std::uint8_t> row(stride);
        for (std::size_t y = 0; y < ihdr.height; ++y) {
            const int status = spng_decode_row(context, row.data(), row.size());
            if (status != 0 && status != SPNG_EOI) return RowsFailed(status, y, ihdr.height);
            UnpackIndices(row.data(), depth, ihdr.width, &picture.indices[y * width]);
            if (status == SPNG_EOI) return true;
        }
        return Refuse(SPNG_EINTERNAL);  // more rows than the header says: libspng never gives them
    }

    // The palette's alpha (tRNS) applied to the entries the pixels use; entries no pixel uses
    // say nothing.
    bool TakeIndexedAlpha(SourcePicture& picture) {
        spng_trns trns{};
        if (spng_get_trns(context_.get(), &trns) != 0) return true;
        const std::size_t entries = picture.palette.size() / 3;
        if (flatten_) {
            for (std::size_t i = 0; i < std::min<std::size_t>(trns.n_type3_entries, entries); ++i)
                for (int c = 0; c < 3; ++c)
                    picture.palette[3 * i + c] =
                        Blend(picture.palette[3 * i + c], trns.type3_alpha[i], (*flatten_)[c]);
            return true;
        }
        std::uint64_t uses[256] = {};
        for (std::uint8_t index : picture.indices) ++uses[index];
        int first = -1;
        bool several = false;
        for (std::uint32_t i = 0; i < trns.n_type3_entries; ++i) {
            const std::uint8_t entryAlpha = trns.type3_alpha[i];
            if (uses[i] == 0 || entryAlpha == 255) continue;
            if (entryAlpha != 0) picture.roundedAlpha += uses[i];
            if (entryAlpha >= threshold_) continue;
            if (first < 0)
                first = static_cast<int>(i);
            else
                several = true;
        }
        if (first < 0) return true;
        // A PI file has one transparent colour, and what is not shown has no colour to keep.
        if (several)
            for (std::uint8_t& index : picture.indices)
                if (index < trns.n_type3_entries && trns.type3_alpha[index] < threshold_)
                    index = static_cast<std::uint8_t>(first);
        picture.transparent = static_cast<std::uint16_t>(first);
        return true;
    }

    // Red, green, blue rows from red, green, blue, alpha ones, read a row at a time: opaque
    // pixels as they are, those below the threshold marked transparent, or all of them blended
    // onto the --flatten colour.
    bool ReadColoursWithAlpha(SourcePicture& picture) {
        spng_ctx* context = context_.get();
        if (!Ok(spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8,
                                  SPNG_DECODE_PROGRESSIVE | SPNG_DECODE_TRNS)))
            return false;
        const std::size_t width = static_cast<std::size_t>(picture.width);
        const std::uint32_t height = static_cast<std::uint32_t>(picture.height);
        picture.rgb.assign(3 * width * height, 0);
        if (!flatten_) picture.clear.assign(width * height, false);
        std::vector<std::uint8_t> row(4 * width);
        bool anyClear = false;
        for (std::uint32_t decoded = 0;; ++decoded) {
            spng_row_info info{};
            int status = spng_get_row_info(context, &info);
            if (status == SPNG_EOI) break;
            if (status == 0) status = spng_decode_row(context, row.data(), row.size());
            if (status != 0 && status != SPNG_EOI) return RowsFailed(status, decoded, height);
            // The row's last pixels come with SPNG_EOI.
            const int pass = interlaced_ ? info.pass : 6;
            const std::size_t line = std::size_t{info.row_num} * width;
            for (std::size_t x = kPassStart[pass]; x < width; x += kPassStep[pass]) {
                const std::uint8_t* in = &row[4 * x];
                std::uint8_t* out = &picture.rgb[3 * (line + x)];
                const std::uint8_t alpha = in[3];
                if (flatten_) {
                    for (int c = 0; c < 3; ++c) out[c] = Blend(in[c], alpha, (*flatten_)[c]);
                    continue;
                }
                if (alpha != 0 && alpha != 255) ++picture.roundedAlpha;
                std::copy_n(in, 3, out);
                if (alpha < threshold_) picture.clear[line + x] = anyClear = true;
            }
            if (status == SPNG_EOI) break;
        }
        if (!anyClear) {
            picture.clear.clear();
            return true;
        }
        // All of them take the colour of the first, so that they stay one colour.
        const std::size_t first = static_cast<std::size_t>(
            std::find(picture.clear.begin(), picture.clear.end(), true) - picture.clear.begin());
        const std::array<std::uint8_t, 3> colour{picture.rgb[3 * first], picture.rgb[3 * first + 1],
                                                 picture.rgb[3 * first + 2]};
        for (std::size_t i = first; i < picture.clear.size(); ++i)
            if (picture.clear[i]) std::copy(colour.begin(), colour.end(), &picture.rgb[3 * i]);
        return true;
    }

    // The oFFs, pHYs and text chunks, read by libspng with the rest of the file, as header
    // fields. A chunk libspng finds malformed or given twice has refused the file already.
    void TakeHeaderFields(const spng_ihdr& ihdr, SourcePicture& picture) {
        spng_ctx* context = context_.get();
        PngChunkValues values;
        values.height = ihdr.height;
        values.paletteEntries = picture.indexed ? picture.palette.size() / 3 : 0;
        spng_offs offs{};
        if (spng_get_offs(context, &offs) == 0)
            values.offset = PngChunkValues::Offset{offs.x, offs.y, offs.unit_specifier};
        spng_phys phys{};
        if (spng_get_phys(context, &phys) == 0)
            values.shape = PngChunkValues::Shape{phys.ppu_x, phys.ppu_y};
        std::uint32_t count = 0;
        if (spng_get_text(context, nullptr, &count) == 0 && count != 0) {
            std::vector<spng_text> texts(count);
            if (spng_get_text(context, texts.data(), &count) == 0) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    const spng_text& text = texts[i];
                    values.texts.push_back({text.keyword, text.type == SPNG_ITXT,
                                            std::string(text.text, text.length)});
                }
            }
        }
        PiFieldsFromPng fields = ReadPiFields(values);
        // libspng passes over an ancillary chunk it cannot read.
        if (stream_.chunks.offsets != 0 && !values.offset)
            fields.ignored.push_back("the PNG's oFFs chunk is damaged: left out");
        if (stream_.chunks.shapes != 0 && !values.shape)
            fields.ignored.push_back("the PNG's pHYs chunk is damaged: left out");
        // Of two positions or shapes, neither is more the picture's than the other.
        if (stream_.chunks.offsets > 1) {
            fields.x.reset();
            fields.y.reset();
            fields.ignored.push_back("the PNG has more than one oFFs chunk: all of them left out");
        }
        if (stream_.chunks.shapes > 1 && fields.aspect && !fields.fromPrivateText) {
            fields.aspect.reset();
            fields.ignored.push_back("the PNG has more than one pHYs chunk: all of them left out");
        }
        picture.x = fields.x;
        picture.y = fields.y;
        if (fields.comment) picture.comment = std::move(*fields.comment);
        picture.doubled = fields.doubled;
        if (!fields.doubled) picture.aspect = fields.aspect;
        picture.tag = fields.tag;
        picture.defaultPalette = fields.defaultPalette;
        if (picture.indexed) {
            picture.planes = fields.planes;
            picture.palette.insert(picture.palette.end(), fields.paletteTail.begin(),
                                   fields.paletteTail.end());
        }
        picture.ignored = std::move(fields.ignored);
    }

    // Red, green, blue rows, converted by libspng from every other colour type and depth.
    bool ReadColours(SourcePicture& picture) {
        if (!Ok(spng_decode_image(context_.get(), nullptr, 0, SPNG_FMT_RGB8,
                                  SPNG_DECODE_PROGRESSIVE | SPNG_DECODE_TRNS)))
            return false;
        const std::size_t stride = 3 * static_cast<std::size_t>(picture.width);
        picture.rgb.assign(stride * static_cast<std::size_t>(picture.height), 0);
        return DecodeRows(picture.rgb.data(), stride, static_cast<std::uint32_t>(picture.height));
    }

    // Each row decoded into its place in `rows` (for interlaced pictures, each pass's pixels
    // of it), in the order the file holds them.
    bool DecodeRows(std::uint8_t* rows, std::size_t stride, std::uint32_t height) {
        spng_ctx* context = context_.get();
        for (std::uint32_t decoded = 0;; ++decoded) {
            spng_row_info info{};
            int status = spng_get_row_info(context, &info);
            if (status == 0)
                status = spng_decode_row(context, rows + std::size_t{info.row_num} * stride, stride);
            if (status == SPNG_EOI) return true;
            if (status != 0) return RowsFailed(status, decoded, height);
        }
    }

    // Interlaced rows come in passes, so a count of them says little.
    bool RowsFailed(int status, std::size_t decoded, std::uint32_t height) {
        Refuse(status);
        if (stream_.ended && stream_.file->readError == 0 && !interlaced_)
            reason_ = "the PNG file ends before its picture does (after " + std::to_string(decoded) +
                      " of " + std::to_string(height) + " rows), so it is not encoded";
        return false;
    }

    bool Refuse(int status) {
        if (stream_.file->readError != 0)
            reason_ = ReadFailure(*stream_.file);
        else if (stream_.ended)
            reason_ = "the PNG file ends before its picture does, so it is not encoded";
        else
            reason_ = std::string("not a PNG file that can be read: ") + spng_strerror(status);
        return false;
    }

    bool Ok(int status) { return status == 0 || Refuse(status); }

    PngStream stream_;
    const std::optional<Rgb>& flatten_;
    int threshold_;
    std::string& reason_;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context_;
    bool interlaced_ = false;
};

}  // namespace

bool ReadPngInput(InputFile& file, const ShapeCheck& check, const PngAlphaChoice& alpha,
                  SourcePicture& picture, std::string& reason) {
    PngReading reading(file, alpha, reason);
    return reading.Read(check, picture);
}

}  // namespace mirelbok::pitool
