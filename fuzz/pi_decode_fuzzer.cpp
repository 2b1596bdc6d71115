// The PI decoder on arbitrary bytes, both ways the programs use it: into a new record (the
// viewer's MAKE DIB mode, pitool convert) and onto a 640 x 480 canvas at the position and with
// the transparent colour the file gives (the DIRECT mode, pitool compose).
#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_checks.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "target/packed_dib.h"
#include "viewer/direct_canvas.h"

using namespace mirelbok;
using fuzzing::Check;

namespace {

// Well above the canvas and the work area, well below a 4096 x 32767 picture: the largest
// sizes are one code path with the others and cost the fuzzer most of its speed. The large
// picture's own test lies in tests/regressions.
constexpr std::size_t kMemoryLimit = std::size_t{2} << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetGlobalMemoryLimit(kMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::InputFile input;
    const char* problem = fuzzing::DecodePiBothWays(input.Write(data, size));
    Check(problem == nullptr, problem);
    return 0;
}
