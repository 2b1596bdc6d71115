// Taking an input's times and giving them to its output.
#include "tools/pitool/preserve_times.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "tools/pitool/messages.h"
#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {

// A standard stream or a failed stat returns early, before `known` is set, and reports nothing
// here.
InputTimes TimesOf(const std::string& input) {
    InputTimes times;
    struct stat info {};
    if (IsStandardStream(input) || ::stat(input.c_str(), &info) != 0) return times;
    times.known = true;
    times.accessed = info.st_atim;
    times.modified = info.st_mtim;
    return times;
}

bool GiveTimes(const std::string& output, const InputTimes& times, std::string& reason) {
    if (!times.known || IsStandardStream(output)) return true;
    // utimensat takes the access time first, then the modification time; with flags 0 it follows a
    // symbolic link to its target.
    const timespec both[2] = {times.accessed, times.modified};
    if (::utimensat(AT_FDCWD, output.c_str(), both, 0) == 0) return true;
    reason = std::string("written, but its times cannot be set (") + std::strerror(errno) + ")";
    return false;
}

int WithTimesKept(const std::string& input, const std::string& output, bool preserve,
                  const std::function<int()>& run) {
    if (!preserve) return run();
    // Taken before `run`, since reading the input can move its access time, and writing to the
    // same path would replace its modification time.
    const InputTimes times = TimesOf(input);
    const int status = run();
    // Any other status goes back unchanged, with the output's times left alone.
    if (status != kExitOk && status != kExitIncomplete) return status;
    std::string reason;
    if (!GiveTimes(output, times, reason)) {
        ReportFailure(ShownOutputName(output), reason);
        // This replaces even kExitIncomplete; the written output stays in place.
        return kExitFailure;
    }
    return status;
}

}  // namespace mirelbok::pitool
