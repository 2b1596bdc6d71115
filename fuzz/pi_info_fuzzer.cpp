// `pitool info`'s header reader and formatter on arbitrary bytes, as much of them as the
// command reads (MIRELBOK_PI_PROBE_BYTES): it must take and refuse exactly the headers
// mirelbok_pi_probe takes and refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/face_checks.h"
#include "fuzz/fuzz_input.h"
#include "mirelbok/pi.h"
#include "tools/pitool/info.h"

using mirelbok::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MIRELBOK_PI_PROBE_BYTES) return -1;  // never read so by pitool
    // A copy of exactly the file's bytes, so that any read past them is caught.
    const std::vector<std::uint8_t> file(data, data + size);
    std::string text;
    const std::int32_t status = mirelbok::pitool::DescribeHeader("input.pi", file.data(), file.size(), text);
    Check(mirelbok::fuzzing::IsHeaderStatus(status), "a status that is none of the header's");
    mirelbok_pi_info info;
    Check(status == mirelbok_pi_probe(file.data(), file.size(), &info), "pitool info and the probe disagree");
    Check((status == MIRELBOK_OK) != text.empty(), "text without a header, or none with one");
    return 0;
}
