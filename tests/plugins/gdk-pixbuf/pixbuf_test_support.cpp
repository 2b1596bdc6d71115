// The gdk-pixbuf loader tests' shared parts: the environment that makes gdk-pixbuf use the
// loader of this build, the conformance cases as RGBA, comparisons and the chunked loader.
#include "tests/plugins/gdk-pixbuf/pixbuf_test_support.h"

#include <glib.h>
#include "mirelbok/pi.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace mirelbok::testing {

namespace fs = std::filesystem;

fs::path ConformanceFolder() { return MIRELBOK_GDK_CONFORMANCE_DIR; }
fs::path RegressionFolder() { return MIRELBOK_GDK_REGRESSION_DIR; }
fs::path SamplesFolder() { return MIRELBOK_GDK_SAMPLES_DIR; }

namespace {

// ctest runs the tests as separate processes side by side, so each has a folder of its own,
// removed when the process ends.
struct Scratch {
    fs::path path = fs::path(MIRELBOK_GDK_SCRATCH_DIR) / std::to_string(getpid());
    Scratch() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

fs::path ScratchFolder() {
    static const Scratch scratch;
    return scratch.path;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ConformanceNames() {
    std::vector<std::string> names;
    if (!fs::is_directory(ConformanceFolder())) return {""};
    for (const auto& entry : fs::directory_iterator(ConformanceFolder()))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

PixbufCase LoadCase(const std::string& name) {
    std::ifstream in(ConformanceFolder() / (name + ".json"));
    const nlohmann::json json = nlohmann::json::parse(in);
    PixbufCase result;
    result.name = name;
    result.file = ConformanceFolder() / json.at("file").get<std::string>();
    result.picture = json.at("expect") == "picture";
    if (!result.picture) return result;
    result.width = json.at("width");
    result.height = json.at("height");
    // A pixbuf has at least one row, so the loader refuses a picture of none.
    if (result.height == 0) {
        result.picture = false;
        return result;
    }
    const int colours = 1 << json.at("planes").get<int>();
    const std::string hex = json.at("palette");
    std::vector<std::uint8_t> palette;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        palette.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // The transparent colour is the low 8 bits of the stored value; one the picture's colours
    // cannot reach makes nothing clear, and the picture gets no alpha.
    const int transparent = json.at("transparent");
    const int clear = transparent >= 0 && (transparent & 0xFF) < colours ? transparent & 0xFF : -1;
    result.alpha = clear >= 0;
    Bytes raw = ReadFile(ConformanceFolder() / json.at("raw").get<std::string>());
    // The expected rows of a file cut short are the viewer's decoder's, which goes on with the
    // last bytes it read (and so may even finish the picture); the face ends where the data
    // does, and leaves colour 0 below the rows the data completed, as the face's own tests hold
    // it to. Only the number of rows is taken from the face.
    const Bytes file = ReadFile(result.file);
    std::vector<std::uint8_t> indices(raw.size());
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, indices.data(),
                            static_cast<std::size_t>(result.width), indices.size(), {}};
    mirelbok_pi_report report{};
    if (mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, &report) == MIRELBOK_OK &&
        !report.complete)
        std::fill(raw.begin() + std::size_t{report.rows} * result.width, raw.end(), 0);
    for (const std::uint8_t index : raw) {
        result.rgba.insert(result.rgba.end(), palette.begin() + 3 * index,
                           palette.begin() + 3 * index + 3);
        result.rgba.push_back(index == clear ? 0 : 0xFF);
    }
    return result;
}

std::vector<std::uint8_t> RgbaOf(const GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            rgba.insert(rgba.end(), row + x * channels, row + x * channels + 3);
            rgba.push_back(channels == 4 ? row[x * channels + 3] : 0xFF);
        }
    }
    return rgba;
}

::testing::AssertionResult SamePicture(const GdkPixbuf* pixbuf, const PixbufCase& expected,
                                       int first, int count) {
    if (pixbuf == nullptr) return ::testing::AssertionFailure() << "no pixbuf";
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (width != expected.width || height != expected.height)
        return ::testing::AssertionFailure() << "the pixbuf is " << width << " x " << height
                                             << ", not " << expected.width << " x "
                                             << expected.height;
    if ((gdk_pixbuf_get_has_alpha(pixbuf) != FALSE) != expected.alpha)
        return ::testing::AssertionFailure()
               << (expected.alpha ? "the pixbuf has no alpha" : "the pixbuf has alpha");
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return ::testing::AssertionFailure() << "the pixbuf is not 8-bit RGB";
    const std::vector<std::uint8_t> actual = RgbaOf(pixbuf);
    const int last = count < 0 ? height : std::min(height, first + count);
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            if (!std::equal(actual.begin() + at, actual.begin() + at + 4, expected.rgba.begin() + at)) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "pixel %d, %d is %02x%02x%02x/%02x, not %02x%02x%02x/%02x", x, y,
                              actual[at], actual[at + 1], actual[at + 2], actual[at + 3],
                              expected.rgba[at], expected.rgba[at + 1], expected.rgba[at + 2],
                              expected.rgba[at + 3]);
                return ::testing::AssertionFailure() << text;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

struct LoadWatch {
    ChunkedLoad* load;
    const PixbufCase* expected;
    GdkPixbufLoader* loader;
};

void OnSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    ++watch->load->sizeCalls;
    watch->load->announcedWidth = width;
    watch->load->announcedHeight = height;
}

void OnAreaPrepared(GdkPixbufLoader* loader, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    ++watch->load->preparedCalls;
    const GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    watch->load->updatedRows.assign(pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0, 0);
}

void OnAreaUpdated(GdkPixbufLoader* loader, int x, int y, int width, int height, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    ChunkedLoad& load = *watch->load;
    const GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    std::ostringstream area;
    area << "area " << x << ", " << y << ", " << width << " x " << height;
    if (pixbuf == nullptr || x != 0 || width != gdk_pixbuf_get_width(pixbuf) || y < 0 ||
        height <= 0 || y + height > static_cast<int>(load.updatedRows.size())) {
        if (load.badUpdate.empty()) load.badUpdate = area.str() + " is not a band of whole rows";
        return;
    }
    for (int row = y; row < y + height; ++row) ++load.updatedRows[row];
    if (watch->expected != nullptr && load.badUpdate.empty()) {
        const auto same = SamePicture(pixbuf, *watch->expected, y, height);
        if (!same) load.badUpdate = area.str() + ": " + same.message();
    }
}

}  // namespace

ChunkedLoad::~ChunkedLoad() {
    g_clear_error(&error);
    g_clear_object(&pixbuf);
}

void LoadInChunks(const Bytes& bytes, std::size_t chunk, ChunkedLoad& load,
                  const PixbufCase* expected, const char* mimeType) {
    GdkPixbufLoader* loader = nullptr;
    if (mimeType != nullptr) {
        loader = gdk_pixbuf_loader_new_with_mime_type(mimeType, &load.error);
        if (loader == nullptr) {
            load.writesOk = false;
            return;
        }
    } else {
        loader = gdk_pixbuf_loader_new();
    }
    LoadWatch watch{&load, expected, loader};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &watch);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnAreaPrepared), &watch);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnAreaUpdated), &watch);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t size = std::min(chunk, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader, bytes.data() + at, size, &load.error)) {
            load.writesOk = false;
            break;
        }
    }
    // A failed write has closed the loader already.
    if (load.writesOk) load.closeOk = gdk_pixbuf_loader_close(loader, &load.error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) load.pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
    g_object_unref(loader);
}

std::string TestNameOf(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name.empty() ? "missing" : name;
}

}  // namespace mirelbok::testing

// gdk-pixbuf reads its loader list and GLib its MIME database once, on first use, so both are
// pointed at this build's before any test runs: the loader cache that gdk-pixbuf-query-loaders
// wrote for the module built here, and a data folder whose MIME database knows image/x-pi (on
// Debian gdk-pixbuf picks a loader by the MIME type GLib guesses, not by its own signatures).
int main(int argc, char** argv) {
    g_setenv("GDK_PIXBUF_MODULE_FILE", MIRELBOK_GDK_LOADER_CACHE, TRUE);
    g_setenv("XDG_DATA_HOME", MIRELBOK_GDK_XDG_DATA_HOME, TRUE);
    // A critical warning is a misuse of GLib or gdk-pixbuf, by the loader or by a test.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
