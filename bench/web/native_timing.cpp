// The native side of bench/web/run: the library's decode of one PI file, timed decode by decode
// as the WebAssembly side times it (a fresh output buffer each time), printed as the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "mirelbok/pi.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SECONDS FILE.pi\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    mirelbok_pi_info info;
    if (!in || mirelbok_pi_probe(bytes.data(), bytes.size(), &info) != MIRELBOK_OK) {
        std::fprintf(stderr, "%s: not a PI file this program can read\n", argv[2]);
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    const auto start = Clock::now();
    // At least five decodes, and as many more as fit in the time asked for.
    while (times.size() < 5 || std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const auto before = Clock::now();
        const std::size_t size = std::size_t{info.width} * info.height;
        auto* pixels = static_cast<std::uint8_t*>(std::malloc(size));
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels, info.width, size, {}};
        mirelbok_pi_report report;
        const int32_t status = mirelbok_pi_decode(bytes.data(), bytes.size(), nullptr, &image, &report);
        std::free(pixels);
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - before).count());
        if (status != MIRELBOK_OK || !report.complete) {
            std::fprintf(stderr, "%s: %s\n", argv[2], mirelbok_status_string(status));
            return 1;
        }
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    std::printf("%.0f %zu\n", times[times.size() / 2], times.size());
    return 0;
}
