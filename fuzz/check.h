// The one way the fuzzers' checks report: a check function returns what went wrong, or null
// when all is sane, so that the regression tests can run the same checks and print the reason.
#pragma once

#define MIRELBOK_CHECK(condition, what) \
    do {                                 \
        if (!(condition)) return what;   \
    } while (0)
