// What the gdk-pixbuf loader's tests share: gdk-pixbuf pointed at the loader built here (and at
// a MIME database that knows image/x-pi), the conformance cases with the RGB(A) pixels each
// must give, pixbuf comparisons, and a GdkPixbufLoader fed in chunks that checks every area it
// announces as it announces it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelbok::testing {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path ConformanceFolder();
std::filesystem::path RegressionFolder();
std::filesystem::path SamplesFolder();
// A folder of the build tree for the files a test process writes, removed when it ends.
std::filesystem::path ScratchFolder();

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// One conformance case with what the loader must give: each pixel the RGB of its palette
// entry, alpha 0 for the transparent colour (when the picture can hold it) and 255 elsewhere.
struct PixbufCase {
    std::string name;
    std::filesystem::path file;
    bool picture = false;        // false: a file the loader must refuse (one of no rows too)
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> rgba;  // width x height x 4, top row first
};

std::vector<std::string> ConformanceNames();
PixbufCase LoadCase(const std::string& name);

// Whether `pixbuf` is the case's picture; the first difference otherwise. Rows from `first`,
// `count` of them (-1: all).
::testing::AssertionResult SamePicture(const GdkPixbuf* pixbuf, const PixbufCase& expected,
                                       int first = 0, int count = -1);

// The RGBA bytes of a pixbuf with 3 or 4 channels (alpha 255 without one).
std::vector<std::uint8_t> RgbaOf(const GdkPixbuf* pixbuf);

// A GdkPixbufLoader for image/x-pi fed `bytes` in chunks of `chunk`.
struct ChunkedLoad {
    bool writesOk = true;         // every write was accepted
    bool closeOk = false;
    GError* error = nullptr;      // the first failure's
    GdkPixbuf* pixbuf = nullptr;  // the loader's picture, a reference of our own; may be null
    int sizeCalls = 0;
    int preparedCalls = 0;
    int announcedWidth = 0, announcedHeight = 0;
    std::vector<int> updatedRows;  // how often each row was announced
    std::string badUpdate;         // the first announced area that differed from `expected`
    ~ChunkedLoad();
};

// `expected`, when given, is checked against every area the loader announces at the moment it
// is announced. `mimeType` null: the loader finds the type from the bytes.
void LoadInChunks(const Bytes& bytes, std::size_t chunk, ChunkedLoad& load,
                  const PixbufCase* expected = nullptr, const char* mimeType = "image/x-pi");

// A name usable as a test name.
std::string TestNameOf(const std::string& text);

}  // namespace mirelbok::testing
