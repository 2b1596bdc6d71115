// -p: outputs that keep their input's modification and access times, as cp -p gives them.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace mirelbok::pitool {

// An input's times, taken before it is read, since reading may move its access time on.
struct InputTimes {
    bool known = false;  // false for standard input and for a name that cannot be looked at
    timespec accessed{};
    timespec modified{};
};

InputTimes TimesOf(const std::string& input);

// Gives `output` (through its symbolic links, as the file was written) the times in `times`.
// True when there is nothing to do (unknown times, standard output); false with `reason` set
// when the system refuses.
bool GiveTimes(const std::string& output, const InputTimes& times, std::string& reason);

// One file's work with -p around it: the times taken before `status` came and given after, a
// failure to give them reported against the output and turned into kExitFailure.
int WithTimesKept(const std::string& input, const std::string& output, bool preserve,
                  const std::function<int()>& run);

}  // namespace mirelbok::pitool
