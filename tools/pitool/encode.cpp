// `pitool encode`: the input read as a stream into colour indices and a palette (reduced with
// libimagequant when it has more colours than the file can hold), its size and the memory the
// whole encode takes checked from its header first, then the library face's PI encoder writing
// straight into an atomic output file.
#include "tools/pitool/encode.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "mirelbok/pi.h"
#include "tools/pitool/atomic_file.h"
#include "tools/pitool/bmp_input.h"
#include "tools/pitool/encode_memory.h"
#include "tools/pitool/file_kind.h"
#include "tools/pitool/flatten.h"
#include "tools/pitool/gif_input.h"
#include "tools/pitool/halve_rows.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/memory_budget.h"
#include "tools/pitool/memory_cap.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/output_checks.h"
#include "tools/pitool/pi_input.h"
#include "tools/pitool/png_input.h"
#include "tools/pitool/png_metadata.h"
#include "tools/pitool/shift_jis.h"
#include "tools/pitool/source_picture.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {
namespace {

// A picture of colour indices as the file will hold it.
struct Indexed {
    int width = 0;
    int height = 0;                     // rows as shown
    int planes = 4;                     // 4 (16 colours) or 8 (256 colours)
    std::vector<std::uint8_t> pixels;   // width x height, top row first
    std::vector<std::uint8_t> palette;  // red, green, blue per index; missing entries are black
    std::optional<std::uint16_t> transparent;  // the input's transparent colour, as numbered here
};

// What the file's header is to say, from the command line and a PI input.
struct HeaderChoice {
    std::optional<std::int16_t> x, y;   // with both: a position block
    std::optional<std::uint16_t> transparent;
    std::array<std::uint8_t, 2> aspect{0, 0};
    bool halveRows = false;
    std::optional<std::array<std::uint8_t, 4>> tag;
    std::vector<std::uint8_t> comment;  // Shift-JIS bytes, without terminator
    bool defaultPalette = false;
    int effort = 1;
    bool renumber = false;
};

struct Failure {
    std::string file;
    std::string reason;
    int status = kExitFailure;
};

// Enough of the file's start to tell its kind and, for a PNG, to hold the size its header
// states: the signature and the header chunk up to its height.
constexpr std::size_t kHeadBytes = 24;

bool ParseInt(const std::string& text, long low, long high, long& value) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && at == end && value >= low && value <= high;
}

// Gives a buffer's memory back, for the stages that no longer need it.
void Release(std::vector<std::uint8_t>& bytes) { std::vector<std::uint8_t>().swap(bytes); }

// What the encode may do with a picture of `shape`, as the command line decides it.
EncodeWork WorkFor(const PictureShape& shape, const EncodeRequest& request) {
    EncodeWork work;
    work.effort = request.best ? 2 : 1;
    // An indexed picture keeps its plane count unless its indices need more or the options
    // say otherwise; matching the default palette may move 16 colours to 256.
    if (request.colours)
        work.planes = *request.colours == 16 ? 4 : 8;
    else
        work.planes = shape.indexed && shape.indexBits <= 4 && !request.defaultPalette ? 4 : 8;
    if (request.keepIndices) {
        work.recolour = false;
        work.quantize = false;
        return work;
    }
    if (shape.indexed) {
        // Indices beyond the colours asked for are reduced; without --colors every index fits.
        const bool mayReduce =
            request.colours && (std::uint64_t{1} << shape.indexBits) > std::uint64_t(*request.colours);
        work.recolour = mayReduce || request.defaultPalette;
        work.quantize = mayReduce && !request.defaultPalette;
    } else {
        work.quantize = !request.defaultPalette;
    }
    return work;
}

// The check every reader asks before it takes the picture's memory: the size a PI file holds,
// then the memory the whole encode takes against the cap, which files encoded on other threads
// share: the encode waits in `reservation` until its share fits beside theirs.
ShapeCheck CheckFor(const EncodeRequest& request, MemoryReservation& reservation) {
    return [&request, &reservation](const PictureShape& shape, std::string& reason) {
        reason = PictureSizeProblem(shape.width, shape.height);
        if (!reason.empty()) return false;
        const std::uint64_t need = EncodeMemoryNeeded(shape, WorkFor(shape, request));
        if (need <= request.memoryCap) {
            ReserveMemory(need, reservation);
            return true;
        }
        reason = "the picture is " + std::to_string(shape.width) + " x " +
                 std::to_string(shape.height) + ": encoding it takes up to " +
                 MemoryText(need, true) + ", more than pitool's memory limit of " +
                 MemoryText(request.memoryCap, false) + " (PITOOL_MEMORY_LIMIT sets another)";
        return false;
    };
}

// The face's top-down indices and colours, with the position, transparent colour, doubling
// and comment of the same decode, read as the file is.
bool ReadPi(InputFile& file, const ShapeCheck& check, SourcePicture& source, std::string& reason) {
    DecodedPi picture;
    const auto checkHeader = [&check](const mirelbok_pi_info& info, std::string& why) {
        PictureShape shape;
        shape.width = info.width;
        shape.height = info.height;
        shape.indexed = true;
        shape.indexBits = static_cast<int>(info.planes);
        shape.readerBytes = kPiReaderBytes;
        return check(shape, why);
    };
    if (!DecodePiInput(file, picture, reason, checkHeader)) return false;
    const mirelbok_pi_info& info = picture.info;
    if (!picture.report.complete) {
        reason = "the picture data ends early (" + std::to_string(picture.report.rows) + " of " +
                 std::to_string(info.height) + " rows), so it is not re-encoded";
        return false;
    }
    source.indexed = true;
    source.width = static_cast<int>(info.width);
    source.height = static_cast<int>(info.height);
    source.indices = std::move(picture.pixels);
    source.palette.assign(picture.palette, picture.palette + 3 * std::size_t{info.colours});
    source.x = info.x;
    source.y = info.y;
    if (info.transparent >= 0) source.transparent = static_cast<std::uint16_t>(info.transparent);
    source.doubled = info.doubled != 0;
    if (!source.doubled) source.aspect = std::array<std::uint8_t, 2>{info.aspect[0], info.aspect[1]};
    source.tag = std::array<std::uint8_t, 4>{info.tag[0], info.tag[1], info.tag[2], info.tag[3]};
    source.planes = static_cast<int>(info.planes);
    source.defaultPalette = info.default_palette != 0;
    source.comment = picture.comment;
    // The encoder adds the end-of-text mark itself.
    if (!source.comment.empty() && source.comment.back() == 0x1A) source.comment.pop_back();
    return true;
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// libimagequant takes the picture a row at a time, as red, green, blue, and opaque unless
// marked transparent: no copy of the whole picture with an alpha byte is made.
void RgbaRow(liq_color row[], int y, int width, void* user) {
    const auto& source = *static_cast<const SourcePicture*>(user);
    const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::uint8_t* rgb = source.rgb.data() + 3 * start;
    const bool marked = !source.clear.empty();
    for (int x = 0; x < width; ++x) {
        const std::uint8_t alpha = marked && source.clear[start + x] ? 0 : 255;
        row[x] = {rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], alpha};
    }
}

// The first transparent pixel, whose colour all of them hold; the end when there is none.
std::size_t FirstClear(const SourcePicture& source) {
    return static_cast<std::size_t>(std::find(source.clear.begin(), source.clear.end(), true) -
                                    source.clear.begin());
}

// After remapping: every transparent pixel on `clearIndex` and no other pixel on it, however
// the dithering spread the colours. An opaque pixel put there takes the nearest other colour.
void KeepClearApart(const SourcePicture& source, const liq_palette& palette, int clearIndex,
                    Indexed& picture) {
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (source.clear[i]) {
            picture.pixels[i] = static_cast<std::uint8_t>(clearIndex);
            continue;
        }
        if (picture.pixels[i] != clearIndex) continue;
        const std::uint8_t* rgb = &source.rgb[3 * i];
        long best = -1;
        for (unsigned e = 0; e < palette.count; ++e) {
            if (static_cast<int>(e) == clearIndex) continue;
            const long dr = palette.entries[e].r - rgb[0];
            const long dg = palette.entries[e].g - rgb[1];
            const long db = palette.entries[e].b - rgb[2];
            const long distance = dr * dr + dg * dg + db * db;
            if (best < 0 || distance < best) {
                best = distance;
                picture.pixels[i] = static_cast<std::uint8_t>(e);
            }
        }
    }
}

// Reduces red, green, blue pixels to `colours` colours.
bool Quantize(const SourcePicture& source, int colours, bool dither, Indexed& picture,
              std::string& reason) {
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    picture.transparent.reset();
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr) throw std::bad_alloc();
    liq_set_max_colors(attr.get(), colours);
    std::unique_ptr<liq_image, LiqDeleter> image(liq_image_create_custom(
        attr.get(), RgbaRow, const_cast<SourcePicture*>(&source), source.width, source.height, 0));
    // The transparent colour is one of the palette's from the start, so that it is never
    // merged with a colour that is shown.
    const std::size_t firstClear = FirstClear(source);
    const bool anyClear = firstClear < source.clear.size();
    if (image && anyClear) {
        const std::uint8_t* rgb = &source.rgb[3 * firstClear];
        liq_image_add_fixed_color(image.get(), liq_color{rgb[0], rgb[1], rgb[2], 0});
    }
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
        reason = "the colours cannot be reduced";
        return false;
    }
    std::unique_ptr<liq_result, LiqDeleter> result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    picture.pixels.resize(count);
    if (liq_write_remapped_image(result.get(), image.get(), picture.pixels.data(), count) != LIQ_OK) {
        reason = "the colours cannot be reduced";
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    picture.palette.clear();
    int clearIndex = -1;
    for (unsigned i = 0; i < palette->count; ++i) {
        picture.palette.push_back(palette->entries[i].r);
        picture.palette.push_back(palette->entries[i].g);
        picture.palette.push_back(palette->entries[i].b);
        if (anyClear && clearIndex < 0 && palette->entries[i].a == 0) clearIndex = static_cast<int>(i);
    }
    if (anyClear) {
        if (clearIndex < 0) {
            reason = "the colours cannot be reduced with a transparent colour kept apart";
            return false;
        }
        KeepClearApart(source, *palette, clearIndex, picture);
        picture.transparent = static_cast<std::uint16_t>(clearIndex);
    }
    return true;
}

// The picture's colours as a palette of their own, when there are at most `limit`; the
// transparent pixels count as one colour of their own, whatever colour they hold.
bool ExactColours(const SourcePicture& source, std::size_t limit, Indexed& picture) {
    constexpr std::uint32_t kClearKey = 1u << 24;  // above every red, green, blue
    const std::vector<std::uint8_t>& rgb = source.rgb;
    const bool marked = !source.clear.empty();
    std::map<std::uint32_t, std::uint8_t> index;
    picture.palette.clear();
    picture.transparent.reset();
    picture.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t key =
            marked && source.clear[i]
                ? kClearKey
                : (std::uint32_t{rgb[3 * i]} << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
        auto [at, added] = index.emplace(key, static_cast<std::uint8_t>(index.size()));
        if (added && key == kClearKey) picture.transparent = at->second;
        if (added) {
            if (index.size() > limit) return false;
            picture.palette.insert(picture.palette.end(), &rgb[3 * i], &rgb[3 * i] + 3);
        }
        picture.pixels[i] = at->second;
    }
    return true;
}

// An indexed picture's colours, one triple per pixel, in place of its indices, which are let
// go: the fitting stage then holds red, green, blue and new indices, never both sets of
// indices besides. The pixels of its transparent colour are marked, so that the colour keeps
// an index of its own.
void TakeAsRgb(SourcePicture& source) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(source.indices.size() * 3);
    for (std::uint8_t i : source.indices)
        for (int c = 0; c < 3; ++c)
            rgb.push_back(3u * i + c < source.palette.size() ? source.palette[3u * i + c] : 0);
    if (source.transparent) {
        const std::uint8_t key = static_cast<std::uint8_t>(*source.transparent & 0xFF);
        source.clear.assign(source.indices.size(), false);
        bool any = false;
        for (std::size_t p = 0; p < source.indices.size(); ++p)
            if (source.indices[p] == key) source.clear[p] = any = true;
        if (!any) source.clear.clear();
    }
    Release(source.indices);
    source.rgb = std::move(rgb);
    source.indexed = false;
}

// The colours a file that stores no palette shows, as the face reports them for the smallest
// such header: "Pi", no comment, mode 0x80 (no palette), aspect 0, 0, 8 planes, four reserved
// bytes, no extension area, 2 x 1 pixels.
std::array<std::uint8_t, 768> DefaultPalette() {
    static const std::uint8_t kHeader[] = {'P', 'i', 0, 0x80, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
    mirelbok_pi_info info;
    std::array<std::uint8_t, 768> palette{};
    if (mirelbok_pi_probe(kHeader, sizeof kHeader, &info) == MIRELBOK_OK)
        std::memcpy(palette.data(), info.palette, palette.size());
    return palette;
}

// Indices into the default palette for every colour, when all of them are among its first
// `limit` entries. Transparent pixels, whose colour is never shown, take the first entry that
// no other pixel uses, which becomes the transparent colour; false when every entry is used.
bool DefaultPaletteIndices(const SourcePicture& source, int limit, Indexed& picture) {
    const std::vector<std::uint8_t>& rgb = source.rgb;
    const bool marked = !source.clear.empty();
    const auto standard = DefaultPalette();
    std::map<std::uint32_t, int> index;
    for (int i = limit - 1; i >= 0; --i)
        index[(std::uint32_t{standard[3 * i]} << 16) | (standard[3 * i + 1] << 8) | standard[3 * i + 2]] = i;
    std::vector<bool> used(static_cast<std::size_t>(limit), false);
    picture.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (marked && source.clear[i]) continue;
        auto at = index.find((std::uint32_t{rgb[3 * i]} << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2]);
        if (at == index.end()) return false;
        picture.pixels[i] = static_cast<std::uint8_t>(at->second);
        used[static_cast<std::size_t>(at->second)] = true;
    }
    picture.transparent.reset();
    if (marked) {
        const auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) return false;
        const auto clearIndex = static_cast<std::uint8_t>(free - used.begin());
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            if (source.clear[i]) picture.pixels[i] = clearIndex;
        picture.transparent = clearIndex;
    }
    picture.palette.assign(standard.begin(), standard.begin() + 3 * limit);
    return true;
}

// The indices and palette the file will hold, made from `source`, whose pixels are taken over
// or let go (the memory cap counts on that). `ownIndices` tells whether the picture's indices
// are the input's own, which are kept unless asked otherwise; the colours of a true-colour
// picture can be numbered freely.
bool MakePicture(SourcePicture& source, const EncodeRequest& request, Indexed& picture,
                 bool& ownIndices, Failure& failure) {
    picture.width = source.width;
    picture.height = source.height;
    const std::string file = ShownInputName(request.input);
    auto refuse = [&](std::string reason) {
        failure = {file, std::move(reason), kExitFailure};
        return false;
    };
    if (request.defaultPalette && !(source.indexed && request.keepIndices)) {
        if (source.indexed) TakeAsRgb(source);
        const int planes = request.colours.value_or(0) == 256 ? 8 : 4;
        picture.planes = planes;
        bool matched = DefaultPaletteIndices(source, 1 << planes, picture);
        if (!matched && planes == 4 && !request.colours) {
            picture.planes = 8;
            matched = DefaultPaletteIndices(source, 256, picture);
        }
        Release(source.rgb);
        if (matched) return true;
        return refuse("--default-palette: the picture has colours that the default palette "
                      "of " + std::to_string(1 << planes) + " colours lacks");
    }
    if (source.indexed) {
        int used = source.indices.empty()
                       ? 1
                       : *std::max_element(source.indices.begin(), source.indices.end()) + 1;
        // The input's own transparent colour is one of its colours even where no pixel shows
        // it (GIF files often keep it last in their table).
        if (source.transparent && !request.transparent)
            used = std::max(used, static_cast<int>(*source.transparent) + 1);
        int fits = used <= 16 ? 16 : 256;
        // The input's own plane count, from a PI file or a PNG made of one, while its indices
        // fit it.
        if (source.planes && used <= (1 << *source.planes)) fits = 1 << *source.planes;
        const int colours = request.colours.value_or(fits);
        if (used <= colours) {
            picture.planes = colours == 16 ? 4 : 8;
            picture.pixels = std::move(source.indices);
            picture.palette = source.palette;
            picture.palette.resize(std::min<std::size_t>(picture.palette.size(), 3u * colours));
            picture.transparent = source.transparent;
            ownIndices = true;
            return true;
        }
        if (request.keepIndices)
            return refuse("the picture uses colour indices up to " + std::to_string(used - 1) +
                          ", more than " + std::to_string(colours) +
                          " colours hold, and --keep-indices forbids reducing them");
        TakeAsRgb(source);
        return MakePicture(source, request, picture, ownIndices, failure);
    }
    const int colours = request.colours.value_or(256);
    picture.planes = colours == 16 ? 4 : 8;
    bool made = false;
    if (!request.colours && ExactColours(source, 16, picture)) {
        picture.planes = 4;
        made = true;
    }
    if (!made) made = ExactColours(source, static_cast<std::size_t>(colours), picture);
    if (!made && request.keepIndices)
        return refuse("the picture has more than " + std::to_string(colours) +
                      " colours, and --keep-indices forbids reducing them");
    std::string reason;
    if (!made && !Quantize(source, colours, request.dither, picture, reason)) return refuse(reason);
    Release(source.rgb);
    source.clear = std::vector<bool>();
    return true;
}

enum class Kind { Png, Gif, Bmp, Pi, Unknown };

Kind KindOf(const std::vector<std::uint8_t>& head) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 8 && std::equal(png, png + 8, head.begin())) return Kind::Png;
    if (head.size() >= 4 && std::equal(head.begin(), head.begin() + 4, "GIF8")) return Kind::Gif;
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return Kind::Bmp;
    if (head.size() >= 2 && head[0] == 'P' && head[1] == 'i') return Kind::Pi;
    return Kind::Unknown;
}

// The output file as the face hands it over: begun at the first piece, so that nothing is
// made when the encode fails, and committed once the face reports success.
struct OutputWriting {
    const std::string* path = nullptr;
    bool toStandardOutput = false;      // else to the file at *path
    AtomicOutput output;
    bool begun = false;
    std::string reason;
};

int WritePiBytes(void* user, const std::uint8_t* bytes, std::size_t size) {
    auto& writing = *static_cast<OutputWriting*>(user);
    if (writing.toStandardOutput) return WriteStandardOutput({bytes, size}, writing.reason) ? 0 : 1;
    if (!writing.begun) {
        if (!BeginOutput(*writing.path, writing.output, writing.reason)) return 1;
        writing.begun = true;
    }
    return WriteOutput(writing.output, {bytes, size}, writing.reason) ? 0 : 1;
}

// Encodes `picture` with the header `choice` through the face into the file at
// request.output, or onto standard output piece by piece as the face hands them over. The
// picture's memory is freed before the file is committed.
bool EncodeFile(Indexed& picture, const HeaderChoice& choice, const EncodeRequest& request,
                Failure& failure) {
    // The face takes every colour the file holds; those the picture leaves out are black.
    std::vector<std::uint8_t> palette(3u << picture.planes, 0);
    std::copy_n(picture.palette.begin(), std::min(palette.size(), picture.palette.size()),
                palette.begin());
    mirelbok_pi_picture in{};
    in.width = static_cast<std::uint32_t>(picture.width);
    in.height = static_cast<std::uint32_t>(picture.height);
    in.planes = static_cast<std::uint32_t>(picture.planes);
    in.pixels = picture.pixels.data();
    in.stride = in.width;
    in.palette = palette.data();

    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.has_position = choice.x.has_value();
    options.x = choice.x.value_or(0);
    options.y = choice.y.value_or(0);
    options.transparent = choice.transparent ? *choice.transparent : -1;
    options.aspect[0] = choice.aspect[0];
    options.aspect[1] = choice.aspect[1];
    options.halve = choice.halveRows;
    options.has_tag = choice.tag.has_value();
    if (choice.tag) std::copy(choice.tag->begin(), choice.tag->end(), options.tag);
    if (!choice.comment.empty()) {
        options.comment = choice.comment.data();
        options.comment_size = choice.comment.size();
    }
    options.default_palette = choice.defaultPalette;
    options.renumber = choice.renumber;
    options.effort = choice.effort;

    OutputWriting writing;
    writing.path = &request.output;
    writing.toStandardOutput = IsStandardStream(request.output);
    char message[512];
    const std::int32_t status =
        mirelbok_pi_encode(&in, &options, WritePiBytes, &writing, message, sizeof message);
    if (status == MIRELBOK_WRITE_FAILED) {
        failure = {ShownOutputName(request.output), writing.reason, kExitFailure};
        return false;
    }
    if (status == MIRELBOK_NO_MEMORY) throw std::bad_alloc();
    if (status != MIRELBOK_OK) {
        failure = {ShownInputName(request.input), message, kExitFailure};
        return false;
    }
    Release(picture.pixels);
    if (writing.toStandardOutput) return true;
    if (!writing.begun && !BeginOutput(request.output, writing.output, writing.reason)) {
        failure = {ShownOutputName(request.output), writing.reason, kExitFailure};
        return false;
    }
    if (!CommitOutput(writing.output, writing.reason)) {
        failure = {ShownOutputName(request.output), writing.reason, kExitFailure};
        return false;
    }
    return true;
}

// The header's choices from the command line, or false with `reason` set, in the words of a
// usage error, when an option's value is wrong.
bool ChoiceFromOptions(const EncodeRequest& request, HeaderChoice& choice, std::string& reason) {
    if (request.colours && *request.colours != 16 && *request.colours != 256) {
        reason = "--colours (or --colors) must be 16 or 256, not " +
                 std::to_string(*request.colours);
        return false;
    }
    if (request.position) {
        const std::string& text = *request.position;
        const std::size_t comma = text.find(',');
        long x = 0, y = 0;
        if (comma == std::string::npos || !ParseInt(text.substr(0, comma), -32768, 32767, x) ||
            !ParseInt(text.substr(comma + 1), -32768, 32767, y)) {
            reason = "--position must be X,Y with whole numbers from -32768 to 32767, not \"" +
                     text + "\"";
            return false;
        }
        choice.x = static_cast<std::int16_t>(x);
        choice.y = static_cast<std::int16_t>(y);
    }
    if (request.aspect) {
        const std::string& text = *request.aspect;
        const std::size_t colon = text.find(':');
        long a = 0, b = 0;
        if (colon == std::string::npos || !ParseInt(text.substr(0, colon), 0, 255, a) ||
            !ParseInt(text.substr(colon + 1), 0, 255, b)) {
            reason = "--aspect must be A:B with whole numbers from 0 to 255, not \"" + text + "\"";
            return false;
        }
        choice.aspect = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    }
    if (request.halve && request.aspect && choice.aspect != std::array<std::uint8_t, 2>{2, 1}) {
        reason = "--halve stores every other row for the aspect pair 2:1 only";
        return false;
    }
    if (request.alphaThreshold < 1 || request.alphaThreshold > 255) {
        reason = "--alpha-threshold must be a whole number from 1 to 255, not " +
                 std::to_string(request.alphaThreshold);
        return false;
    }
    if (request.transparent && (*request.transparent < 0 || *request.transparent > 255)) {
        reason = "--transparent must be a colour index from 0 to 255, not " +
                 std::to_string(*request.transparent);
        return false;
    }
    if (request.comment) {
        std::string shiftJis;
        if (!Utf8ToShiftJis(*request.comment, shiftJis, reason)) {
            reason = "--comment: " + reason;
            return false;
        }
        choice.comment.assign(shiftJis.begin(), shiftJis.end());
    }
    choice.defaultPalette = request.defaultPalette;
    choice.effort = request.best ? 2 : 1;
    return true;
}

int Run(const EncodeRequest& request) {
    HeaderChoice choice;
    std::string reason;
    if (!ChoiceFromOptions(request, choice, reason)) {
        ReportUsageError(reason);
        return kExitUsage;
    }
    PngAlphaChoice alpha;
    alpha.threshold = request.alphaThreshold;
    if (request.flatten) {
        alpha.flatten = ParseColour(*request.flatten);
        if (!alpha.flatten) {
            ReportUsageError("--flatten must be a colour: #RRGGBB, #RGB or R,G,B with whole "
                             "numbers from 0 to 255");
            return kExitUsage;
        }
    }

    // Checked before the input is read, which may be a pipe that cannot be read again.
    if (IsStandardStream(request.output)) {
        reason = "no format for a picture written here: add --format pi";
        if (request.formatPi && StandardOutputTakesPictures(reason)) reason.clear();
        if (!reason.empty()) {
            ReportFailure(ShownOutputName(request.output), reason);
            return kExitUsage;
        }
    } else if (!request.formatPi && !HasPiName(request.output)) {
        ReportFailure(request.output, kNotPiNameReason);
        return kExitUsage;
    }

    // The input is read once, as a stream: its first bytes tell its kind, and its reader
    // checks the size its header states before it takes memory for the pixels.
    InputFile input;
    std::vector<std::uint8_t> head;
    if (!OpenInput(request.input, input, reason) || !LookAhead(input, kHeadBytes, head, reason)) {
        ReportFailure(ShownInputName(request.input), reason);
        return kExitFailure;
    }
    if (IsSameFile(input, request.output)) {
        ReportFailure(ShownOutputName(request.output), SameFileReason(ShownInputName(request.input)));
        return kExitFailure;
    }
    MemoryReservation reservation;
    const ShapeCheck check = CheckFor(request, reservation);
    SourcePicture source;
    std::uint32_t missingRows = 0;
    bool read = false;
    const Kind kind = KindOf(head);
    switch (kind) {
        case Kind::Png: read = ReadPngInput(input, check, alpha, source, reason); break;
        case Kind::Gif: read = ReadGifInput(input, check, source, reason); break;
        case Kind::Bmp: read = ReadBmpInput(input, check, source, missingRows, reason); break;
        case Kind::Pi: read = ReadPi(input, check, source, reason); break;
        case Kind::Unknown:
            // Standard input has no name to hand ImageMagick instead.
            reason = NotAKindReason(
                head, "a PNG, GIF, BMP or PI file",
                IsStandardStream(request.input)
                    ? std::string()
                    : "convert " + request.input + " png:- | pitool encode - " + request.output);
            break;
    }
    if (!read) {
        ReportFailure(ShownInputName(request.input), reason);
        return kExitFailure;
    }
    // A PI input keeps what its header says unless the command line says otherwise.
    if (!choice.x && source.x && (*source.x != 0 || *source.y != 0)) {
        choice.x = source.x;
        choice.y = source.y;
    }
    if (!request.comment) choice.comment = source.comment;
    if (!request.aspect && source.aspect) choice.aspect = *source.aspect;
    choice.tag = source.tag;
    const std::string shownInput = ShownInputName(request.input);
    // Rows are halved on the input's own pixels, before colours are reduced: dithering could
    // make two equal rows differ. The halved rows are then stored as they are, doubled.
    bool halved = false;
    if (request.halve || (source.doubled && !request.aspect)) {
        if (HalveRows(source, reason)) {
            halved = true;
            choice.aspect = {2, 1};
        } else if (request.halve || kind != Kind::Png) {
            ReportFailure(shownInput, reason);
            return kExitFailure;
        } else {
            // A PNG made from a doubled PI file whose rows were edited apart since: stored
            // at its own height, not doubled.
            source.ignored.push_back("the PNG asks for its rows to be halved, but " + reason +
                                     ": stored as it is");
        }
    }

    Indexed picture;
    Failure failure;
    bool ownIndices = false;
    if (!MakePicture(source, request, picture, ownIndices, failure)) {
        ReportFailure(failure.file, failure.reason);
        return failure.status;
    }
    // A file that stored no palette stores none again while its colours are still the default
    // palette's.
    if (source.defaultPalette && !request.defaultPalette && ownIndices) {
        const auto standard = DefaultPalette();
        const std::size_t bytes = 3u << picture.planes;
        std::vector<std::uint8_t> wanted(picture.palette);
        wanted.resize(bytes, 0);
        if (std::equal(wanted.begin(), wanted.end(), standard.begin()))
            choice.defaultPalette = true;
        else
            source.ignored.push_back("the input stored no palette, but its colours are no "
                                     "longer the default palette's: the palette is stored");
    }
    // The input's transparent colour, followed through any renumbering, unless the command
    // line names another.
    choice.transparent = picture.transparent;
    if (request.transparent) choice.transparent = static_cast<std::uint16_t>(*request.transparent);
    if (choice.transparent && *choice.transparent >= (1u << picture.planes)) {
        ReportFailure(ShownInputName(request.input), "--transparent " + std::to_string(*choice.transparent) +
                                         " is not one of the file's " +
                                         std::to_string(1 << picture.planes) + " colours");
        return kExitFailure;
    }
    choice.renumber = !choice.defaultPalette && (request.renumber || !ownIndices);
    // A PNG's comment that fitted the smallest header may not fit this one.
    const std::size_t beside = PiHeaderBytesBesideComment(
        choice.x.has_value(), choice.transparent.has_value(),
        choice.defaultPalette ? 0 : std::size_t{3} << picture.planes);
    if (kind == Kind::Png && !request.comment &&
        choice.comment.size() + beside > MIRELBOK_PI_PROBE_BYTES - 1) {
        source.ignored.push_back("the PNG's Comment text is " +
                                 std::to_string(choice.comment.size()) +
                                 " bytes as Shift-JIS, more than the " +
                                 std::to_string(MIRELBOK_PI_PROBE_BYTES - 1 - beside) +
                                 " this file's header holds beside the rest: left out");
        choice.comment.clear();
    }
    if (!EncodeFile(picture, choice, request, failure)) {
        ReportFailure(failure.file, failure.reason);
        return failure.status;
    }
    if (missingRows != 0)
        ReportWarning(ShownInputName(request.input), "the BMP file ends inside its rows: " +
                                         std::to_string(missingRows) + " of " +
                                         std::to_string(source.height) +
                                         " rows were missing or cut short and are written as "
                                         "zeros (colour 0, or black)");
    // What was left out of the input and how its alpha was rounded, said once the file is
    // there, like the warning below.
    for (const std::string& ignored : source.ignored) ReportWarning(shownInput, ignored);
    if (request.verbose && source.roundedAlpha != 0)
        ReportNote(shownInput, std::to_string(source.roundedAlpha) +
                                   (source.roundedAlpha == 1 ? " pixel was" : " pixels were") +
                                   " partly transparent: alpha below " +
                                   std::to_string(request.alphaThreshold) +
                                   " was made transparent, the rest opaque (--alpha-threshold, "
                                   "--flatten)");
    // Without --halve every stored row is shown twice: the picture, stored at its own height,
    // comes out twice as tall as it was. Said once the file is there, so that a refusal stays
    // the one line it is.
    if (choice.aspect == std::array<std::uint8_t, 2>{2, 1} && !halved)
        ReportWarning(ShownOutputName(request.output),
                      "--aspect 2:1 without --halve: every row is stored and shown twice, so "
                      "the picture will be shown twice as tall as it is (--halve stores every "
                      "other row instead)");
    return missingRows != 0 ? kExitIncomplete : kExitOk;
}

}  // namespace

int CheckEncodeOptions(const EncodeRequest& request) {
    HeaderChoice choice;
    std::string reason;
    if (!ChoiceFromOptions(request, choice, reason)) {
        ReportUsageError(reason, "pitool encode --help");
        return kExitUsage;
    }
    return kExitOk;
}

int RunEncode(const EncodeRequest& request) {
    try {
        return Run(request);
    } catch (const std::bad_alloc&) {
        ReportFailure(ShownInputName(request.input), "not enough memory to encode the picture");
        return kExitFailure;
    }
}

}  // namespace mirelbok::pitool
