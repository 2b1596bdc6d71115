// Running a command on many files: each on a thread of its own, its messages and output
// printed in the order of the inputs, a progress line on a terminal, and a summary at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/pitool/batch_inputs.h"

namespace mirelbok::pitool {

struct BatchOptions {
    unsigned jobs = 0;       // files worked on at once; 0: one per core
    bool quiet = false;      // -q: no progress line, no summary unless a file failed
    bool verbose = false;    // -v: a line for each file as it is done
    bool noClobber = false;  // -n: a file whose output exists is skipped
    bool preserveTimes = false;  // -p: outputs get their inputs' times
    bool blankLines = true;  // a blank line between files' outputs on stdout
    // The work writes each file's output through WriteWholeOutput and reports a failure of
    // it as convert does, and nothing but a warning after it: then the outputs are committed
    // on threads of their own while the workers go on (not with preserveTimes, whose times
    // are given to the output in place).
    bool commitAside = false;
};

// What a command does with one file, on any thread: its exit status (kExitOk, kExitIncomplete
// or kExitFailure), with every report made through messages.h, which the batch collects, and
// whatever the file gives for stdout in `out`.
using BatchWork = std::function<int(const BatchItem& item, std::string& out)>;

// Works through `items` and returns the exit status: kExitFailure when any file failed, else
// kExitIncomplete when any picture was written with rows missing, else kExitOk. `doneWord`
// says what happened to a file that went well ("converted", "encoded", "shown"). What is printed
// does not depend on the number of jobs: each file's lines come in the order of the inputs.
int RunBatch(const std::vector<BatchItem>& items, const BatchWork& work,
             const BatchOptions& options, const std::string& doneWord);

}  // namespace mirelbok::pitool
