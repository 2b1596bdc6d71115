// The PI file around the pixel stream: magic, comment, mode, aspect pair, planes, the
// writer's tag, the extension blocks, size and palette, checked before anything is written.
#include "encoder/pi_encoder.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "decoder/pi_header.h"
#include "encoder/palette_order.h"
#include "encoder/pixel_source.h"
#include "encoder/stream_encoder.h"

namespace mirelbok {
namespace {

void PutWord(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Everything before the pixel stream.
std::vector<std::uint8_t> Header(const PiEncodeOptions& options, const PiPicture& picture,
                                 int storedHeight, bool doubled,
                                 const std::vector<std::uint8_t>& palette,
                                 std::optional<std::uint16_t> transparent) {
    std::vector<std::uint8_t> out;
    // All of it at once: the magic, comment, its two ends, mode, aspect, planes, tag, the
    // extension's length and blocks, size and palette.
    out.reserve(2 + options.comment.size() + 2 + 1 + 2 + 1 + 4 + 2 + 10 + 4 + palette.size());
    out.push_back('P');
    out.push_back('i');
    out.insert(out.end(), options.comment.begin(), options.comment.end());
    out.push_back(0x1A);  // ends the comment for a reader that types the file out
    out.push_back(0);
    out.push_back(options.defaultPalette ? 0x80 : 0x00);
    if (doubled) {
        out.push_back(2);
        out.push_back(1);
    } else {
        out.push_back(options.aspect[0]);
        out.push_back(options.aspect[1]);
    }
    out.push_back(static_cast<std::uint8_t>(picture.planes));
    out.insert(out.end(), options.tag.begin(), options.tag.end());
    std::vector<std::uint8_t> extension;
    if (options.x) {
        extension.push_back(1);
        PutWord(extension, static_cast<std::uint16_t>(*options.x));
        PutWord(extension, static_cast<std::uint16_t>(*options.y));
    }
    if (transparent) {
        extension.push_back(2);
        PutWord(extension, 0);
        PutWord(extension, *transparent);
    }
    PutWord(out, static_cast<unsigned>(extension.size()));
    out.insert(out.end(), extension.begin(), extension.end());
    PutWord(out, static_cast<unsigned>(picture.width));
    PutWord(out, static_cast<unsigned>(storedHeight));
    if (!options.defaultPalette) out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

// Bytes held while the numbering is chosen, besides the tally: the search's links between
// colours (at most two per tally entry, in growing vectors) and its counts, with room to spare
// for its small lists.
constexpr std::uint64_t kNumberingSearchBytes = 2 * 1024 * 1024;

}  // namespace

std::uint64_t PiEncodeMemoryBound(int width, int height, int planes, int effort) {
    width = std::max(width, 2);
    height = std::max(height, 1);
    planes = planes == 4 ? 4 : 8;
    effort = std::clamp(effort, 0, 2);
    // The header is built once to check its length and once for the file, which then grows
    // once to take the stream: at most three headers' bytes besides the one in the file.
    const std::uint64_t headers = 3 * std::uint64_t{kInputBufferSize};
    const std::uint64_t file = kInputBufferSize + encoder::PixelStreamBytesBound(width, height, planes);
    const std::uint64_t encode = encoder::PixelStreamWorkBytes(width, height, planes, effort) + file;
    // Renumbering first measures a quick stream and tallies its colour codes.
    const std::uint64_t numbering = encoder::PixelStreamWorkBytes(width, height, planes, 0) +
                                    encoder::ColourCodeTally::kMaxBytes + kNumberingSearchBytes;
    const std::uint64_t small = 16 * 1024;  // the palettes, colour counts, numbering and error text
    return std::max(encode, numbering) + headers + small;
}

std::array<std::uint8_t, 768> DefaultPiPalette() {
    std::array<std::uint8_t, 768> triples{};
    BuildDefaultPalette(triples.data());
    return triples;
}

bool EncodePi(const PiPicture& picture, const PiEncodeOptions& options,
              std::vector<std::uint8_t>& file, std::string& error, PiEncodeStats* stats) {
    file.clear();
    if (picture.planes != 4 && picture.planes != 8) {
        error = "the plane count must be 4 or 8";
        return false;
    }
    const unsigned colours = 1u << picture.planes;
    if (picture.width < 2 || picture.width > kMaxPiWidth) {
        error = "the width is " + std::to_string(picture.width) + "; a PI file holds 2 to " +
                std::to_string(kMaxPiWidth) + " pixels per row";
        return false;
    }
    const std::size_t pixelCount = static_cast<std::size_t>(picture.width) *
                                   static_cast<std::size_t>(std::max(picture.height, 0));
    if (picture.pixels.size() != pixelCount) {
        error = "the picture holds " + std::to_string(picture.pixels.size()) +
                " pixels where its size needs " + std::to_string(pixelCount);
        return false;
    }
    const bool doubled = options.halveRows || (options.aspect[0] == 2 && options.aspect[1] == 1);
    int storedHeight = picture.height;
    if (options.halveRows) {
        if (picture.height % 2 != 0) {
            error = "the picture's " + std::to_string(picture.height) +
                    " rows cannot be halved: the number of rows is odd";
            return false;
        }
        const std::size_t w = static_cast<std::size_t>(picture.width);
        for (int row = 0; row < picture.height; row += 2) {
            const auto top = picture.pixels.begin() + static_cast<std::ptrdiff_t>(row * w);
            if (!std::equal(top, top + static_cast<std::ptrdiff_t>(w),
                            top + static_cast<std::ptrdiff_t>(w))) {
                error = "the picture's rows cannot be halved: rows " + std::to_string(row) +
                        " and " + std::to_string(row + 1) + " differ";
                return false;
            }
        }
        storedHeight = picture.height / 2;
    }
    const int maxHeight = doubled ? kMaxDoubledPiHeight : kMaxPiHeight;
    if (storedHeight < 1 || storedHeight > maxHeight) {
        error = "the height is " + std::to_string(storedHeight) + " stored rows; a PI file " +
                (doubled ? "with doubled rows " : "") + "holds 1 to " +
                std::to_string(maxHeight);
        return false;
    }
    std::vector<bool> used(256, false);
    for (std::uint8_t index : picture.pixels) {
        if (index >= colours) {
            error = "colour index " + std::to_string(index) + " does not fit " +
                    std::to_string(picture.planes) + " planes (" + std::to_string(colours) +
                    " colours)";
            return false;
        }
        used[index] = true;
    }
    if (picture.palette.size() > 3 * colours) {
        error = "the palette has more than " + std::to_string(colours) + " colours";
        return false;
    }
    std::vector<std::uint8_t> palette(picture.palette);
    palette.resize(3 * colours, 0);
    if (options.defaultPalette) {
        const auto standard = DefaultPiPalette();
        for (unsigned i = 0; i < colours; ++i) {
            if (used[i] && !std::equal(&palette[3 * i], &palette[3 * i] + 3, &standard[3 * i])) {
                error = "colour " + std::to_string(i) +
                        " is not the default palette's, so the palette must be stored";
                return false;
            }
        }
    }
    if (options.transparent && *options.transparent >= colours) {
        error = "the transparent colour " + std::to_string(*options.transparent) +
                " is not one of the picture's " + std::to_string(colours) + " colours";
        return false;
    }
    if (options.x.has_value() != options.y.has_value()) {
        error = "a position needs both x and y";
        return false;
    }
    if (std::find(options.comment.begin(), options.comment.end(), 0) != options.comment.end()) {
        error = "the comment cannot hold a zero byte, which ends it";
        return false;
    }
    if (options.comment.size() >= 3 && options.comment[0] == 'D' && options.comment[1] == 'M' &&
        options.comment[2] == 'Y') {
        error = "the comment cannot begin with \"DMY\", which readers take for a block of "
                "their own";
        return false;
    }

    // The decoder reads the header out of its first fill and needs the stream to begin
    // inside it. Renumbering changes the header's bytes but not its length.
    if (const std::size_t length =
            Header(options, picture, storedHeight, doubled, palette, options.transparent).size();
        length >= kInputBufferSize) {
        error = "the comment is too long: the header would take " + std::to_string(length) +
                " bytes, and a reader takes at most " + std::to_string(kInputBufferSize - 1);
        return false;
    }

    // The stream reads the picture where it is: halving skips every other row, renumbering
    // goes through the new numbers.
    encoder::PixelSource source;
    source.rows = picture.pixels.data();
    source.width = picture.width;
    source.stride = static_cast<std::size_t>(picture.width) * (options.halveRows ? 2 : 1);
    source.height = storedHeight;
    std::optional<std::uint16_t> transparent = options.transparent;
    std::vector<std::uint8_t> newIndex;

    encoder::StreamResult stream;
    try {
        if (options.renumber && !options.defaultPalette) {
            // The numbering is chosen from the colour codes of a quick first stream; the
            // parse of the renumbered picture then follows the new codes' costs.
            std::vector<std::uint64_t> counts(colours, 0);
            for (int row = 0; row < storedHeight; ++row) {
                const std::uint8_t* pixels = source.rows + static_cast<std::size_t>(row) * source.stride;
                for (int x = 0; x < picture.width; ++x) ++counts[pixels[x]];
            }
            {
                encoder::ColourCodeTally codes;
                encoder::EncodePixelStream(source, picture.planes, 0, nullptr, &codes);
                newIndex = encoder::ChooseColourOrder(codes, counts, palette, picture.planes, options.effort);
            }
            source.newIndex = newIndex.data();
            std::vector<std::uint8_t> renumbered(palette.size());
            for (unsigned i = 0; i < colours; ++i)
                std::copy_n(&palette[3 * i], 3, &renumbered[3u * newIndex[i]]);
            palette = std::move(renumbered);
            if (transparent) transparent = newIndex[*transparent];
        }
        file = Header(options, picture, storedHeight, doubled, palette, transparent);
        if (stats) stats->headerBytes = file.size();
        stream = encoder::EncodePixelStream(source, picture.planes, options.effort, &file);
    } catch (const std::bad_alloc&) {
        file = {};
        error = "not enough memory to encode the picture";
        return false;
    } catch (const std::exception& fault) {
        file = {};
        error = std::string("the encoder failed: ") + fault.what();
        return false;
    }

    if (stats) {
        stats->streamBits = stream.bits;
        stats->fillA = stream.fillA;
        stats->fillB = stream.fillB;
        stats->copies = stream.copies;
        stats->copyBits = stream.copyBits;
        stats->runPairs = stream.runPairs;
        stats->rankBits = stream.rankBits;
        stats->newIndex = newIndex;
    }
    return true;
}

}  // namespace mirelbok
