// mirelbok_bench_set: the steps of making the benchmark's picture set that need the project's
// code or libspng and giflib; bench/run calls it for every picture.
//
//   mirelbok_bench_set synthetic flat|noise WIDTH HEIGHT COLOURS OUT.png
//   mirelbok_bench_set doubled IN.pi OUT.png
//   mirelbok_bench_set formats IN.pi OUT.png OUT.gif
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/indexed_picture.h"
#include "bench/whole_file.h"
#include "bench/writers.h"

namespace {

using namespace mirelbok::bench;

constexpr int kUsage = 2;
constexpr int kFailure = 1;

int Usage() {
    std::fprintf(stderr,
                 "usage: mirelbok_bench_set synthetic flat|noise WIDTH HEIGHT 16|256 OUT.png\n"
                 "       mirelbok_bench_set doubled IN.pi OUT.png\n"
                 "       mirelbok_bench_set formats IN.pi OUT.png OUT.gif\n");
    return kUsage;
}

int Fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "mirelbok_bench_set: %s: %s\n", file.c_str(), reason.c_str());
    return kFailure;
}

bool ParseSize(const char* text, int low, int high, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(text, &used);
        return text[used] == '\0' && value >= low && value <= high;
    } catch (const std::exception&) {
        return false;
    }
}

int Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string error;
    return WriteWholeFile(path, bytes, error) ? 0 : Fail(path, error);
}

// Pictures made by code, at the two ends of what the PI coder meets: one colour everywhere
// (the stream is almost all long copies) and independent random indices (no copy pays, and
// every pair is a colour run with long rank codes). The noise comes from a fixed seed, so the
// same set is made every time; the palette's colours are all different and none is grey, so
// that optipng keeps the file indexed.
int Synthetic(const std::string& kind, int width, int height, int colours, const std::string& out) {
    IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.planes = colours == 16 ? 4 : 8;
    for (int i = 0; i < colours; ++i) {
        picture.palette.push_back(static_cast<std::uint8_t>(i * 67));
        picture.palette.push_back(static_cast<std::uint8_t>(i * 151 + 85));
        picture.palette.push_back(static_cast<std::uint8_t>(i * 199 + 170));
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (kind == "flat") {
        picture.indices.assign(count, 1);
    } else {
        std::mt19937 random(20240601);
        picture.indices.resize(count);
        for (std::uint8_t& index : picture.indices)
            index = static_cast<std::uint8_t>(random() >> 24) & static_cast<std::uint8_t>(colours - 1);
    }
    std::vector<std::uint8_t> png;
    std::string error;
    if (!WritePng(picture, png, error)) return Fail(out, error);
    return Save(out, png);
}

// The PI picture with each row shown twice, as a 640 x 400 screen shows a 640 x 200 picture:
// what `pitool encode --aspect 2:1 --halve` takes back to a halved file.
int Doubled(const std::string& in, const std::string& out) {
    IndexedPicture picture;
    std::string error;
    if (!LoadPiPicture(in, picture, error)) return Fail(in, error);
    IndexedPicture doubled = picture;
    doubled.height = picture.height * 2;
    doubled.doubled = false;
    doubled.indices.clear();
    const auto width = static_cast<std::ptrdiff_t>(picture.width);
    for (int y = 0; y < picture.height; ++y) {
        auto row = picture.indices.begin() + width * y;
        doubled.indices.insert(doubled.indices.end(), row, row + width);
        doubled.indices.insert(doubled.indices.end(), row, row + width);
    }
    std::vector<std::uint8_t> png;
    if (!WritePng(doubled, png, error)) return Fail(out, error);
    return Save(out, png);
}

// The PNG and the GIF of exactly the indices and palette the PI decoder gives.
int Formats(const std::string& in, const std::string& pngPath, const std::string& gifPath) {
    IndexedPicture picture;
    std::string error;
    if (!LoadPiPicture(in, picture, error)) return Fail(in, error);
    std::vector<std::uint8_t> bytes;
    if (!WritePng(picture, bytes, error)) return Fail(pngPath, error);
    if (int status = Save(pngPath, bytes)) return status;
    if (!WriteGif(picture, bytes, error)) return Fail(gifPath, error);
    return Save(gifPath, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "synthetic") {
        int width = 0, height = 0, colours = 0;
        if ((args[1] != "flat" && args[1] != "noise") || !ParseSize(argv[3], 2, 4096, width) ||
            !ParseSize(argv[4], 1, 32767, height) || !ParseSize(argv[5], 16, 256, colours) ||
            (colours != 16 && colours != 256))
            return Usage();
        return Synthetic(args[1], width, height, colours, args[5]);
    }
    if (args.size() == 3 && args[0] == "doubled") return Doubled(args[1], args[2]);
    if (args.size() == 4 && args[0] == "formats") return Formats(args[1], args[2], args[3]);
    return Usage();
}
