// The encoder through the library face on pictures made from arbitrary bytes: each file it
// writes is decoded again and must give back every pixel's colour, the palette and the header
// fields asked for; an encode may be refused only for a reason the face documents.
//
// The input, read from the front (bytes past its end read as 0):
//   0-1   width code, big-endian, by its top two bits: width 1 + code % 16, 256 or 4097, or
//         4094 + code % 4 (widths 1 and 4097 are refused)
//   2-3   height code, by its top two bits: rows 1 + code % 16, 256 or 4096, or one below, at
//         or one above the most rows a file stores (32767, or 16383 stored rows when they are
//         shown twice); with halving, pairs of rows; never more than keep the picture within
//         kMaxPixels. Most pictures are small, where the fuzzer runs fastest.
//   4     bit 0: 8 planes (else 4); 1: halve; 2: renumber; 3: a position; 4: a transparent
//         colour; 5: the default palette; 6: a tag; 7: pixels as runs (else the bytes repeated)
//   5     bits 0-1: effort (% 3); 2-3: bytes of padding after each row; 4: also encode through
//         a write function; 5: the palette from the input (else made from byte 6)
//   6     low four bits: the fault to plant (1 to 7, below), others none
//   7-8   the aspect pair (ignored with halving, which stores 2, 1)
//   9-12  x, y; 13-14 transparent colour; 15-18 tag
//   19-20 comment code: below 0x8000 that many bytes (at most 255 of them from the input, then
//         repeated; letters when the input has ended), else two bytes short of the comment that
//         makes the longest header a reader takes, to one past it
//   then the comment's bytes, then the palette when bit 5 of byte 5 says so (3 x colours),
//   then the pixels: each byte an index (repeated to fill the picture), or with runs each pair
//   of bytes a count - 1 and an index. Indices are taken modulo the colour count.
// Planted faults, each refused where it applies: 1 halved rows that differ, 2 an odd number of
// halved rows, 3 an index past 16 colours, 4 a transparent colour past the palette, 5 zero bytes
// kept in the comment, 6 a used colour that is not the default palette's, 7 a comment beginning
// "DMY".
// Heights past 32767 rows, or past 16383 stored rows when the aspect pair is 2, 1, come from the
// codes themselves and are refused too.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/face_checks.h"
#include "fuzz/fuzz_input.h"
#include "mirelbok/pi.h"

using mirelbok::fuzzing::Check;

namespace {

// A picture's pixels: the encoder's time grows with them, and the row-pair, copy and colour
// paths are all reached well below this many.
constexpr std::uint32_t kMaxPixels = 65536;
constexpr std::uint32_t kMaxWidth = 4097;   // one past the format's 4096, to see it refused
constexpr std::uint32_t kMostRows = 32768;  // one past the format's 32767
constexpr std::uint32_t kMostDoubledRows = 16383;

// Reads the input from the front; past its end every byte is 0.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::uint16_t Word() {
        const unsigned high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    std::size_t Left() const { return size - std::min(at, size); }
    const std::uint8_t* Take(std::size_t count) {
        const std::uint8_t* from = data + std::min(at, size);
        at += std::min(count, Left());
        return from;
    }
};

enum Fault {
    kNoFault,
    kUnpairedRows,
    kOddHalvedRows,
    kIndexPastColours,
    kTransparentPastPalette,
    kZeroInComment,
    kNotTheDefaultColour,
    kCommentDmy,
};

struct Request {
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // rows given to the encoder
    std::uint32_t planes = 4;
    std::size_t stride = 0;
    std::vector<std::uint8_t> rows;  // stride x height, padding 0xFF
    std::vector<std::uint8_t> palette;
    mirelbok_pi_encode_options options{};
    std::vector<std::uint8_t> comment;
    bool throughWrite = false;
};

std::uint32_t Colours(const Request& request) {
    return 1u << request.planes;
}

// The colours a file without a palette shows, as the decoder gives them: the header of a
// default-palette file made of colour 0, which is black there.
std::array<std::uint8_t, 768> DefaultPalette() {
    const std::uint8_t pixels[2] = {0, 0};
    const std::uint8_t black[768] = {};
    const mirelbok_pi_picture picture{2, 1, 8, pixels, 2, black};
    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.default_palette = 1;
    std::uint8_t* file = nullptr;
    std::size_t size = 0;
    Check(mirelbok_pi_encode_to_memory(&picture, &options, &file, &size, nullptr, 0) == MIRELBOK_OK,
          "a black picture with the default palette is refused");
    mirelbok_pi_info info;
    Check(mirelbok_pi_probe(file, size, &info) == MIRELBOK_OK, "the default-palette file cannot be probed");
    mirelbok_free(file);
    std::array<std::uint8_t, 768> palette;
    std::memcpy(palette.data(), info.palette, 768);
    return palette;
}

const std::array<std::uint8_t, 768>& TheDefaultPalette() {
    static const std::array<std::uint8_t, 768> palette = DefaultPalette();
    return palette;
}

// The header's length as the format lays it out, without the comment: magic, the comment's
// 0x1A and zero, mode, aspect pair, planes, tag, the extension area's length and blocks, size,
// palette.
std::size_t HeaderLengthBesidesComment(const Request& request) {
    const mirelbok_pi_encode_options& options = request.options;
    return 2 + 2 + 1 + 2 + 1 + 4 + 2 + (options.has_position ? 5 : 0) + (options.transparent >= 0 ? 5 : 0) +
           4 + (options.default_palette ? 0 : 3 * Colours(request));
}

std::size_t HeaderLength(const Request& request) {
    return HeaderLengthBesidesComment(request) + request.comment.size();
}

// `longest`: the comment that gives the longest header a reader takes.
std::vector<std::uint8_t> MakeComment(Bytes& in, std::uint16_t code, Fault fault, std::size_t longest) {
    const std::size_t length = code < 0x8000 ? code : longest - 2 + code % 4;
    const std::size_t given = std::min<std::size_t>({length, 255, in.Left()});
    const std::uint8_t* from = in.Take(given);
    std::vector<std::uint8_t> comment(length);
    for (std::size_t i = 0; i < length; ++i)
        comment[i] = given ? from[i % given] : static_cast<std::uint8_t>('a' + i % 26);
    if (fault != kZeroInComment)
        std::replace(comment.begin(), comment.end(), std::uint8_t{0}, std::uint8_t{' '});
    if (fault == kCommentDmy && length >= 3)
        std::memcpy(comment.data(), "DMY", 3);
    else if (length >= 3 && std::memcmp(comment.data(), "DMY", 3) == 0)
        comment[0] = 'd';
    return comment;
}

std::vector<std::uint8_t> MakePalette(Bytes& in, std::uint32_t colours, bool fromInput, std::uint8_t seed) {
    std::vector<std::uint8_t> palette(3 * colours);
    if (fromInput) {
        const std::size_t given = std::min(palette.size(), in.Left());
        std::memcpy(palette.data(), in.Take(given), given);
        return palette;
    }
    // Distinct colours: each channel's step is odd, so 256 entries never repeat.
    for (std::uint32_t i = 0; i < colours; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i * 37 + seed);
        palette[3 * i + 1] = static_cast<std::uint8_t>(i * 91 + 3 * seed);
        palette[3 * i + 2] = static_cast<std::uint8_t>(i * 13 + 7 * seed);
    }
    return palette;
}

// `count` indices from the rest of the input, the bytes repeated or read as runs.
std::vector<std::uint8_t> MakeIndices(Bytes& in, std::size_t count, bool runs, std::uint32_t colours) {
    const std::size_t given = in.Left();
    const std::uint8_t* bytes = in.Take(given);
    std::vector<std::uint8_t> indices(count, 0);
    if (given == 0) return indices;
    if (!runs) {
        for (std::size_t i = 0; i < count; ++i)
            indices[i] = static_cast<std::uint8_t>(bytes[i % given] % colours);
        return indices;
    }
    const std::size_t pairs = std::max<std::size_t>(given / 2, 1);
    for (std::size_t i = 0, pair = 0; i < count; pair = (pair + 1) % pairs) {
        const std::size_t run = 1 + bytes[2 * pair % given];
        const auto index = static_cast<std::uint8_t>(bytes[(2 * pair + 1) % given] % colours);
        for (std::size_t k = 0; k < run && i < count; ++k) indices[i++] = index;
    }
    return indices;
}

Request MakeRequest(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    Request request;
    const std::uint16_t widthCode = in.Word();
    const std::uint16_t heightCode = in.Word();
    const std::uint8_t flags = in.Byte();
    const std::uint8_t more = in.Byte();
    const std::uint8_t faultByte = in.Byte();
    const unsigned faultCode = faultByte & 15u;
    const Fault fault = faultCode <= kCommentDmy ? static_cast<Fault>(faultCode) : kNoFault;
    mirelbok_pi_encode_options& options = request.options;
    mirelbok_pi_encode_defaults(&options);
    options.aspect[0] = in.Byte();
    options.aspect[1] = in.Byte();
    const auto x = static_cast<std::int16_t>(in.Word());
    const auto y = static_cast<std::int16_t>(in.Word());
    const std::uint16_t transparent = in.Word();
    std::uint8_t tag[4];
    for (std::uint8_t& b : tag) b = in.Byte();
    const std::uint16_t commentCode = in.Word();

    static constexpr std::uint32_t kWidths[3] = {16, 256, kMaxWidth};
    request.width =
        widthCode >> 14 == 3 ? kMaxWidth - 3 + widthCode % 4 : 1 + widthCode % kWidths[widthCode >> 14];
    request.planes = (flags & 1) ? 8 : 4;
    const std::uint32_t colours = Colours(request);
    const bool halve = (flags & 2) != 0;
    options.halve = halve;
    options.renumber = (flags & 4) != 0;
    if (flags & 8) {
        options.has_position = 1;
        options.x = x;
        options.y = y;
    }
    if (flags & 16) {
        options.transparent = fault == kTransparentPastPalette
                                  ? static_cast<std::int32_t>(colours + transparent % (0xFFFF - colours))
                                  : transparent % colours;
    }
    options.default_palette = (flags & 32) != 0;
    if (flags & 64) {
        options.has_tag = 1;
        std::memcpy(options.tag, tag, 4);
    }
    options.effort = (more & 3) % 3;
    request.throughWrite = (more & 16) != 0;

    const std::size_t longest = MIRELBOK_PI_PROBE_BYTES - 1 - HeaderLengthBesidesComment(request);
    request.comment = MakeComment(in, commentCode, fault, longest);
    options.comment = request.comment.empty() ? nullptr : request.comment.data();
    options.comment_size = request.comment.size();

    request.palette = MakePalette(in, colours, (more & 32) != 0, faultByte);
    if (options.default_palette)
        std::copy_n(TheDefaultPalette().begin(), request.palette.size(), request.palette.begin());

    // Halving takes rows in pairs: the stored rows are made, then each given twice.
    const std::uint32_t mostRows = std::min(kMostRows, kMaxPixels / request.width);
    static constexpr std::uint32_t kRows[3] = {16, 256, 4096};
    std::uint32_t stored;
    if (heightCode >> 14 == 3) {
        // Around the most rows a file stores: 16383 when they are shown twice, else 32767.
        const bool doubled = halve || (options.aspect[0] == 2 && options.aspect[1] == 1);
        const std::uint32_t limit = doubled ? kMostDoubledRows : kMostRows - 1;
        stored = std::min(limit - 1 + heightCode % 3, (halve ? mostRows / 2 : mostRows));
    } else {
        const std::uint32_t rows = std::min(mostRows, kRows[heightCode >> 14]);
        stored = 1 + heightCode % (halve ? std::max(rows / 2, 1u) : rows);
    }
    stored = std::max(stored, 1u);
    request.height = halve ? 2 * stored : stored;
    if (fault == kOddHalvedRows && halve && request.height < mostRows) request.height += 1;
    const std::vector<std::uint8_t> indices =
        MakeIndices(in, std::size_t{request.width} * stored, (flags & 128) != 0, colours);

    request.stride = request.width + ((more >> 2) & 3);
    // Padding an encoder must never read as pixels: no index of 16 colours, rare in 256.
    request.rows.assign(request.stride * request.height, 0xFF);
    for (std::uint32_t row = 0; row < request.height; ++row) {
        const std::uint32_t from = halve ? std::min(row / 2, stored - 1) : row;
        std::memcpy(request.rows.data() + row * request.stride,
                    indices.data() + std::size_t{from} * request.width, request.width);
    }
    const std::size_t spot = transparent % (std::size_t{request.width} * request.height);
    std::uint8_t& planted = request.rows[spot / request.width * request.stride + spot % request.width];
    if (fault == kUnpairedRows && halve) {
        std::uint8_t& second =
            request.rows[(spot / request.width | 1) % request.height * request.stride + spot % request.width];
        second = static_cast<std::uint8_t>((second + 1) % colours);
    }
    if (fault == kIndexPastColours && colours == 16) planted = static_cast<std::uint8_t>(16 + planted);
    if (fault == kNotTheDefaultColour && options.default_palette && planted < colours)
        request.palette[3 * planted] ^= 1;
    return request;
}

std::uint8_t At(const Request& request, std::uint32_t x, std::uint32_t y) {
    return request.rows[y * request.stride + x];
}

bool Doubled(const Request& request) {
    return request.options.halve || (request.options.aspect[0] == 2 && request.options.aspect[1] == 1);
}

MIRELBOK_NOT_STEERING bool RowsComeInPairs(const Request& request) {
    for (std::uint32_t y = 0; y + 1 < request.height; y += 2)
        if (std::memcmp(&request.rows[y * request.stride], &request.rows[(y + 1) * request.stride],
                        request.width) != 0)
            return false;
    return true;
}

// The colours the pixels use; false when one is past the palette.
MIRELBOK_NOT_STEERING bool UsedColours(const Request& request, std::vector<bool>& used) {
    used.assign(256, false);
    for (std::uint32_t y = 0; y < request.height; ++y)
        for (std::uint32_t x = 0; x < request.width; ++x) {
            if (At(request, x, y) >= Colours(request)) return false;
            used[At(request, x, y)] = true;
        }
    return true;
}

// Why the face must refuse the request, or null when it must write it. The comparisons with
// the limits are left to steer the fuzzer towards both sides of each.
const char* RefusalReason(const Request& request) {
    const mirelbok_pi_encode_options& options = request.options;
    const std::uint32_t colours = Colours(request);
    if (request.width < 2 || request.width > 4096) return "a width outside 2 to 4096";
    if (request.height > 32767) return "more than 32767 rows";
    if (options.halve && request.height % 2 != 0) return "an odd number of rows halved";
    if (options.halve && !RowsComeInPairs(request)) return "halved rows that differ";
    const std::uint32_t stored = options.halve ? request.height / 2 : request.height;
    if (Doubled(request) && stored > kMostDoubledRows) return "more than 16383 rows stored doubled";
    std::vector<bool> used;
    if (!UsedColours(request, used)) return "an index past the colours";
    if (options.transparent >= static_cast<std::int32_t>(colours))
        return "a transparent colour past the palette";
    if (std::find(request.comment.begin(), request.comment.end(), 0) != request.comment.end())
        return "a zero byte in the comment, which would end it";
    // A reader takes "DMY" after the magic for a block of its own.
    if (request.comment.size() >= 3 && std::memcmp(request.comment.data(), "DMY", 3) == 0)
        return "a comment beginning \"DMY\"";
    if (options.default_palette)
        for (std::uint32_t i = 0; i < colours; ++i)
            if (used[i] && std::memcmp(&request.palette[3 * i], &TheDefaultPalette()[3 * i], 3) != 0)
                return "a used colour that is not the default palette's";
    if (HeaderLength(request) > MIRELBOK_PI_PROBE_BYTES - 1) return "a header longer than a reader takes";
    return nullptr;
}

struct Collected {
    std::vector<std::uint8_t> file;
    int calls = 0;

    static int Write(void* user, const std::uint8_t* bytes, std::size_t size) {
        auto& collected = *static_cast<Collected*>(user);
        ++collected.calls;
        collected.file.insert(collected.file.end(), bytes, bytes + size);
        return 0;
    }
};

// The header fields the file must give back.
void CheckInfo(const Request& request, const mirelbok_pi_info& info, std::size_t fileSize) {
    const mirelbok_pi_encode_options& options = request.options;
    const bool doubled = Doubled(request);
    const std::uint32_t stored = options.halve ? request.height / 2 : request.height;
    Check(info.width == request.width, "the width is not the picture's");
    Check(info.stored_height == stored, "the stored rows are not the picture's, halved when asked");
    Check(info.height == (doubled ? 2 * stored : stored), "the height shown is not the one asked for");
    Check(info.planes == request.planes && info.colours == Colours(request),
          "the planes are not the picture's");
    Check(info.doubled == doubled, "doubling is not as asked");
    const std::uint8_t aspect[2] = {options.halve ? std::uint8_t{2} : options.aspect[0],
                                    options.halve ? std::uint8_t{1} : options.aspect[1]};
    Check(std::memcmp(info.aspect, aspect, 2) == 0, "the aspect pair is not the one asked for");
    Check(info.mode == (options.default_palette ? 0x80 : 0), "the mode byte is not as asked");
    Check(info.default_palette == options.default_palette, "the default palette is not as asked");
    static constexpr std::uint8_t kLibraryTag[4] = {'M', 'R', 'B', 'K'};  // the face's, unless asked
    Check(std::memcmp(info.tag, options.has_tag ? options.tag : kLibraryTag, 4) == 0,
          "the tag is not the one asked for");
    const std::int16_t x = options.has_position ? options.x : 0;
    const std::int16_t y = options.has_position ? options.y : 0;
    Check(info.x == x && info.y == y, "the position is not the one asked for");
    Check((info.transparent == -1) == (options.transparent == -1),
          "a transparent colour where none was asked, or none");
    Check(info.comment_size == request.comment.size() + 1 &&
              std::equal(request.comment.begin(), request.comment.end(), info.comment) &&
              info.comment[request.comment.size()] == 0x1A,
          "the comment is not the one given, ended by 0x1A");
    Check(info.header_size == HeaderLength(request) && info.header_size <= fileSize,
          "the header is not laid out as the format says");
}

// Every pixel shows its colour again. Without renumbering the indices are the same; with it,
// each index has one new index throughout, of the same colour, and the palette is the same
// colours in another order.
MIRELBOK_NOT_STEERING void CheckPixels(const Request& request, const mirelbok_pi_info& info,
                                       const std::vector<std::uint8_t>& decoded) {
    const std::uint32_t colours = Colours(request);
    const bool doubledOnRead = Doubled(request) && !request.options.halve;
    const std::uint8_t* palette = info.palette;
    std::array<int, 256> newIndex;
    newIndex.fill(-1);
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint32_t from = doubledOnRead ? y / 2 : y;
        for (std::uint32_t x = 0; x < request.width; ++x) {
            const std::uint8_t given = At(request, x, from);
            const std::uint8_t got = decoded[std::size_t{y} * request.width + x];
            Check(got < colours, "a pixel outside the palette");
            if (!request.options.renumber) Check(got == given, "a pixel's index differs from the picture's");
            if (newIndex[given] == -1) {
                Check(std::memcmp(palette + 3 * got, &request.palette[3 * given], 3) == 0,
                      "a pixel's colour differs from the picture's");
                newIndex[given] = got;
            }
            Check(newIndex[given] == got, "one index of the picture became two in the file");
        }
    }
    std::vector<bool> taken(colours, false);
    for (int index : newIndex) {
        if (index == -1) continue;
        Check(!taken[index], "two indices of the picture became one in the file");
        taken[index] = true;
    }

    if (request.options.default_palette) {
        Check(std::memcmp(palette, TheDefaultPalette().data(), 3 * colours) == 0,
              "a default-palette file shows other colours");
    } else if (!request.options.renumber) {
        Check(std::memcmp(palette, request.palette.data(), 3 * colours) == 0,
              "the palette is not the picture's");
    } else {
        std::vector<std::array<std::uint8_t, 3>> mine(colours), theirs(colours);
        for (std::uint32_t i = 0; i < colours; ++i) {
            std::memcpy(mine[i].data(), &request.palette[3 * i], 3);
            std::memcpy(theirs[i].data(), palette + 3 * i, 3);
        }
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        Check(mine == theirs, "the renumbered palette is not the picture's colours");
    }

    const std::int32_t transparent = request.options.transparent;
    if (transparent < 0) return;
    Check(info.transparent >= 0 && info.transparent < static_cast<std::int32_t>(colours),
          "the transparent colour is not an index of the palette");
    if (!request.options.renumber || request.options.default_palette)
        Check(info.transparent == transparent, "the transparent colour is not the one asked for");
    else if (newIndex[transparent] != -1)
        Check(info.transparent == newIndex[transparent], "the transparent colour did not follow its colour");
    else
        Check(std::memcmp(palette + 3 * info.transparent, &request.palette[3 * transparent], 3) == 0,
              "the transparent colour is not the colour asked for");
}

void CheckRoundTrip(const Request& request, const std::uint8_t* file, std::size_t size) {
    mirelbok_pi_info info;
    Check(mirelbok_pi_probe(file, size, &info) == MIRELBOK_OK, "the file written cannot be probed");
    CheckInfo(request, info, size);
    std::vector<std::uint8_t> pixels(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
    mirelbok_pi_report report;
    Check(mirelbok_pi_decode(file, size, nullptr, &image, &report) == MIRELBOK_OK,
          "the file written does not decode");
    Check(report.complete == 1 && report.rows == info.height && report.stored_rows == info.stored_height,
          "the file written ends before its picture");
    Check(std::memcmp(image.palette, info.palette, 768) == 0, "the decode's palette is not the header's");
    CheckPixels(request, info, pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Request request = MakeRequest(data, size);
    const mirelbok_pi_picture picture{request.width,       request.height, request.planes,
                                      request.rows.data(), request.stride, request.palette.data()};
    std::uint8_t* file = nullptr;
    std::size_t fileSize = 0;
    char message[256];
    const std::int32_t status =
        mirelbok_pi_encode_to_memory(&picture, &request.options, &file, &fileSize, message, sizeof message);
    const char* reason = RefusalReason(request);
    if (reason) {
        if (status != MIRELBOK_ENCODE_REFUSED) std::fprintf(stderr, "status %d for %s\n", status, reason);
        Check(status == MIRELBOK_ENCODE_REFUSED, "an encode the face must refuse is not refused");
        Check(file == nullptr && fileSize == 0, "a refused encode gives a file");
        Check(message[0] != '\0' && std::memchr(message, '\0', sizeof message),
              "a refusal without its reason");
    } else {
        if (status != MIRELBOK_OK) std::fprintf(stderr, "status %d: %s\n", status, message);
        Check(status == MIRELBOK_OK, "an encode the face documents as possible is refused");
        Check(message[0] == '\0', "a message for an encode that went well");
        CheckRoundTrip(request, file, fileSize);
    }
    if (request.throughWrite) {
        Collected collected;
        const std::int32_t written =
            mirelbok_pi_encode(&picture, &request.options, Collected::Write, &collected, nullptr, 0);
        Check(written == status, "the write function's encode and the memory's differ in status");
        Check(collected.file.size() == fileSize &&
                  (fileSize == 0 || std::memcmp(collected.file.data(), file, fileSize) == 0),
              "the write function's file and the memory's differ");
        if (status != MIRELBOK_OK) Check(collected.calls == 0, "a refused encode wrote");
    }
    mirelbok_free(file);
    return 0;
}
