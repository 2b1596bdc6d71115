// Writes the sample pictures of samples/: small PI files made by this project, each showing
// one side of the format, drawn here and written by the project's encoder.
//
//   make_samples [--raw] FOLDER
//
// --raw also writes NAME.raw beside each NAME.pi: the picture as it must be shown (rows
// doubled where the file says so), one byte per pixel, top row first, for checking a decoder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/pi_encoder.h"
#include "tests/support/pi_stream_writer.h"

namespace {

using mirelbok::testing::Bytes;
using mirelbok::testing::PiHeaderFields;
using mirelbok::testing::PiHeaderOfSize;

struct Sample {
    std::string name;
    PiHeaderFields header;             // size, planes, palette, aspect pair and comment
    std::vector<std::uint8_t> pixels;  // width x height, top row first
    mirelbok::PiEncodeOptions options{};  // position and transparent colour
};

// Through the project's encoder at its default effort, so that the samples show what it
// writes.
Bytes EncodeSample(const Sample& sample) {
    mirelbok::PiPicture picture;
    picture.width = sample.header.width;
    picture.height = sample.header.height;
    picture.planes = sample.header.planes;
    picture.pixels = sample.pixels;
    picture.palette = sample.header.palette;
    mirelbok::PiEncodeOptions options = sample.options;
    options.aspect = {sample.header.aspect[0], sample.header.aspect[1]};
    options.comment.assign(sample.header.text.begin(), sample.header.text.end());
    std::copy(sample.header.reserved, sample.header.reserved + 4, options.tag.begin());
    Bytes file;
    std::string error;
    if (!mirelbok::EncodePi(picture, options, file, error))
        throw std::runtime_error(sample.name + ": " + error);
    return file;
}

PiHeaderFields Header(int width, int height, int planes, const char* comment) {
    PiHeaderFields header = PiHeaderOfSize(width, height, planes);
    header.text = comment;
    const char tag[4] = {'M', 'R', 'B', 'K'};
    std::copy(tag, tag + 4, header.reserved);
    return header;
}

void AddColour(Bytes& palette, int red, int green, int blue) {
    palette.push_back(static_cast<std::uint8_t>(red));
    palette.push_back(static_cast<std::uint8_t>(green));
    palette.push_back(static_cast<std::uint8_t>(blue));
}

// Thresholds of a 4 x 4 ordered dither, in sixteenths.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Between colours `low` and `low + 1` at `fraction` (0 to 1), dithered at (x, y).
int Dither(int low, double fraction, int x, int y) {
    return low + (fraction * 16 > kBayer[y & 3][x & 3] + 0.5 ? 1 : 0);
}

// Hills at dusk, 640 x 400 in 16 colours: a dithered sky, a sun, clouds, three ridges.
Sample Scene16() {
    // "Mirelbok sample: 夕方の丘 (hills at dusk)"; the comment is Shift-JIS.
    Sample sample{"scene16",
                  Header(640, 400, 4,
                         "Mirelbok sample: \x97\x5b\x95\xfb\x82\xcc\x8b\x75 (hills at dusk), "
                         "16 colours"),
                  {}};
    Bytes& palette = sample.header.palette;
    AddColour(palette, 0, 0, 0);      // 0 unused
    AddColour(palette, 17, 34, 102);  // 1-6 sky, top to horizon
    AddColour(palette, 34, 68, 153);
    AddColour(palette, 68, 119, 204);
    AddColour(palette, 119, 170, 238);
    AddColour(palette, 187, 221, 255);
    AddColour(palette, 255, 238, 170);
    AddColour(palette, 255, 204, 51);   // 7 sun
    AddColour(palette, 255, 136, 34);   // 8 sun's rim
    AddColour(palette, 102, 119, 153);  // 9 far ridge
    AddColour(palette, 51, 136, 85);    // 10 middle ridge
    AddColour(palette, 34, 102, 51);    // 11 near hill
    AddColour(palette, 17, 68, 34);     // 12 near hill's shade
    AddColour(palette, 255, 255, 255);  // 13 cloud
    AddColour(palette, 204, 204, 221);  // 14 cloud's shade
    AddColour(palette, 119, 85, 51);    // 15 path

    const int width = 640;
    const int height = 400;
    const int horizon = 280;
    auto cloud = [](double x, double y, double cx, double cy, double size) {
        const double a = std::hypot((x - cx) / (2.2 * size), (y - cy) / size);
        const double b =
            std::hypot((x - cx - 1.4 * size) / (1.6 * size), (y - cy + 0.3 * size) / (0.9 * size));
        const double c =
            std::hypot((x - cx + 1.5 * size) / (1.4 * size), (y - cy + 0.1 * size) / (0.7 * size));
        return std::min({a, b, c});
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double sky = 5.0 * y / horizon;
            int colour =
                y < horizon ? Dither(1 + static_cast<int>(sky), sky - std::floor(sky), x, y) : 6;
            colour = std::min(colour, 6);

            const double sun = std::hypot(x - 470.0, y - 215.0);
            if (sun < 38)
                colour = 7;
            else if (sun < 46)
                colour = Dither(7, (sun - 38) / 8, x, y);

            for (const auto& [cx, cy, size] :
                 {std::tuple{150.0, 80.0, 28.0}, std::tuple{380.0, 120.0, 20.0},
                  std::tuple{560.0, 60.0, 16.0}}) {
                const double inside = cloud(x, y, cx, cy, size);
                if (inside < 1.0) colour = y > cy + 0.35 * size ? 14 : 13;
            }

            const double far = 235 + 18 * std::sin(x / 57.0) + 9 * std::sin(x / 21.0 + 1.0);
            const double middle = 285 + 28 * std::sin(x / 95.0 + 2.0) + 6 * std::sin(x / 17.0);
            const double near = 335 + 24 * std::sin(x / 140.0 + 4.0);
            if (y >= far) colour = 9;
            if (y >= middle) colour = 10;
            if (y >= near) {
                const double shade = std::clamp((y - near) / 50.0, 0.0, 1.0);
                colour = Dither(11, shade, x, y);
            }
            const double path = 320 + 90 * std::sin((y - 330) / 40.0) * (400 - y) / 70.0;
            if (y >= near + 4 && std::abs(x - path) < 4 + (y - near) * 0.35) colour = 15;
            sample.pixels.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    return sample;
}

// Gradients, 320 x 200 in 256 colours: a hue band, diagonal blue ramps and a radial glow,
// which read as row copies, diagonal copies and colour runs.
Sample Gradient256() {
    // "Mirelbok sample: グラデーション (gradients)"
    Sample sample{"gradient256",
                  Header(320, 200, 8,
                         "Mirelbok sample: \x83\x4f\x83\x89\x83\x66\x81\x5b\x83\x56\x83\x87"
                         "\x83\x93 (gradients), 256 colours"),
                  {}};
    Bytes& palette = sample.header.palette;
    for (int i = 0; i < 128; ++i) {  // 0-127: the colour wheel
        const double hue = i / 128.0 * 6.0;
        auto channel = [hue](double shift) {
            const double d = std::fmod(hue + shift, 6.0);
            const double level = std::clamp(std::min(d, 4.0 - d), 0.0, 1.0);
            return static_cast<int>(std::lround(40 + 215 * level));
        };
        AddColour(palette, channel(0.0 + 2.0), channel(4.0 + 2.0), channel(2.0 + 2.0));
    }
    for (int i = 0; i < 64; ++i)  // 128-191: night blue to white
        AddColour(palette, i * 4, 16 + i * 15 / 4, 64 + i * 3);
    for (int i = 0; i < 64; ++i)  // 192-255: black through red to yellow
        AddColour(palette, std::min(255, i * 8), std::max(0, i * 8 - 256), 0);

    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            int colour;
            if (y < 64) {
                colour = x * 128 / 320;
            } else if (y < 132) {
                const int t = ((x + y) / 2) % 126;
                colour = 128 + (t < 63 ? t : 126 - t);
            } else {
                const double d = std::hypot(x - 160.0, (y - 200.0) * 1.6);
                colour = 255 - std::min(63, static_cast<int>(d / 2.6));
            }
            sample.pixels.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    return sample;
}

// Rows doubled: 320 x 100 stored with the aspect pair 2, 1, shown as 320 x 200. The ellipse
// is drawn half as tall as it is wide, so that it shows as a circle.
Sample Doubled16() {
    // "Mirelbok sample: 縦2倍 (rows doubled)"
    Sample sample{
        "doubled16",
        Header(320, 100, 4, "Mirelbok sample: \x8f\x63\x32\x94\x7b (rows doubled, aspect 2:1)"),
        {}};
    sample.header.aspect[0] = 2;
    sample.header.aspect[1] = 1;
    Bytes& palette = sample.header.palette;
    for (int i = 0; i < 16; ++i) {  // the 8 digital colours, dark then bright
        const int level = i < 8 ? 136 : 255;
        AddColour(palette, (i & 2) ? level : 0, (i & 4) ? level : 0, (i & 1) ? level : 0);
    }
    palette[0] = palette[1] = palette[2] = 34;  // a dark grey ground instead of black

    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 320; ++x) {
            int colour = y < 50 ? 8 + (x / 40) : (((x / 20) + (y / 10)) % 2 == 0 ? 0 : 7);
            const double r = std::hypot((x - 160.0) / 60.0, (y - 50.0) / 30.0);
            if (r < 1.0) colour = r < 0.8 ? 12 : 14;
            sample.pixels.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    return sample;
}

bool InsidePolygon(double x, double y, const std::vector<std::pair<double, double>>& corners) {
    bool inside = false;
    for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const auto [xi, yi] = corners[i];
        const auto [xj, yj] = corners[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// A star to lay over another picture: 64 x 64 at x 128, y 96 (a type-1 block), with colour
// 0 transparent (a type-2 block).
Sample Sprite16() {
    // "Mirelbok sample: 星 (star)"
    Sample sample{"sprite16",
                  Header(64, 64, 4,
                         "Mirelbok sample: \x90\xaf (a star at x 128, y 96; colour 0 is "
                         "transparent)"),
                  {}};
    sample.options.x = 128;
    sample.options.y = 96;
    sample.options.transparent = 0;
    Bytes& palette = sample.header.palette;
    AddColour(palette, 255, 0, 255);    // 0 the transparent colour, magenta so that it shows
    AddColour(palette, 34, 17, 0);      // 1 outline
    AddColour(palette, 255, 221, 51);   // 2 star
    AddColour(palette, 238, 153, 17);   // 3 star's shade
    AddColour(palette, 255, 255, 204);  // 4 highlight
    for (int i = 5; i < 16; ++i) AddColour(palette, i * 16, i * 16, i * 16);

    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 10; ++i) {
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double radius = i % 2 == 0 ? 30.0 : 12.5;
        corners.emplace_back(32 + radius * std::cos(angle), 33 + radius * std::sin(angle));
    }
    auto inside = [&corners](int x, int y) { return InsidePolygon(x + 0.5, y + 0.5, corners); };
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int colour = 0;
            if (inside(x, y)) {
                const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) ||
                                  !inside(x, y + 1);
                if (edge)
                    colour = 1;
                else if (std::hypot(x - 26.0, y - 24.0) < 5)
                    colour = 4;
                else
                    colour = x + y > 66 ? 3 : 2;
            }
            sample.pixels.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    return sample;
}

// The picture as shown: every stored row twice when rows are doubled.
std::vector<std::uint8_t> ShownRows(const Sample& sample) {
    if (!(sample.header.aspect[0] == 2 && sample.header.aspect[1] == 1)) return sample.pixels;
    const std::size_t width = static_cast<std::size_t>(sample.header.width);
    std::vector<std::uint8_t> shown;
    for (std::size_t row = 0; row * width < sample.pixels.size(); ++row) {
        const auto begin = sample.pixels.begin() + static_cast<std::ptrdiff_t>(row * width);
        shown.insert(shown.end(), begin, begin + static_cast<std::ptrdiff_t>(width));
        shown.insert(shown.end(), begin, begin + static_cast<std::ptrdiff_t>(width));
    }
    return shown;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_samples: %s: cannot write the file\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    bool raw = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) {
            raw = true;
        } else if (!folder && argv[i][0] != '-') {
            folder = argv[i];
        } else {
            folder = nullptr;
            break;
        }
    }
    if (!folder) {
        std::fprintf(stderr, "usage: make_samples [--raw] FOLDER\n");
        return 2;
    }

    try {
        for (const Sample& sample : {Scene16(), Gradient256(), Doubled16(), Sprite16()}) {
            const std::filesystem::path base = std::filesystem::path(folder) / sample.name;
            const Bytes file = EncodeSample(sample);
            if (!WriteFile(base.string() + ".pi", file)) return 1;
            if (raw && !WriteFile(base.string() + ".raw", ShownRows(sample))) return 1;
            std::printf("%s.pi: %d x %d, %d colours, %zu bytes\n", base.c_str(),
                        sample.header.width, sample.header.height, 1 << sample.header.planes,
                        file.size());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_samples: %s\n", error.what());
        return 1;
    }
    return 0;
}
