// The gdk-pixbuf loader on arbitrary bytes, as GTK programs reach it: gdk-pixbuf loads the
// module this build made (the instrumented libpixbufloader-pi.so, through a loader cache that
// names it alone) and runs it on every path a host takes: gdk_pixbuf_get_file_info, which only
// wants the size; a GdkPixbufLoader fed in pieces whose sizes come from the input, found by
// its type name or by content; and gdk_pixbuf_new_from_file, the whole-file load. The loader
// must never crash the program, its sizes must be the face's, and the two loads must give the
// same pixels.
//
// The input is the PI file, whole, so that every seed is a plain PI file. Its last eight bytes
// also seed the piece sizes and whether the loader is made by type or left to sniff the data.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/face_checks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/piece_reader.h"
#include "mirelbok/pi.h"

using namespace mirelbok::fuzzing;

namespace {

// The pictures loaded whole, like pi_decode's limit: a 4 MB pixbuf at most. The loader takes
// up to 4096 x 16384 pixels, a quarter of a gigabyte at four bytes each, which would cost the
// fuzzer most of its speed on one code path; larger headers get the size question only, and
// the loader's tests hold the limit's edges.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;

// Made when the fuzzer starts, removed when it exits.
InputFile inputFile;

struct Choices {
    Random random;
    bool byType;  // gdk_pixbuf_loader_new_with_type("pi"), else gdk_pixbuf_loader_new()
};

Choices ChoicesOf(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 0xCBF29CE484222325u;
    for (std::size_t i = size > 8 ? size - 8 : 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3u;
    Choices choices{Random{seed}, false};
    choices.byType = (choices.random.Next() & 1) != 0;
    return choices;
}

// What the loader told its host while loading: every row is announced once, in order, inside
// the picture.
struct LoadWatch {
    int width = 0;
    int height = 0;
    int sizeCalls = 0;
    int preparedCalls = 0;
    int rowsAnnounced = 0;
};

void OnSizePrepared(GdkPixbufLoader*, int width, int height, gpointer user) {
    auto& watch = *static_cast<LoadWatch*>(user);
    ++watch.sizeCalls;
    watch.width = width;
    watch.height = height;
}

void OnAreaPrepared(GdkPixbufLoader*, gpointer user) { ++static_cast<LoadWatch*>(user)->preparedCalls; }

void OnAreaUpdated(GdkPixbufLoader*, int x, int y, int width, int height, gpointer user) {
    auto& watch = *static_cast<LoadWatch*>(user);
    Check(watch.preparedCalls == 1, "rows are announced before the pixbuf");
    Check(x == 0 && width == watch.width, "an announced area is not whole rows");
    Check(y == watch.rowsAnnounced && height > 0 && y + height <= watch.height,
          "announced rows are not the next ones, or lie outside the picture");
    watch.rowsAnnounced = y + height;
}

struct Loaded {
    GdkPixbuf* pixbuf = nullptr;
    GError* error = nullptr;
    ~Loaded() {
        g_clear_object(&pixbuf);
        g_clear_error(&error);
    }
};

// The loader fed the input in pieces, then closed; the pixbuf only if every call succeeded.
void LoadInPieces(const std::uint8_t* data, std::size_t size, Choices& choices, Loaded& loaded) {
    GdkPixbufLoader* loader = choices.byType ? gdk_pixbuf_loader_new_with_type("pi", &loaded.error)
                                             : gdk_pixbuf_loader_new();
    Check(loader != nullptr, "no loader of the type pi");
    LoadWatch watch;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &watch);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnAreaPrepared), &watch);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnAreaUpdated), &watch);
    bool ok = true;
    for (std::size_t at = 0; at < size && ok;) {
        const std::size_t piece = std::min(PieceSize(choices.random, 8192), size - at);
        ok = gdk_pixbuf_loader_write(loader, data + at, piece, &loaded.error);
        at += piece;
    }
    // A failed write has closed the loader already.
    if (ok) ok = gdk_pixbuf_loader_close(loader, &loaded.error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Check(watch.sizeCalls <= 1 && watch.preparedCalls <= 1, "the size or the pixbuf is announced twice");
    if (pixbuf != nullptr) {
        Check(gdk_pixbuf_get_width(pixbuf) == watch.width && gdk_pixbuf_get_height(pixbuf) == watch.height,
              "the pixbuf is not of the announced size");
        if (ok) Check(watch.rowsAnnounced == watch.height, "a finished load left rows unannounced");
    }
    if (ok && pixbuf != nullptr) loaded.pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
    if (!ok) Check(loaded.error != nullptr, "a failed load gives no error");
    g_object_unref(loader);
}

// Whether two pixbufs hold the same pixels, every channel of every one.
MIRELBOK_NOT_STEERING bool SamePixels(GdkPixbuf* a, GdkPixbuf* b) {
    if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) || gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    const std::size_t row = std::size_t(gdk_pixbuf_get_width(a)) * gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
        if (std::memcmp(gdk_pixbuf_read_pixels(a) + std::size_t(y) * gdk_pixbuf_get_rowstride(a),
                        gdk_pixbuf_read_pixels(b) + std::size_t(y) * gdk_pixbuf_get_rowstride(b), row) != 0)
            return false;
    return true;
}

// The face's INDEX8 decode of the same bytes, which the loaders' pictures must show.
struct FaceDecode {
    std::vector<std::uint8_t> indices;
    std::uint8_t palette[768] = {};
};

FaceDecode DecodeWithFace(const std::uint8_t* data, std::size_t size, const mirelbok_pi_info& info) {
    FaceDecode face;
    face.indices.resize(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, face.indices.data(), info.width, face.indices.size(), {}};
    mirelbok_pi_report report{};
    Check(mirelbok_pi_decode(data, size, nullptr, &image, &report) == MIRELBOK_OK,
          "the face does not decode a picture the loader gave");
    std::memcpy(face.palette, image.palette, sizeof face.palette);
    return face;
}

// The colour of every pixel is the face's palette entry for its index.
MIRELBOK_NOT_STEERING void CheckAgainstFace(GdkPixbuf* pixbuf, const FaceDecode& face, const mirelbok_pi_info& info) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::size_t y = 0; y < info.height; ++y) {
        const guint8* out = pixels + y * gdk_pixbuf_get_rowstride(pixbuf);
        for (std::size_t x = 0; x < info.width; ++x, out += channels) {
            const std::uint8_t* colour = face.palette + 3 * face.indices[y * info.width + x];
            // Byte by byte: memcmp is intercepted, and costs the fuzzer at every pixel.
            Check(out[0] == colour[0] && out[1] == colour[1] && out[2] == colour[2],
                  "the loader's pixels and the face's differ");
        }
    }
}

// A load that sniffs may find no loader at all: gdk-pixbuf goes by the type GLib guesses, and
// the MIME magic asks for more than a header does (a zero byte in the first 4 KiB). The PI
// loader itself says "unknown type" only for bytes that are no PI header.
bool NoLoaderFound(const Loaded& loaded) {
    return loaded.pixbuf == nullptr &&
           g_error_matches(loaded.error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // gdk-pixbuf reads its loader list and GLib its MIME database once, on first use: this
    // build's module and no other, and a MIME database that knows image/x-pi, by which
    // gdk-pixbuf picks the loader for a file or a loader that sniffs.
    g_setenv("GDK_PIXBUF_MODULE_FILE", MIRELBOK_FUZZ_GDK_LOADER_CACHE, TRUE);
    g_setenv("XDG_DATA_HOME", MIRELBOK_FUZZ_GDK_XDG_DATA_HOME, TRUE);
    // A critical warning is a misuse of GLib or gdk-pixbuf by the loader.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    // Load the module now, before the fuzzer counts the modules whose coverage it follows.
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pi", &error);
    if (loader == nullptr) InputFile::Fail("the PI loader is not in the loader cache");
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choices = ChoicesOf(data, size);
    mirelbok_pi_info info{};
    const bool header = mirelbok_pi_probe(data, size, &info) == MIRELBOK_OK;
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    const char* path = inputFile.Write(data, size);

    // The size question, which the loader answers from the header alone for every picture
    // with rows that it takes (4096 x 16384 pixels).
    int width = 0, height = 0;
    const GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path, &width, &height);
    if (format != nullptr) {
        Check(header, "gdk_pixbuf_get_file_info takes bytes the face's probe refuses");
        Check(width == int(info.width) && height == int(info.height), "the file info's size is not the header's");
    }
    if (header && pixels > kMaxPixels) return 0;

    Loaded pieces;
    LoadInPieces(data, size, choices, pieces);
    Loaded whole;
    whole.pixbuf = gdk_pixbuf_new_from_file(path, &whole.error);
    if (whole.pixbuf == nullptr) Check(whole.error != nullptr, "a failed file load gives no error");

    if (!header || info.height == 0) {
        Check(pieces.pixbuf == nullptr && whole.pixbuf == nullptr, "a picture from bytes the face refuses");
        return 0;
    }
    // The same file, the same guess: a host that gets the picture gets its size question answered.
    if (whole.pixbuf != nullptr) Check(format != nullptr, "no file info for a file that loads");
    Check(whole.pixbuf != nullptr || NoLoaderFound(whole), "no picture from the whole file, whose header the face takes");
    if (choices.byType)
        Check(pieces.pixbuf != nullptr, "no picture from the pieces, whose header the face takes");
    else
        Check(pieces.pixbuf != nullptr || NoLoaderFound(pieces), "no picture from the sniffed pieces");
    if (whole.pixbuf == nullptr && pieces.pixbuf == nullptr) return 0;
    const FaceDecode face = DecodeWithFace(data, size, info);
    for (GdkPixbuf* pixbuf : {whole.pixbuf, pieces.pixbuf}) {
        if (pixbuf == nullptr) continue;
        Check(gdk_pixbuf_get_width(pixbuf) == int(info.width) && gdk_pixbuf_get_height(pixbuf) == int(info.height),
              "the picture is not of the header's size");
        CheckAgainstFace(pixbuf, face, info);
    }
    if (whole.pixbuf != nullptr && pieces.pixbuf != nullptr)
        Check(SamePixels(whole.pixbuf, pieces.pixbuf), "the whole file and the pieces give other pixels");
    return 0;
}
