// mirelbok_encode_memory: the heap memory and the time that one EncodePi takes, for pictures
// drawn here (a scene of flat areas, dithered gradients and noisy textures; one flat colour;
// pure noise) at the sizes that matter, as tab-separated lines on standard output.
//
//   mirelbok_encode_memory [WIDTH HEIGHT PLANES CONTENT [EFFORT]]
//
// Without arguments every size of the table (640 x 400, 1920 x 1080, 4096 x 4096, 4096 x 32767)
// is encoded with 16 and 256 colours, as a scene and flat; CONTENT is scene, flat or noise.
// The picture is made before counting starts: the bytes counted are what the encode takes on
// top of it, the file it returns included. "rss" is the process's largest resident size so
// far, picture included; run one case per process to read it per case.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/counting_malloc.h"
#include "encoder/pi_encoder.h"

namespace {

// A small fixed generator, so that every run draws the same pictures.
struct Random {
    std::uint64_t state;
    std::uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

// Shades of a few ramps: 4 ramps of 4 shades for 16 colours, 8 of 32 for 256.
struct Ramps {
    int ramps;
    int shades;
    std::uint8_t Index(int ramp, int shade) const {
        if (shade < 0) shade = 0;
        if (shade >= shades) shade = shades - 1;
        return static_cast<std::uint8_t>((ramp % ramps) * shades + shade);
    }
};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

mirelbok::PiPicture Draw(int width, int height, int planes, const std::string& content) {
    mirelbok::PiPicture picture;
    picture.width = width;
    picture.height = height;
    picture.planes = planes;
    const int colours = 1 << planes;
    const Ramps ramps = planes == 4 ? Ramps{4, 4} : Ramps{8, 32};
    for (int i = 0; i < colours; ++i) {
        const int ramp = i / ramps.shades, shade = i % ramps.shades;
        const int level = 40 + 215 * shade / (ramps.shades - 1);
        picture.palette.push_back(static_cast<std::uint8_t>(ramp & 1 ? level : level / 3));
        picture.palette.push_back(static_cast<std::uint8_t>(ramp & 2 ? level : level / 2));
        picture.palette.push_back(static_cast<std::uint8_t>(ramp & 4 ? level : level / 4));
    }
    const std::size_t w = static_cast<std::size_t>(width);
    picture.pixels.assign(w * static_cast<std::size_t>(height), 0);
    if (content == "flat") return picture;
    Random random{0x5eed + static_cast<std::uint64_t>(width) * 131 + static_cast<std::uint64_t>(height)};
    if (content == "noise") {
        for (std::uint8_t& v : picture.pixels) v = static_cast<std::uint8_t>(random.Below(colours));
        return picture;
    }

    // The scene: a sky graded down the picture, ground of a speckled texture, buildings of flat
    // colour with rows of windows, round shapes shaded across, and one patch of noise.
    const int horizon = height * 3 / 5;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < width; ++x) {
            if (y < horizon) {
                const int level = (y * 16 * ramps.shades) / (horizon + 1);  // sixteenths of a shade
                row[x] = ramps.Index(0, (level + kBayer[y & 3][x & 3]) / 16);
            } else {
                const int base = ramps.shades / 3 + (y - horizon) * ramps.shades / (3 * (height - horizon + 1));
                row[x] = ramps.Index(1, base + (random.Below(8) == 0 ? random.Below(3) - 1 : 0));
            }
        }
    }
    const int unit = std::max(8, std::min(width, height) / 24);
    const int buildings = std::max(3, width / (4 * unit));
    for (int b = 0; b < buildings; ++b) {
        const int left = random.Below(width), right = std::min(width, left + unit * (2 + random.Below(4)));
        const int top = std::max(0, horizon - unit * (2 + random.Below(8))), bottom = std::min(height, horizon + unit);
        const std::uint8_t wall = ramps.Index(2 + b % 3, ramps.shades / 2 + random.Below(ramps.shades / 2));
        const std::uint8_t lit = ramps.Index(5 + b % 2, ramps.shades - 1);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const bool window = (x - left) % (unit / 2) >= unit / 8 && (x - left) % (unit / 2) < unit / 4 &&
                                    (y - top) % (unit / 2) >= unit / 8 && (y - top) % (unit / 2) < unit / 4;
                picture.pixels[static_cast<std::size_t>(y) * w + x] = window ? lit : wall;
            }
    }
    const int shapes = std::max(2, (width / unit) * (height / unit) / 40);
    for (int s = 0; s < shapes; ++s) {
        const int cx = random.Below(width), cy = random.Below(height), r = unit / 2 + random.Below(2 * unit);
        const int ramp = 3 + s % 5;
        for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x) {
                const int dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy >= r * r) continue;
                const int level = ((dx + r) * 16 * ramps.shades) / (2 * r + 1);
                picture.pixels[static_cast<std::size_t>(y) * w + x] =
                    ramps.Index(ramp, (level + kBayer[y & 3][x & 3]) / 16);
            }
    }
    const int nx = random.Below(width / 2 + 1), ny = random.Below(height / 2 + 1);
    for (int y = ny; y < std::min(height, ny + height / 6 + 1); ++y)
        for (int x = nx; x < std::min(width, nx + width / 6 + 1); ++x)
            picture.pixels[static_cast<std::size_t>(y) * w + x] =
                ramps.Index(4, ramps.shades / 2 + random.Below(ramps.shades / 2 + 1) - ramps.shades / 4);
    return picture;
}

long MaxResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool Measure(int width, int height, int planes, const std::string& content, int effort) {
    const mirelbok::PiPicture picture = Draw(width, height, planes, content);
    mirelbok::PiEncodeOptions options;
    options.effort = effort;
    std::vector<std::uint8_t> file;
    std::string error;
    const std::size_t before = mirelbok::bench::LiveHeapBytes();
    mirelbok::bench::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mirelbok::EncodePi(picture, options, file, error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak = mirelbok::bench::PeakHeapBytes() - before;
    if (!ok) {
        std::fprintf(stderr, "mirelbok_encode_memory: %dx%d: %s\n", width, height, error.c_str());
        return false;
    }
    const std::uint64_t bound = mirelbok::PiEncodeMemoryBound(width, height, planes, effort);
    std::printf("%d\t%d\t%d\t%s\t%d\t%zu\t%.1f\t%.1f\t%.2f\t%.2f\t%.1f\n", width, height, planes,
                content.c_str(), effort, file.size(), peak / 1048576.0, bound / 1048576.0,
                static_cast<double>(peak) / (static_cast<double>(width) * height), seconds,
                MaxResidentKilobytes() / 1024.0);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("width\theight\tplanes\tcontent\teffort\tfile_bytes\tpeak_mb\tbound_mb\t"
                "bytes_per_pixel\tseconds\trss_mb\n");
    if (argc == 5 || argc == 6) {
        const int effort = argc == 6 ? std::atoi(argv[5]) : 1;
        return Measure(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), argv[4], effort) ? 0 : 1;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: mirelbok_encode_memory [WIDTH HEIGHT PLANES CONTENT [EFFORT]]\n");
        return 2;
    }
    const int sizes[][2] = {{640, 400}, {1920, 1080}, {4096, 4096}, {4096, 32767}};
    for (const auto& size : sizes)
        for (int planes : {4, 8})
            for (const char* content : {"scene", "flat"})
                if (!Measure(size[0], size[1], planes, content, 1)) return 1;
    return 0;
}
