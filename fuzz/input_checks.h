// The checks the fuzz targets make on every input, for the regression tests that run the
// inputs fuzzing found through the same checks: the PI decoder's and the BMP reader's.
#pragma once

#include "fuzz/bmp_checks.h"
#include "fuzz/pi_checks.h"
