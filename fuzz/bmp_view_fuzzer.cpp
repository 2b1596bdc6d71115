// The BMP reader on arbitrary bytes, followed by what the viewer does with the block it gives:
// the colour count completed, the rows found after masks and colour table, the palette built
// and the picture painted, here onto an off-screen surface.
#include <cstdint>
#include <cstdlib>

#include "fuzz/bmp_checks.h"
#include "fuzz/fuzz_input.h"
#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "window/window.h"
#include "window/window_testing.h"
#include "image_target/packed_dib.h"
#include "bmp/bmp_reader.h"
#include "viewer/palette_builder.h"

using namespace mirelbok;
using fuzzing::Check;

namespace {

// Pictures up to this many bytes are read; larger ones are refused by the allocator, as they
// would be on a machine without the memory. A cap keeps the fuzzer fast and inside its limit.
constexpr std::size_t kMemoryLimit = std::size_t{48} << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Before the window layer's first use: there is no display here.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetGlobalMemoryLimit(kMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::InputFile input;
    // A window-sized surface: large pictures are cut at its edges, as in the viewer's window.
    static const HDC dc = CreateMemoryDC(800, 600);
    Check(dc != 0, "no memory surface");
    const char* problem = fuzzing::ReadAndPaintBmp(input.Write(data, size), dc);
    Check(problem == nullptr, problem);
    return 0;
}
