// `pitool info`'s header reader and formatter on arbitrary bytes, as much of them as the
// command reads (the decoder's first fill).
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/pi_header.h"
#include "fuzz/fuzz_input.h"
#include "tools/pitool/info.h"

using mirelbok::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > mirelbok::kInputBufferSize) return -1;  // never read so by pitool
    // A copy of exactly the file's bytes, so that any read past them is caught.
    const std::vector<std::uint8_t> file(data, data + size);
    std::string text;
    const mirelbok::PiStatus status = mirelbok::pitool::DescribePiHeader("input.pi", file, text);
    Check((status == mirelbok::kPiOk) != text.empty(), "text without a header, or none with one");
    return 0;
}
