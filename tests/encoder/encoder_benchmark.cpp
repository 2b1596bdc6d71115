// Encoding speed and file sizes at each effort, and renumbered at the default and the best
// effort, for PI files given on the command line (decoded, then encoded again) or, without
// arguments, for drawn pictures.
//
//   mirelbok_encoder_benchmark [FILE.pi ...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoder/pi_encoder.h"
#include "mirelbok/pi.h"
#include "tests/encoder/picture_maker.h"

namespace {

// The file's picture as top-down indices and its palette, through the library face.
bool Load(const char* path, mirelbok::PiPicture& picture) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    mirelbok_pi_info info;
    if (mirelbok_pi_probe(file.data(), file.size(), &info) != MIRELBOK_OK) return false;
    picture.width = static_cast<int>(info.width);
    picture.height = static_cast<int>(info.height);
    picture.planes = static_cast<int>(info.planes);
    picture.pixels.resize(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, picture.pixels.data(), info.width,
                            picture.pixels.size(), {}};
    if (mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr) != MIRELBOK_OK)
        return false;
    picture.palette.assign(image.palette, image.palette + 3 * info.colours);
    return true;
}

void Measure(const std::string& name, const mirelbok::PiPicture& picture) {
    std::printf("%-28s", name.c_str());
    for (int run = 0; run < 5; ++run) {
        // Each effort with the picture's own numbering, then the two higher ones renumbered.
        const int effort = run < 3 ? run : run - 2;
        mirelbok::PiEncodeOptions options;
        options.effort = effort;
        options.renumber = run >= 3;
        std::vector<std::uint8_t> file;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        mirelbok::PiEncodeStats stats;
        const bool ok = mirelbok::EncodePi(picture, options, file, error, &stats);
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            std::printf("  %s\n", error.c_str());
            return;
        }
        std::printf("  %seffort %d: %8zu bytes %7.1f ms", options.renumber ? "renumbered " : "",
                    effort, file.size(), ms);
        if (run == 1)
            std::printf(" [%llu copies %llu bits, %llu run pairs %llu rank bits]",
                        static_cast<unsigned long long>(stats.copies),
                        static_cast<unsigned long long>(stats.copyBits),
                        static_cast<unsigned long long>(stats.runPairs),
                        static_cast<unsigned long long>(stats.rankBits));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mirelbok::testing;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            mirelbok::PiPicture picture;
            if (!Load(argv[i], picture)) {
                std::fprintf(stderr, "%s: no picture\n", argv[i]);
                continue;
            }
            Measure(argv[i], picture);
        }
        return 0;
    }
    for (Drawing drawing : kAllDrawings)
        for (int planes : {4, 8})
            Measure(std::string(DrawingName(drawing)) + (planes == 4 ? " 16" : " 256"),
                    Draw(drawing, 640, 400, planes, 1));
    return 0;
}
