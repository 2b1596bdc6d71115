// `pitool encode`'s PNG input on arbitrary bytes, its chunks' checksums not checked so that
// mutations reach oFFs, pHYs, the text chunks and the private keyword: whatever it takes must
// be a picture and header fields a PI file can hold, and whatever it leaves out must be said
// in one line.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/pitool/input_file.h"
#include "tools/pitool/png_input.h"
#include "tools/pitool/png_metadata.h"

using mirelbok::fuzzing::Check;
namespace pitool = mirelbok::pitool;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static mirelbok::fuzzing::InputFile input;
    const char* path = input.Write(data, size);
    pitool::InputFile file;
    std::string reason;
    std::vector<std::uint8_t> head;
    if (!pitool::OpenInput(path, file, reason) || !pitool::LookAhead(file, 24, head, reason))
        return 0;
    // Small pictures only: the size checks are the header's, and a fuzzer's time is better
    // spent on the chunks than on millions of pixels.
    const pitool::ShapeCheck check = [](const pitool::PictureShape& shape, std::string& why) {
        Check(shape.width >= 1 && shape.height >= 1, "a header of no pixels let through");
        if (shape.width * shape.height > (1u << 20)) {
            why = "too large for the fuzzer";
            return false;
        }
        return true;
    };
    pitool::PngAlphaChoice alpha;
    alpha.threshold = size == 0 ? 128 : 1 + data[size - 1] % 255;
    pitool::SourcePicture picture;
    if (!pitool::ReadPngInput(file, check, alpha, picture, reason)) {
        Check(!reason.empty() && reason.find('\n') == std::string::npos,
              "a refusal without its one-line reason");
        return 0;
    }
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    Check(picture.width >= 1 && picture.height >= 1, "a picture of no pixels");
    if (picture.indexed) {
        Check(picture.indices.size() == pixels, "indices of another size than the picture");
        Check(picture.palette.size() % 3 == 0 && picture.palette.size() <= 768,
              "a palette that is no whole number of colours, or more than 256");
    } else {
        Check(picture.rgb.size() == 3 * pixels, "colours of another size than the picture");
        Check(picture.clear.empty() || picture.clear.size() == pixels, "marks of another size");
    }
    Check(picture.x.has_value() == picture.y.has_value(), "half a position");
    Check(picture.comment.size() <= pitool::kLongestPngComment, "a comment longer than a header holds");
    Check(!picture.doubled || picture.height % 2 == 0, "rows to halve in an odd number");
    Check(!picture.aspect || !picture.doubled, "a stored pair beside doubled rows");
    Check(!picture.aspect || *picture.aspect != std::array<std::uint8_t, 2>{2, 1},
          "the pair 2, 1 for rows that are not in pairs");
    Check(!picture.planes || *picture.planes == 4 || *picture.planes == 8, "planes of neither 4 nor 8");
    for (const std::string& ignored : picture.ignored)
        Check(!ignored.empty() && ignored.find('\n') == std::string::npos,
              "a value left out without its one-line reason");
    return 0;
}
