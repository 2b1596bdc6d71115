// The native library's reading of a PI file, for the web module's tests to compare with: the
// probe's fields and the decode's report of the file cut to each length asked for, one JSON
// line each, and the decoded indices of each cut written to OUTDIR/CUT.raw.
//   mirelbok_web_native_decode FILE OUTDIR CUT... (CUT: a byte count, or "all")
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mirelbok/pi.h"

namespace {

// Each byte becomes two lowercase digits, high half first, so {0x0A, 0xFF} gives "0aff" and a size
// of 0 gives an empty string.
std::string Hex(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Builds one JSON object piece by piece. When the probe fails, the object closes after probeStatus
// and no .raw file is written. The caller must keep cut within the file's size, since only the
// start pointer and cut are passed on.
void ReportCut(const std::vector<std::uint8_t>& file, std::size_t cut, const std::string& outdir) {
    const std::uint8_t* bytes = file.data();
    std::printf("{\"cut\":%zu", cut);
    mirelbok_pi_info info;
    const int32_t probed = mirelbok_pi_probe(bytes, cut, &info);
    std::printf(",\"probeStatus\":%d", probed);
    if (probed == MIRELBOK_OK) {
        // The extra byte keeps the buffer non-empty when the comment is empty; it is left out of
        // the hex printed below.
        std::vector<char> utf8(info.comment_utf8_size + 1);
        mirelbok_pi_comment_utf8(&info, utf8.data(), utf8.size());
        // The tag and both forms of the comment go out as hex, so quotes, backslashes or control
        // bytes in them cannot break the JSON.
        std::printf(",\"width\":%u,\"height\":%u,\"storedHeight\":%u,\"planes\":%u,\"colours\":%u"
                    ",\"doubled\":%d,\"aspect\":[%u,%u],\"mode\":%u,\"tag\":\"%s\""
                    ",\"defaultPalette\":%d,\"x\":%d,\"y\":%d,\"transparent\":%d"
                    ",\"commentBytes\":\"%s\",\"comment\":\"%s\",\"headerSize\":%zu"
                    ",\"palette\":\"%s\"",
                    info.width, info.height, info.stored_height, info.planes, info.colours,
                    info.doubled, info.aspect[0], info.aspect[1], info.mode,
                    Hex(info.tag, 4).c_str(), info.default_palette, info.x, info.y,
                    info.transparent, Hex(info.comment, info.comment_size).c_str(),
                    Hex(reinterpret_cast<const std::uint8_t*>(utf8.data()),
                        info.comment_utf8_size).c_str(),
                    info.header_size, Hex(info.palette, sizeof info.palette).c_str());
        // Widened before multiplying, so the product is worked out in size_t.
        const std::size_t size = std::size_t{info.width} * info.height;
        // Any index the decode leaves unwritten stays 0xEE and shows as such in the .raw file. The
        // spare last byte is not written out.
        std::vector<std::uint8_t> pixels(size + 1, 0xEE);
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, size, {}};
        mirelbok_pi_report report;
        // A failing status is only reported: the whole width * height buffer is still written.
        const int32_t status = mirelbok_pi_decode(bytes, cut, nullptr, &image, &report);
        std::printf(",\"status\":%d,\"complete\":%s,\"rows\":%u,\"storedRows\":%u", status,
                    report.complete ? "true" : "false", report.rows, report.stored_rows);
        // Named by the byte count, so "all" on a 1000-byte file writes 1000.raw, the same file as
        // a cut of 1000.
        std::FILE* out = std::fopen((outdir + "/" + std::to_string(cut) + ".raw").c_str(), "wb");
        // Closing is checked too, because buffered bytes may fail to reach the disk only then.
        if (!out || std::fwrite(pixels.data(), 1, size, out) != size || std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write the pixels into %s\n", outdir.c_str());
            std::exit(1);
        }
    }
    std::printf("}\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE OUTDIR CUT...\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // A failed open shows here. The buffer iterators leave the stream's state alone, so reaching
    // the end of the file is no failure.
    if (!in) {
        std::fprintf(stderr, "%s: cannot read it\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string cut = argv[i];
        const std::size_t length = cut == "all" ? file.size() : std::stoul(cut);
        // Cuts are handled in order, so those before a bad one have already been reported.
        if (length > file.size()) {
            std::fprintf(stderr, "%s: a cut of %zu bytes is past the end\n", argv[1], length);
            return 1;
        }
        ReportCut(file, length, argv[2]);
    }
    return 0;
}
